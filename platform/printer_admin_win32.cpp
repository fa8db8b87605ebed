#include "spooler.h"

#include <string>
#include <windows.h>
#include <winspool.h>

namespace olm {

namespace {

std::wstring wide(const std::string& utf8)
{
    if (utf8.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

// Windows has a properties dialog for every printer, and the printers folder.
class Win32PrinterAdministration : public PrinterAdministration {
public:
    bool hasSystemDialog() const override { return true; }

    std::uint32_t showSystemDialog(const std::string& name, std::uintptr_t ownerWindow) override
    {
        std::wstring printer = wide(name);
        HANDLE handle = nullptr;
        if (!OpenPrinterW(printer.data(), &handle, nullptr))
            return GetLastError();
        const BOOL shown = PrinterProperties(reinterpret_cast<HWND>(ownerWindow), handle);
        const DWORD error = shown ? 0 : GetLastError();
        ClosePrinter(handle);
        return error;
    }

    std::string printersPage() const override { return "shell:PrintersFolder"; }
};

} // namespace

std::unique_ptr<PrinterAdministration> createPrinterAdministration()
{
    return std::make_unique<Win32PrinterAdministration>();
}

} // namespace olm
