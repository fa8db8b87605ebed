#include "processes.h"

// clang-format off
#include <windows.h>
#include <tlhelp32.h> // needs the types of windows.h
// clang-format on

namespace olm {

namespace {

// The rest of the system holds names as UTF-8.
std::string toUtf8(const wchar_t* text)
{
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1)
        return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), bytes, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(bytes - 1));
    return result;
}

bool sameFileName(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE)
        == CSTR_EQUAL;
}

// The full path of the program file the process runs; empty when it cannot be asked (a
// process of another user or of the system, for a caller without the rights).
std::wstring imagePath(HANDLE process)
{
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size))
        return {};
    path.resize(size);
    return path;
}

struct SnapshotEntry {
    DWORD pid;
    std::wstring exeFile;
};

std::vector<SnapshotEntry> snapshot()
{
    std::vector<SnapshotEntry> result;
    HANDLE handle = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return result;
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(handle, &entry); more; more = Process32NextW(handle, &entry))
        result.push_back({ entry.th32ProcessID, entry.szExeFile });
    CloseHandle(handle);
    return result;
}

// What the process is, told by the program file it runs where that can be asked, else by
// the snapshot's file name alone (the name rule).
ProcessIdentity identify(
    DWORD pid, const std::wstring& snapshotName, const std::wstring& wanted, const std::wstring& wantedName)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
    if (process) {
        const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        const std::wstring path = ended ? std::wstring() : imagePath(process);
        CloseHandle(process);
        if (ended)
            return ProcessIdentity::NotRunning;
        if (!path.empty())
            return sameFileName(path, wanted) ? ProcessIdentity::Program : ProcessIdentity::OtherProgram;
    } else if (GetLastError() == ERROR_INVALID_PARAMETER) {
        return ProcessIdentity::NotRunning;
    }
    return sameFileName(snapshotName, wantedName) ? ProcessIdentity::Unconfirmed : ProcessIdentity::OtherProgram;
}

} // namespace

std::vector<ProcessEntry> listProcesses()
{
    std::vector<ProcessEntry> result;
    for (const auto& entry : snapshot())
        result.push_back({ static_cast<std::uint32_t>(entry.pid), toUtf8(entry.exeFile.c_str()) });
    return result;
}

ProgramProcesses findProgramProcesses(const std::filesystem::path& program)
{
    ProgramProcesses found;
    const std::wstring wanted = canonicalProgramPath(program).native();
    const std::wstring wantedName = program.filename().native();
    for (const auto& entry : snapshot()) {
        if (!sameFileName(entry.exeFile, wantedName))
            continue;
        switch (identify(entry.pid, entry.exeFile, wanted, wantedName)) {
        case ProcessIdentity::Program:
            found.confirmed.push_back(static_cast<std::uint32_t>(entry.pid));
            break;
        case ProcessIdentity::Unconfirmed:
            found.unconfirmed.push_back(static_cast<std::uint32_t>(entry.pid));
            break;
        case ProcessIdentity::NotRunning:
        case ProcessIdentity::OtherProgram:
            break;
        }
    }
    return found;
}

ProcessIdentity identifyProcess(std::uint32_t pid, const std::filesystem::path& program)
{
    for (const auto& entry : snapshot()) {
        if (entry.pid == pid)
            return identify(
                entry.pid, entry.exeFile, canonicalProgramPath(program).native(), program.filename().native());
    }
    return ProcessIdentity::NotRunning;
}

bool terminateProcess(std::uint32_t pid, std::chrono::milliseconds grace)
{
    // TerminateProcess returns before the process has gone; waiting (when the right to wait
    // is granted) lets a count taken right after the call see the process no more.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    const bool canWait = process != nullptr;
    if (!process)
        process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!process)
        return false;
    const bool terminated = TerminateProcess(process, 0) != 0;
    if (terminated && canWait)
        WaitForSingleObject(process, static_cast<DWORD>(grace.count() > 0 ? grace.count() : 0));
    CloseHandle(process);
    return terminated;
}

std::uint32_t currentProcessId()
{
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}

bool startDetached(const std::filesystem::path& program, InheritedStreams)
{
    // The scheduled task's manager has no log stream to hand on: the collector keeps its own
    // console and its log file.
    // A console program of its own with a hidden window, as the shell's "open" with SW_HIDE
    // starts it; CreateProcess reports a missing or unrunnable file at once. No handles are
    // inherited, so nothing this process holds open (the spool file) stays held by the child.
    std::wstring commandLine = L"\"" + program.native() + L"\"";
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info {};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
            nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

} // namespace olm
