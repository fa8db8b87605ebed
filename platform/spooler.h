#pragma once

// The print spooler as the rest of the system sees it: printers, their queues and the
// first job of a queue, in value types shaped like the Windows spooler's level-2 job
// information and device mode, so that every spooler (winspool, CUPS, the fake of the
// tests) delivers the same fields with the same meaning.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace olm {

// Windows error codes that the spooler interface reports; the CUPS spooler maps its
// failures onto the same codes so that the console texts read alike everywhere.
namespace spoolerr {
inline constexpr std::uint32_t Success = 0;
inline constexpr std::uint32_t FileNotFound = 2;
inline constexpr std::uint32_t AccessDenied = 5;
inline constexpr std::uint32_t InvalidHandle = 6;
inline constexpr std::uint32_t NotEnoughMemory = 8;
inline constexpr std::uint32_t NotSupported = 50;
inline constexpr std::uint32_t InvalidParameter = 87;
inline constexpr std::uint32_t Busy = 170;
inline constexpr std::uint32_t InsufficientBuffer = 122;
inline constexpr std::uint32_t InvalidPrinterName = 1801;
inline constexpr std::uint32_t SpoolerNotRunning = 1722; // RPC_S_SERVER_UNAVAILABLE
// The job's pages are being counted in the background (ERROR_IO_PENDING): ask again later.
inline constexpr std::uint32_t CountPending = 997;
} // namespace spoolerr

// Job status bits (JOB_STATUS_*).
namespace jobstatus {
inline constexpr std::uint32_t Paused = 0x1;
inline constexpr std::uint32_t Error = 0x2;
inline constexpr std::uint32_t Deleting = 0x4;
inline constexpr std::uint32_t Spooling = 0x8;
inline constexpr std::uint32_t Printing = 0x10;
inline constexpr std::uint32_t Offline = 0x20;
inline constexpr std::uint32_t PaperOut = 0x40;
inline constexpr std::uint32_t Printed = 0x80;
inline constexpr std::uint32_t Deleted = 0x100;
inline constexpr std::uint32_t Blocked = 0x200;
inline constexpr std::uint32_t UserIntervention = 0x400;
inline constexpr std::uint32_t Restart = 0x800;
inline constexpr std::uint32_t Complete = 0x1000;
inline constexpr std::uint32_t Retained = 0x2000;
inline constexpr std::uint32_t RenderingLocally = 0x4000;
} // namespace jobstatus

// Bits of DevMode::dmFields (DM_*).
namespace dmfield {
inline constexpr std::uint32_t Orientation = 0x1;
inline constexpr std::uint32_t PaperSize = 0x2;
inline constexpr std::uint32_t PaperLength = 0x4;
inline constexpr std::uint32_t PaperWidth = 0x8;
inline constexpr std::uint32_t Copies = 0x100;
inline constexpr std::uint32_t PrintQuality = 0x400;
inline constexpr std::uint32_t Color = 0x800;
inline constexpr std::uint32_t Duplex = 0x1000;
inline constexpr std::uint32_t YResolution = 0x2000;
inline constexpr std::uint32_t FormName = 0x10000;
inline constexpr std::uint32_t BitsPerPel = 0x40000;
} // namespace dmfield

namespace dmconst {
inline constexpr std::int16_t Portrait = 1;
inline constexpr std::int16_t Landscape = 2;
inline constexpr std::int16_t Simplex = 1;
inline constexpr std::int16_t DuplexVertical = 2; // long edge
inline constexpr std::int16_t DuplexHorizontal = 3; // short edge
inline constexpr std::int16_t Monochrome = 1;
inline constexpr std::int16_t Color = 2;
} // namespace dmconst

// The members of a device mode that the system reads (DEVMODE).
struct DevMode {
    std::string dmFormName;
    std::uint32_t dmFields = 0;
    std::int16_t dmOrientation = 0;
    std::int16_t dmPaperSize = 0;
    std::int16_t dmPaperLength = 0; // tenths of a millimetre
    std::int16_t dmPaperWidth = 0; // tenths of a millimetre
    std::int16_t dmCopies = 0;
    std::int16_t dmPrintQuality = 0;
    std::int16_t dmColor = 0;
    std::int16_t dmDuplex = 0;
    std::int16_t dmYResolution = 0;
    std::uint32_t dmBitsPerPel = 0;
};

// Local time of a job event (SYSTEMTIME).
struct SystemTime {
    std::uint16_t wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0;
    std::uint16_t wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

// Level-2 job information (JOB_INFO_2). A string the spooler does not give is nullopt,
// which the collector writes as "(null)".
struct JobInfo2 {
    std::uint32_t JobId = 0;
    std::optional<std::string> pPrinterName;
    std::optional<std::string> pMachineName;
    std::optional<std::string> pUserName;
    std::optional<std::string> pDocument;
    std::optional<std::string> pNotifyName;
    std::optional<std::string> pDatatype;
    std::optional<std::string> pPrintProcessor;
    std::optional<std::string> pParameters;
    std::optional<std::string> pDriverName;
    std::optional<DevMode> pDevMode;
    std::optional<std::string> pStatus;
    std::uint32_t Status = 0;
    std::uint32_t Priority = 0;
    std::uint32_t Position = 0;
    std::uint32_t TotalPages = 0;
    std::uint32_t Size = 0;
    SystemTime Submitted;
    std::uint32_t PagesPrinted = 0;
};

// One entry of a printer enumeration (PRINTER_INFO_4).
struct PrinterInfo {
    std::string pPrinterName;
    std::optional<std::string> pServerName;
    std::uint32_t Attributes = 0;
};

// How far a job of a spooler's history got.
enum class JobPhase {
    Waiting, // pending, held or stopped: it may still print
    Printing, // printing now
    Printed, // finished after it had started printing (completed, or cancelled or aborted while printing)
    NeverPrinted, // finished without ever printing (cancelled or aborted while waiting)
    Gone, // announced by the spooler but no longer in its history
};

// One job of a spooler's history, as much as a look at the whole history tells.
struct HistoryEntry {
    std::uint32_t JobId = 0;
    std::string printerName; // the queue; empty when not known (a Gone job)
    JobPhase phase = JobPhase::Waiting;
    // Pages the spooler counted as printed so far (job-impressions-completed); 0 where it
    // counts none (a raw CUPS queue).
    std::uint32_t pagesPrinted = 0;
    // When the job was made, in seconds since the epoch by the spooler's clock; 0 when not
    // known. Tells a job from an older one that had the same id (a spooler numbering afresh).
    std::int64_t created = 0;
    // The job's lasting identity (CUPS: job-uuid), empty when not known. Unlike the time of
    // creation, which counts whole seconds, it tells a job from one made in the same second
    // under an id the spooler handed out again.
    std::string uuid {};
};

// Where a job's TotalPages came from.
enum class PageSource {
    Document, // counted in the spooled document
    SpoolerCounters, // what the spooler says was printed: its documents are no longer kept
    Unknown, // neither: TotalPages is 0
};

// How a job record says where its page count came from (the record's parameters field, which
// CUPS never fills otherwise): the importer tells exact counts from the others by it.
inline const char* pageSourceMarker(PageSource source)
{
    switch (source) {
    case PageSource::Document:
        return "olm-pages=document";
    case PageSource::SpoolerCounters:
        return "olm-pages=cupsd";
    case PageSource::Unknown:
        break;
    }
    return "olm-pages=unknown";
}

struct HistoryJob {
    JobInfo2 info;
    PageSource pages = PageSource::Document;
    // Why the document's own pages could not be counted, when pages is not Document; for
    // the console line that names the job and its queue.
    std::string pageDetail;
};

// What a spooler tells an administrator about one printer. A spooler leaves empty what it
// does not know.
struct PrinterDetails {
    std::string name;
    std::string description; // the spooler's own text for the printer (printer-info)
    std::string location;
    std::string makeAndModel;
    std::string deviceUri;
    int state = 0; // 3 idle, 4 printing, 5 stopped; 0 unknown
    std::vector<std::string> stateReasons; // "none" when nothing is wrong
    std::string stateMessage;
    bool accepting = false;
    bool shared = false;
    int queuedJobs = 0;
    std::string mediaDefault;
    std::vector<std::string> mediaSupported;
    std::string sidesDefault;
    std::vector<std::string> sidesSupported;
    std::string colorModeDefault;
    std::vector<std::string> colorModesSupported;
    // The printer's page on the spooler's web interface; empty when it has none.
    std::string webPage;
};

template <typename T> struct SpoolResult {
    std::uint32_t error = spoolerr::Success;
    T value {};
    bool ok() const { return error == spoolerr::Success; }
};

using PrinterHandle = std::uintptr_t;

// One connection to the machine's spooler. Not thread-safe: each thread that talks to the
// spooler owns its own Spooler.
class Spooler {
public:
    virtual ~Spooler() = default;

    // Local printers and printer connections, in the spooler's order.
    virtual SpoolResult<std::vector<PrinterInfo>> enumPrinters() = 0;

    // Where the spooler that this connection talks to runs, as an administrator names it
    // (CUPS: the domain socket's path, or host:port); empty when there is nothing to name.
    virtual std::string address() const { return {}; }

    // Opens a printer by name with default access; the handle stays valid until closePrinter.
    virtual SpoolResult<PrinterHandle> openPrinter(const std::string& name) = 0;
    virtual void closePrinter(PrinterHandle handle) = 0;

    // The first job of the printer's queue (position 0), or nullopt for an empty queue.
    virtual SpoolResult<std::optional<JobInfo2>> firstJob(PrinterHandle handle) = 0;

    // Blocks until the spooler signals a job change on any printer or until timeout has
    // passed. Returns true when the caller should look at the queues now: a change was
    // signalled, changes may have been missed (signals lost, the spooler was unreachable), or
    // the spooler is polled (winspool). Returns false when the time ran out and nothing is
    // known to have changed, also by a spooler that cannot signal at the moment (no bus): the
    // caller then looks at its own fallback interval, so that an idle spooler is not polled.
    virtual bool waitForChange(std::chrono::milliseconds timeout) = 0;

    // The spooler's subscription to its change signals as a reader can keep it (empty: none),
    // and the end of one that an earlier process left behind: a process that is killed cannot
    // cancel its own, and the spooler keeps it (CUPS: with a notifier process of its own)
    // until its lease runs out. A handle that no longer names such a subscription of this
    // program is left alone.
    virtual std::string changeSubscription() const { return {}; }
    virtual void endLeftSubscription(const std::string& handle) { (void)handle; }

    // Spoolers that keep finished jobs for a while (CUPS) let a watcher see every job that
    // printed, also one that started and finished between two looks at the queues.
    virtual bool keepsJobHistory() const { return false; }

    // The jobs of every queue with an id of at least firstJobId, in id order; ids only grow.
    // Jobs that the spooler announced but no longer holds come as Gone.
    virtual SpoolResult<std::vector<HistoryEntry>> jobHistory(std::uint32_t firstJobId)
    {
        (void)firstJobId;
        return { spoolerr::NotSupported, {} };
    }

    // The jobs that have not finished (pending, held, printing, stopped), in id order.
    virtual SpoolResult<std::vector<HistoryEntry>> openJobs() { return { spoolerr::NotSupported, {} }; }

    // The id of the first job of the history with an id of at least jobId; 0 when there is
    // none. Costs one small request whatever the size of the history. created, when given,
    // gets that job's time of creation (0 when the spooler does not tell), uuid its lasting
    // identity (empty when not known).
    virtual SpoolResult<std::uint32_t> firstJobFrom(
        std::uint32_t jobId, std::int64_t* created = nullptr, std::string* uuid = nullptr)
    {
        (void)jobId;
        if (created)
            *created = 0;
        if (uuid)
            uuid->clear();
        return { spoolerr::NotSupported, 0 };
    }

    // One job of the history as jobHistory lists it; nullopt when the history no longer holds it.
    virtual SpoolResult<std::optional<HistoryEntry>> historyEntry(std::uint32_t jobId)
    {
        (void)jobId;
        return { spoolerr::NotSupported, std::nullopt };
    }

    // The level-2 information of one job of the history, with its page count. Fails when the
    // count cannot be had now but may be later: CountPending while the documents are being
    // counted (waitForChange returns promptly once they are), Busy while a job whose
    // documents cannot be counted still prints.
    virtual SpoolResult<HistoryJob> historyJob(PrinterHandle handle, std::uint32_t jobId)
    {
        (void)handle;
        (void)jobId;
        return { spoolerr::NotSupported, {} };
    }

    // A job that the spooler lost with its state (a crash) while the printer's backend printed
    // on: one that historyJob was asked for while it printed (it answered CountPending or
    // Busy), or one whose start of printing the spooler signalled before the reader could look
    // (the spooler fetched what it needed of it when it first saw it). What was seen of it,
    // with the pages its documents gave when they were had, else the spooler's counters as
    // last seen.
    // standing is the job the history holds under that id now, when a look lists one: a job
    // made after the one seen (the spooler hands the id out again) tells that the seen one
    // is lost; the seen job itself is not. Without it the history holds no job of that id.
    // FileNotFound when no such job was seen printing, or it is the standing one;
    // CountPending while its documents are still being counted. Each such job is given out
    // once.
    virtual SpoolResult<HistoryJob> forgottenJob(std::uint32_t jobId, const HistoryEntry* standing = nullptr)
    {
        (void)jobId;
        (void)standing;
        return { spoolerr::NotSupported, {} };
    }

    // The reader settled this job of a look (recorded it, or found it never printed): what
    // was kept of it in case the spooler lost it is dropped.
    virtual void jobSettled(const HistoryEntry& job) { (void)job; }
};

// Where a spooler lets an administrator look at its printers. A spooler whose printers have
// a properties dialog of the system (winspool) shows it; the others (CUPS) describe the
// printer, and the caller shows what they say.
class PrinterAdministration {
public:
    virtual ~PrinterAdministration() = default;

    // True when showSystemDialog is how a printer's properties are shown.
    virtual bool hasSystemDialog() const { return false; }
    // Shows the system's properties dialog of a printer, modal to the window ownerWindow (a
    // native window handle); returns when it is closed. InvalidPrinterName for a printer
    // that is gone. Blocks: the window's thread only.
    virtual std::uint32_t showSystemDialog(const std::string& name, std::uintptr_t ownerWindow)
    {
        (void)name;
        (void)ownerWindow;
        return spoolerr::NotSupported;
    }
    // The printer's details; InvalidPrinterName for a printer that is gone. May block (a
    // network server): never on the window's thread.
    virtual SpoolResult<PrinterDetails> printerDetails(const std::string& name)
    {
        (void)name;
        return { spoolerr::NotSupported, {} };
    }
    // The page or folder that lists the machine's printers for an administrator, as a URL.
    virtual std::string printersPage() const = 0;
};

// The administration of this machine's spooler.
std::unique_ptr<PrinterAdministration> createPrinterAdministration();

// The spooler of this machine (winspool on Windows, CUPS elsewhere).
std::unique_ptr<Spooler> createSystemSpooler();

} // namespace olm
