#include "processes.h"

#include <string_view>
#include <system_error>

namespace olm {

namespace {

char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i]))
            return false;
    }
    return true;
}

} // namespace

bool processNameMatches(const std::string& exeName, const std::string& name)
{
    if (name.empty())
        return false;
    const auto slash = exeName.find_last_of("/\\");
    const std::string_view filePart
        = slash == std::string::npos ? std::string_view(exeName) : std::string_view(exeName).substr(slash + 1);
    return equalsIgnoringCase(filePart, name) || equalsIgnoringCase(exeName, name);
}

std::filesystem::path canonicalProgramPath(const std::filesystem::path& program)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(program, ec);
    if (ec)
        return program.lexically_normal();
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : resolved;
}

} // namespace olm
