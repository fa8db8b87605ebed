#pragma once

// Job changes of the spooler's queues as the live queue monitor receives them, shaped like
// the Windows spooler's change notifications (change flags plus a list of job fields), so
// that one engine applies one set of rules to every spooler.
//
// A source is waited on by one worker thread of the monitor. Windows gives one source per
// printer (a change notification per printer handle); CUPS gives one source for all queues
// (there is one bus to listen to), which tells the monitor about queues that come and go.

#include "spooler.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace olm {

// Change flags (PRINTER_CHANGE_*).
namespace printerchange {
inline constexpr std::uint32_t AddJob = 0x100;
inline constexpr std::uint32_t SetJob = 0x200;
inline constexpr std::uint32_t DeleteJob = 0x400;
inline constexpr std::uint32_t WriteJob = 0x800;
inline constexpr std::uint32_t AllJob = 0xFF00;
// Not a Windows flag (outside its job mask): given with DeleteJob by spoolers that know that
// the job was cancelled or aborted rather than printed to its end.
inline constexpr std::uint32_t JobAborted = 0x10000;
} // namespace printerchange

// Job notification fields (JOB_NOTIFY_FIELD_*), in the order the monitor asks for them.
namespace jobnotify {
inline constexpr std::uint16_t MachineName = 1;
inline constexpr std::uint16_t UserName = 3;
inline constexpr std::uint16_t Document = 13;
inline constexpr std::uint16_t TotalPages = 20;
inline constexpr std::uint16_t TotalBytes = 22;
inline constexpr std::uint16_t BytesPrinted = 23;
inline constexpr std::uint16_t PagesPrinted = 21;
inline constexpr std::uint16_t Status = 10;
inline constexpr std::uint16_t DevMode = 9;
inline constexpr std::uint16_t DriverName = 8;
inline constexpr std::uint16_t Fields[] = { MachineName, UserName, Document, TotalPages, TotalBytes, BytesPrinted,
    PagesPrinted, Status, DevMode, DriverName };
} // namespace jobnotify

// One entry of a notification (PRINTER_NOTIFY_INFO_DATA): the job it is about, the field,
// and its value as text, number or device mode.
struct NotifyEntry {
    std::uint16_t field = 0;
    std::uint32_t jobId = 0;
    std::optional<std::string> text; // text fields; nullopt when the spooler hides the value
    std::uint32_t number = 0; // number fields
    std::optional<DevMode> devMode; // DEVMODE; nullopt for an entry without data
};

struct PrinterNotification {
    std::uint32_t flags = 0;
    std::vector<NotifyEntry> entries;
};

// A printer as the monitor describes it (level-2 printer information).
struct WatchedPrinter {
    std::string name;
    std::string port; // where the queue prints to, without credentials
    std::string server; // "\\host" of a queue on another server; empty for a local one
    std::string share; // the name under which the queue is shared; empty when not shared
};

// How the source can see the spooler now; the monitor's window explains it.
enum class SourceHealth {
    Ok,
    Degraded, // working, but something is missing (no bus: changes are found by looking)
    Failing, // the spooler cannot be reached or answers with errors
};

struct SourceEvent {
    enum class Kind {
        Notification, // printer, notification
        PrinterAdded, // printer, info
        PrinterRemoved, // printer
        Health, // health, text: what is wrong and what an administrator can do
        RegistrationFailed, // printer, text: the printer cannot report changes; its source ends
    };
    Kind kind = Kind::Notification;
    std::string printer;
    WatchedPrinter info;
    PrinterNotification notification;
    SourceHealth health = SourceHealth::Ok;
    std::string text;
    std::uint32_t error = 0; // RegistrationFailed: the system error code
};

// What the monitor's window says when a printer cannot report changes: the printer, and on
// a line of its own the system's text for the error.
inline std::string registrationFailureText(const std::string& printer, const std::string& systemText)
{
    return "FindFirstPrinterChangeNotification failed for printer " + printer + ", the system error is\r\n"
        + systemText;
}

class PrinterChangeSource {
public:
    virtual ~PrinterChangeSource() = default;

    // The printers of this source when the monitor starts, in the platform's order. Called
    // once, before the first next().
    virtual std::vector<WatchedPrinter> printers() = 0;

    // Blocks until there is something to report or wake()/stop() was called; appends what
    // happened, in order. Returns false when the source has ended for good (its printer
    // cannot report changes, or stop() was called).
    virtual bool next(std::vector<SourceEvent>& out) = 0;

    // Ends a next() that is waiting, soon; a wake-up before next() ends the next one at once.
    // Any thread.
    virtual void wake() = 0;

    // The monitor paused and goes on: what happened meanwhile must be told now. Any thread.
    virtual void resumed() = 0;

    // Ends the source: a next() in progress (also a request to the spooler) returns at once,
    // and every later one returns false. Any thread.
    virtual void stop() = 0;
};

// The sources that watch this machine's spooler; empty when it cannot be reached at all.
std::vector<std::unique_ptr<PrinterChangeSource>> createPrinterChangeSources();

} // namespace olm
