#include "install_paths.h"

namespace olm {

std::filesystem::path defaultApplicationFolder()
{
#ifdef _WIN32
    return std::filesystem::path("c:\\OlmPrintServer");
#else
    return std::filesystem::path("/opt/OlmPrintServer");
#endif
}

std::string programFileName(const std::string& program)
{
#ifdef _WIN32
    return program + ".exe";
#else
    return program;
#endif
}

std::string scriptFileName(const std::string& script)
{
#ifdef _WIN32
    return script + ".cmd";
#else
    return script + ".sh";
#endif
}

} // namespace olm
