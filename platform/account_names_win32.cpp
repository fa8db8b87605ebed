#include "account_names.h"

#include <windows.h>
// After windows.h: the network management headers build on its types.
#include <lm.h>

namespace olm {

namespace {

// netapi32 is loaded at the first lookup, from the system folder only: the collector and the
// monitor's engine link this layer too and must import nothing beyond the stock DLLs they
// need.
struct NetApi {
    using UserGetInfo = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*);
    using GetAnyDCName = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR, LPBYTE*);
    using BufferFree = NET_API_STATUS(WINAPI*)(LPVOID);
    UserGetInfo userGetInfo = nullptr;
    GetAnyDCName getAnyDCName = nullptr;
    BufferFree bufferFree = nullptr;
    bool loaded() const { return userGetInfo && getAnyDCName && bufferFree; }
};

template <typename Function> Function entry(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const NetApi& netApi()
{
    static const NetApi api = [] {
        NetApi loaded;
        HMODULE module = LoadLibraryExW(L"netapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module)
            return loaded;
        loaded.userGetInfo = entry<NetApi::UserGetInfo>(module, "NetUserGetInfo");
        loaded.getAnyDCName = entry<NetApi::GetAnyDCName>(module, "NetGetAnyDCName");
        loaded.bufferFree = entry<NetApi::BufferFree>(module, "NetApiBufferFree");
        return loaded;
    }();
    return api;
}

std::wstring wide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const int length
        = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

std::string narrow(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

// The full name of user on server (nullptr: this machine); nothing when unknown or empty.
std::optional<std::string> fullNameOn(const wchar_t* server, const std::wstring& user, bool& unknown)
{
    LPBYTE buffer = nullptr;
    const NET_API_STATUS status = netApi().userGetInfo(server, user.c_str(), 10, &buffer);
    unknown = status == NERR_UserNotFound;
    if (status != NERR_Success || !buffer)
        return std::nullopt;
    const auto* info = reinterpret_cast<const USER_INFO_10*>(buffer);
    std::string name = info->usri10_full_name ? narrow(info->usri10_full_name) : std::string();
    netApi().bufferFree(buffer);
    if (name.find_first_not_of(" \t") == std::string::npos)
        return std::nullopt;
    return name;
}

// A domain controller of domain (empty: this machine's primary domain), as "\\NAME".
std::wstring domainController(const std::wstring& domain)
{
    LPBYTE buffer = nullptr;
    if (netApi().getAnyDCName(nullptr, domain.empty() ? nullptr : domain.c_str(), &buffer) != NERR_Success || !buffer)
        return {};
    std::wstring name(reinterpret_cast<const wchar_t*>(buffer));
    netApi().bufferFree(buffer);
    return name;
}

// Whether a DOMAIN\user name's domain is this machine, whose local accounts it then names.
bool isThisMachine(const std::wstring& domain)
{
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(computer, &size))
        return false;
    return CompareStringOrdinal(domain.c_str(), static_cast<int>(domain.size()), computer, static_cast<int>(size), TRUE)
        == CSTR_EQUAL;
}

} // namespace

std::optional<std::string> accountFullName(std::string_view name)
{
    if (!isAccountNameToLookUp(name) || !netApi().loaded())
        return std::nullopt;
    const std::wstring account = wide(name);
    if (account.empty())
        return std::nullopt;
    const auto separator = account.find(L'\\');
    bool unknown = false;
    if (separator != std::wstring::npos) {
        // DOMAIN\user: asked of that domain, or of this machine when it names the machine.
        const std::wstring domain = account.substr(0, separator);
        const std::wstring user = account.substr(separator + 1);
        if (domain.empty() || user.empty() || user.find(L'\\') != std::wstring::npos)
            return std::nullopt;
        if (isThisMachine(domain))
            return fullNameOn(nullptr, user, unknown);
        const std::wstring controller = domainController(domain);
        return controller.empty() ? std::nullopt : fullNameOn(controller.c_str(), user, unknown);
    }
    if (auto local = fullNameOn(nullptr, account, unknown); local || !unknown)
        return local;
    const std::wstring controller = domainController({});
    return controller.empty() ? std::nullopt : fullNameOn(controller.c_str(), account, unknown);
}

} // namespace olm
