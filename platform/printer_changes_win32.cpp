#include "printer_changes.h"

#include <atomic>
#include <cstddef>
#include <vector>
#include <windows.h>
#include <winspool.h>

namespace olm {

namespace {

// The fields asked for, in this order, on every printer.
const WORD jobFields[] = { JOB_NOTIFY_FIELD_MACHINE_NAME, JOB_NOTIFY_FIELD_USER_NAME, JOB_NOTIFY_FIELD_DOCUMENT,
    JOB_NOTIFY_FIELD_TOTAL_PAGES, JOB_NOTIFY_FIELD_TOTAL_BYTES, JOB_NOTIFY_FIELD_BYTES_PRINTED,
    JOB_NOTIFY_FIELD_PAGES_PRINTED, JOB_NOTIFY_FIELD_STATUS, JOB_NOTIFY_FIELD_DEVMODE, JOB_NOTIFY_FIELD_DRIVER_NAME };
static_assert(sizeof jobFields / sizeof jobFields[0] == sizeof jobnotify::Fields / sizeof jobnotify::Fields[0]);

std::string fromWide(const wchar_t* text)
{
    if (!text || !*text)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string result(static_cast<std::size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
    return result;
}

std::string text(const char* value)
{
    return value ? std::string(value) : std::string();
}

std::string systemErrorText(DWORD code)
{
    char* buffer = nullptr;
    const DWORD length
        = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string result = length && buffer ? std::string(buffer, length) : std::string();
    if (buffer)
        LocalFree(buffer);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n'))
        result.pop_back();
    return result;
}

// The device mode of a notification (the notification interface is Unicode). Members beyond
// dmSize were not given by the driver and read as zero.
DevMode devModeOf(const DEVMODEW& dm, std::size_t available)
{
    const std::size_t size = std::min<std::size_t>(dm.dmSize, available);
    auto field
        = [&](std::size_t offset, short value) -> std::int16_t { return offset + sizeof(short) <= size ? value : 0; };
    DevMode result;
    result.dmFields = dm.dmFields;
    result.dmOrientation = field(offsetof(DEVMODEW, dmOrientation), dm.dmOrientation);
    result.dmPaperSize = field(offsetof(DEVMODEW, dmPaperSize), dm.dmPaperSize);
    result.dmPaperLength = field(offsetof(DEVMODEW, dmPaperLength), dm.dmPaperLength);
    result.dmPaperWidth = field(offsetof(DEVMODEW, dmPaperWidth), dm.dmPaperWidth);
    result.dmCopies = field(offsetof(DEVMODEW, dmCopies), dm.dmCopies);
    result.dmColor = field(offsetof(DEVMODEW, dmColor), dm.dmColor);
    result.dmDuplex = field(offsetof(DEVMODEW, dmDuplex), dm.dmDuplex);
    return result;
}

PrinterNotification notificationOf(DWORD change, const PRINTER_NOTIFY_INFO* info)
{
    PrinterNotification result;
    result.flags = change & PRINTER_CHANGE_JOB;
    if (!info)
        return result;
    for (DWORD i = 0; i < info->Count; ++i) {
        const PRINTER_NOTIFY_INFO_DATA& data = info->aData[i];
        if (data.Type != JOB_NOTIFY_TYPE)
            continue;
        NotifyEntry entry;
        entry.field = data.Field;
        entry.jobId = data.Id;
        switch (data.Field) {
        case JOB_NOTIFY_FIELD_MACHINE_NAME:
        case JOB_NOTIFY_FIELD_USER_NAME:
        case JOB_NOTIFY_FIELD_DOCUMENT:
        case JOB_NOTIFY_FIELD_DRIVER_NAME:
            entry.text = fromWide(static_cast<const wchar_t*>(data.NotifyData.Data.pBuf));
            break;
        case JOB_NOTIFY_FIELD_DEVMODE:
            if (data.NotifyData.Data.pBuf && data.NotifyData.Data.cbBuf >= offsetof(DEVMODEW, dmFields) + sizeof(DWORD))
                entry.devMode
                    = devModeOf(*static_cast<const DEVMODEW*>(data.NotifyData.Data.pBuf), data.NotifyData.Data.cbBuf);
            break;
        default:
            entry.number = data.NotifyData.adwData[0];
            break;
        }
        result.entries.push_back(std::move(entry));
    }
    return result;
}

// One printer's change notification, waited on by one worker of the monitor.
class Win32ChangeSource : public PrinterChangeSource {
public:
    Win32ChangeSource(HANDLE printer, WatchedPrinter info)
        : m_printer(printer)
        , m_info(std::move(info))
        , m_wake(CreateEventA(nullptr, FALSE, FALSE, nullptr))
    {
    }

    ~Win32ChangeSource() override
    {
        if (m_change != INVALID_HANDLE_VALUE)
            FindClosePrinterChangeNotification(m_change);
        ClosePrinter(m_printer);
        if (m_wake)
            CloseHandle(m_wake);
    }

    std::vector<WatchedPrinter> printers() override { return { m_info }; }

    bool next(std::vector<SourceEvent>& out) override
    {
        if (m_stopped)
            return false;
        if (m_change == INVALID_HANDLE_VALUE && !registerChanges(out))
            return false;
        HANDLE handles[2] = { m_change, m_wake };
        const DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (m_stopped)
            return false;
        if (result == WAIT_OBJECT_0 + 1)
            return true; // woken: the worker pauses or ends
        if (result != WAIT_OBJECT_0)
            return false;
        fetch(out);
        return true;
    }

    void wake() override { SetEvent(m_wake); }
    void resumed() override { } // the spooler keeps what happened meanwhile for the next fetch
    void stop() override
    {
        m_stopped = true;
        SetEvent(m_wake);
    }

private:
    bool registerChanges(std::vector<SourceEvent>& out)
    {
        PRINTER_NOTIFY_OPTIONS_TYPE type {};
        type.Type = JOB_NOTIFY_TYPE;
        type.Count = sizeof jobFields / sizeof jobFields[0];
        type.pFields = const_cast<PWORD>(jobFields);
        PRINTER_NOTIFY_OPTIONS options {};
        options.Version = 2;
        options.Flags = PRINTER_NOTIFY_OPTIONS_REFRESH;
        options.Count = 1;
        options.pTypes = &type;
        m_change = FindFirstPrinterChangeNotification(m_printer, PRINTER_CHANGE_JOB, 0, &options);
        if (m_change != INVALID_HANDLE_VALUE)
            return true;
        const DWORD error = GetLastError();
        SourceEvent failed;
        failed.kind = SourceEvent::Kind::RegistrationFailed;
        failed.printer = m_info.name;
        failed.error = error;
        failed.text = registrationFailureText(m_info.name, systemErrorText(error));
        out.push_back(std::move(failed));
        return false;
    }

    void fetch(std::vector<SourceEvent>& out)
    {
        DWORD change = 0;
        PPRINTER_NOTIFY_INFO info = nullptr;
        if (!FindNextPrinterChangeNotification(m_change, &change, nullptr, reinterpret_cast<void**>(&info)))
            return;
        if (info && (info->Flags & PRINTER_NOTIFY_INFO_DISCARDED)) {
            // The spooler dropped notifications: ask for the whole state again, so that what
            // was dropped is not lost.
            FreePrinterNotifyInfo(info);
            info = nullptr;
            PRINTER_NOTIFY_OPTIONS refresh {};
            refresh.Version = 2;
            refresh.Flags = PRINTER_NOTIFY_OPTIONS_REFRESH;
            DWORD again = 0;
            if (!FindNextPrinterChangeNotification(m_change, &again, &refresh, reinterpret_cast<void**>(&info)))
                return;
            change |= again;
        }
        SourceEvent event;
        event.kind = SourceEvent::Kind::Notification;
        event.printer = m_info.name;
        event.notification = notificationOf(change, info);
        if (info)
            FreePrinterNotifyInfo(info);
        out.push_back(std::move(event));
    }

    HANDLE m_printer;
    WatchedPrinter m_info;
    HANDLE m_wake;
    HANDLE m_change = INVALID_HANDLE_VALUE;
    std::atomic<bool> m_stopped { false };
};

// Level-2 information of an open printer: asked for with no buffer first, which must fail
// for want of one; then with the size it asked for.
bool printerInfo2(HANDLE printer, WatchedPrinter& info)
{
    DWORD needed = 0;
    if (GetPrinterA(printer, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return false;
    std::vector<BYTE> buffer(needed);
    if (!GetPrinterA(printer, 2, buffer.data(), needed, &needed))
        return false;
    const auto* level2 = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    info.name = text(level2->pPrinterName);
    info.port = text(level2->pPortName);
    info.server = text(level2->pServerName);
    info.share = text(level2->pShareName);
    return true;
}

} // namespace

std::vector<std::unique_ptr<PrinterChangeSource>> createPrinterChangeSources()
{
    std::vector<std::unique_ptr<PrinterChangeSource>> sources;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0, count = 0;
    EnumPrintersA(flags, nullptr, 4, nullptr, 0, &needed, &count);
    if (needed == 0)
        return sources;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrintersA(flags, nullptr, 4, buffer.data(), needed, &needed, &count))
        return sources;
    const auto* list = reinterpret_cast<const PRINTER_INFO_4A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        if (!list[i].pPrinterName)
            continue;
        PRINTER_DEFAULTSA defaults {};
        defaults.DesiredAccess = PRINTER_ACCESS_USE;
        HANDLE printer = nullptr;
        if (!OpenPrinterA(list[i].pPrinterName, &printer, &defaults))
            continue; // a printer that cannot be opened is not watched
        WatchedPrinter info;
        if (!printerInfo2(printer, info)) {
            ClosePrinter(printer);
            continue;
        }
        sources.push_back(std::make_unique<Win32ChangeSource>(printer, std::move(info)));
    }
    return sources;
}

} // namespace olm
