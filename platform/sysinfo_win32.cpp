#include "olm_version.h"
#include "sysinfo.h"

#include <cstdio>
#include <windows.h>

namespace olm {

bool isOperatingSystem64Bit()
{
#if defined(_WIN64)
    return true;
#else
    // IsWow64Process is missing on the oldest 32-bit systems, so it is looked up at run time.
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    HMODULE kernel = LoadLibraryA("kernel32.dll");
    if (!kernel)
        return false;
    bool wow64 = false;
    // Through the generic function pointer type, which GCC accepts without a cast warning.
    const auto isWow64Process
        = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")));
    if (isWow64Process) {
        BOOL answer = FALSE;
        wow64 = isWow64Process(GetCurrentProcess(), &answer) && answer;
    }
    FreeLibrary(kernel);
    return wow64;
#endif
}

std::filesystem::path executablePath()
{
    // The wide variant keeps folder names outside the ANSI code page intact.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string programVersionText()
{
    return OLM_VERSION_TEXT;
}

std::string buildArchDir()
{
    return OLM_ARCH_DIR;
}

std::optional<std::string> systemVolumeId()
{
    DWORD serial = 0;
    if (!GetVolumeInformationW(L"C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
        return std::nullopt;
    char text[9] = {};
    std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(serial));
    return std::string(text);
}

} // namespace olm
