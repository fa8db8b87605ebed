#include "spooler.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <windows.h>
#include <winspool.h>

namespace olm {

namespace {

// A printer list or a job can grow between the call that reports the size it needs and the
// next one; a few rounds settle that, an endless race would only hide a spooler fault.
constexpr int kGrowAttempts = 8;

std::optional<std::string> optionalText(const char* text)
{
    if (!text)
        return std::nullopt;
    return std::string(text);
}

// Members that lie beyond dmSize were not given by the driver (older, shorter device
// modes) and read as zero.
template <typename T> T devModeField(const DEVMODEA& dm, std::size_t offset, const T& field)
{
    return offset + sizeof(T) <= dm.dmSize ? field : T {};
}

DevMode copyDevMode(const DEVMODEA& dm)
{
    DevMode result;
    result.dmFields = dm.dmFields;
    result.dmOrientation = devModeField(dm, offsetof(DEVMODEA, dmOrientation), dm.dmOrientation);
    result.dmPaperSize = devModeField(dm, offsetof(DEVMODEA, dmPaperSize), dm.dmPaperSize);
    result.dmPaperLength = devModeField(dm, offsetof(DEVMODEA, dmPaperLength), dm.dmPaperLength);
    result.dmPaperWidth = devModeField(dm, offsetof(DEVMODEA, dmPaperWidth), dm.dmPaperWidth);
    result.dmCopies = devModeField(dm, offsetof(DEVMODEA, dmCopies), dm.dmCopies);
    result.dmPrintQuality = devModeField(dm, offsetof(DEVMODEA, dmPrintQuality), dm.dmPrintQuality);
    result.dmColor = devModeField(dm, offsetof(DEVMODEA, dmColor), dm.dmColor);
    result.dmDuplex = devModeField(dm, offsetof(DEVMODEA, dmDuplex), dm.dmDuplex);
    result.dmYResolution = devModeField(dm, offsetof(DEVMODEA, dmYResolution), dm.dmYResolution);
    result.dmBitsPerPel = devModeField(dm, offsetof(DEVMODEA, dmBitsPerPel), dm.dmBitsPerPel);
    if (offsetof(DEVMODEA, dmFormName) + sizeof dm.dmFormName <= dm.dmSize) {
        // The form name fills its array without a terminator when it is 32 characters long.
        const char* name = reinterpret_cast<const char*>(dm.dmFormName);
        result.dmFormName.assign(name, strnlen(name, sizeof dm.dmFormName));
    }
    return result;
}

SystemTime copyLocalTime(const SYSTEMTIME& utc)
{
    // The spooler stamps jobs in UTC; the rest of the system works in local time.
    SYSTEMTIME local {};
    const SYSTEMTIME& t = SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ? local : utc;
    SystemTime result;
    result.wYear = t.wYear;
    result.wMonth = t.wMonth;
    result.wDayOfWeek = t.wDayOfWeek;
    result.wDay = t.wDay;
    result.wHour = t.wHour;
    result.wMinute = t.wMinute;
    result.wSecond = t.wSecond;
    result.wMilliseconds = t.wMilliseconds;
    return result;
}

JobInfo2 copyJob(const JOB_INFO_2A& job)
{
    JobInfo2 result;
    result.JobId = job.JobId;
    result.pPrinterName = optionalText(job.pPrinterName);
    result.pMachineName = optionalText(job.pMachineName);
    result.pUserName = optionalText(job.pUserName);
    result.pDocument = optionalText(job.pDocument);
    result.pNotifyName = optionalText(job.pNotifyName);
    result.pDatatype = optionalText(job.pDatatype);
    result.pPrintProcessor = optionalText(job.pPrintProcessor);
    result.pParameters = optionalText(job.pParameters);
    result.pDriverName = optionalText(job.pDriverName);
    if (job.pDevMode)
        result.pDevMode = copyDevMode(*job.pDevMode);
    result.pStatus = optionalText(job.pStatus);
    result.Status = job.Status;
    result.Priority = job.Priority;
    result.Position = job.Position;
    result.TotalPages = job.TotalPages;
    result.Size = job.Size;
    result.Submitted = copyLocalTime(job.Submitted);
    result.PagesPrinted = job.PagesPrinted;
    return result;
}

} // namespace

// The machine's spooler over winspool, ANSI variants. The job buffer is reused by every
// poll of every printer and grows only when a call reports that a job does not fit, so a
// steady poll allocates nothing. Not thread-safe, as Spooler.
class Win32Spooler : public Spooler {
public:
    ~Win32Spooler() override
    {
        for (const auto& [handle, name] : m_names)
            ClosePrinter(reinterpret_cast<HANDLE>(handle));
    }

    SpoolResult<std::vector<PrinterInfo>> enumPrinters() override
    {
        SpoolResult<std::vector<PrinterInfo>> result;
        std::vector<BYTE> buffer;
        DWORD needed = 0;
        DWORD returned = 0;
        for (int attempt = 0;; ++attempt) {
            if (EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4,
                    buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &returned))
                break;
            const DWORD error = GetLastError();
            if (error != ERROR_INSUFFICIENT_BUFFER || attempt + 1 >= kGrowAttempts) {
                result.error = error;
                return result;
            }
            buffer.assign(needed, 0);
        }
        const auto* entries = reinterpret_cast<const PRINTER_INFO_4A*>(buffer.data());
        result.value.reserve(returned);
        for (DWORD i = 0; i < returned; ++i) {
            PrinterInfo info;
            info.pPrinterName = entries[i].pPrinterName ? entries[i].pPrinterName : "";
            info.pServerName = optionalText(entries[i].pServerName);
            info.Attributes = entries[i].Attributes;
            result.value.push_back(std::move(info));
        }
        return result;
    }

    // The spooler of this computer: its name.
    std::string address() const override
    {
        char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
        DWORD size = sizeof name;
        return GetComputerNameA(name, &size) ? std::string(name, size) : std::string("localhost");
    }

    SpoolResult<PrinterHandle> openPrinter(const std::string& name) override
    {
        SpoolResult<PrinterHandle> result;
        HANDLE handle = nullptr;
        if (!OpenPrinterA(const_cast<char*>(name.c_str()), &handle, nullptr)) {
            result.error = GetLastError();
            return result;
        }
        result.value = reinterpret_cast<PrinterHandle>(handle);
        m_names[result.value] = name;
        return result;
    }

    void closePrinter(PrinterHandle handle) override
    {
        if (m_names.erase(handle))
            ClosePrinter(reinterpret_cast<HANDLE>(handle));
    }

    SpoolResult<std::optional<JobInfo2>> firstJob(PrinterHandle handle) override
    {
        SpoolResult<std::optional<JobInfo2>> result;
        HANDLE printer = reinterpret_cast<HANDLE>(handle);
        DWORD needed = 0;
        DWORD returned = 0;
        for (int attempt = 0;; ++attempt) {
            if (EnumJobsA(printer, 0, 1, 2, m_jobBuffer.empty() ? nullptr : m_jobBuffer.data(),
                    static_cast<DWORD>(m_jobBuffer.size()), &needed, &returned))
                break;
            const DWORD error = GetLastError();
            if (error != ERROR_INSUFFICIENT_BUFFER || attempt + 1 >= kGrowAttempts) {
                result.error = error;
                return result;
            }
            m_jobBuffer.assign(needed, 0);
        }
        if (returned == 0)
            return result;

        JobInfo2 job = copyJob(*reinterpret_cast<const JOB_INFO_2A*>(m_jobBuffer.data()));
        // Some drivers leave the job's own device mode out; the printer's defaults are what
        // the job prints with then.
        if (!job.pDevMode)
            job.pDevMode = defaultDevMode(handle);
        result.value = std::move(job);
        return result;
    }

    bool waitForChange(std::chrono::milliseconds) override
    {
        // winspool is polled: the pause keeps the loop from spinning, the queues are looked
        // at after every one.
        Sleep(1);
        return true;
    }

private:
    std::optional<DevMode> defaultDevMode(PrinterHandle handle)
    {
        HANDLE printer = reinterpret_cast<HANDLE>(handle);
        DWORD needed = 0;
        for (int attempt = 0; attempt < kGrowAttempts; ++attempt) {
            if (GetPrinterA(printer, 2, m_printerBuffer.empty() ? nullptr : m_printerBuffer.data(),
                    static_cast<DWORD>(m_printerBuffer.size()), &needed)) {
                const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(m_printerBuffer.data());
                if (info->pDevMode)
                    return copyDevMode(*info->pDevMode);
                break;
            }
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
                break;
            m_printerBuffer.assign(needed, 0);
        }

        // No default device mode stored with the printer: ask its driver.
        const auto name = m_names.find(handle);
        if (name == m_names.end())
            return std::nullopt;
        char* deviceName = const_cast<char*>(name->second.c_str());
        const LONG size = DocumentPropertiesA(nullptr, printer, deviceName, nullptr, nullptr, 0);
        if (size <= 0)
            return std::nullopt;
        if (m_devModeBuffer.size() < static_cast<std::size_t>(size))
            m_devModeBuffer.assign(static_cast<std::size_t>(size), 0);
        auto* devMode = reinterpret_cast<DEVMODEA*>(m_devModeBuffer.data());
        if (DocumentPropertiesA(nullptr, printer, deviceName, devMode, nullptr, DM_OUT_BUFFER) != IDOK)
            return std::nullopt;
        return copyDevMode(*devMode);
    }

    std::vector<BYTE> m_jobBuffer;
    std::vector<BYTE> m_printerBuffer;
    std::vector<BYTE> m_devModeBuffer;
    std::map<PrinterHandle, std::string> m_names;
};

std::unique_ptr<Spooler> createSystemSpooler()
{
    return std::make_unique<Win32Spooler>();
}

} // namespace olm
