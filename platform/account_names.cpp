#include "account_names.h"

namespace olm {

namespace {

// Longest name looked up, in bytes: POSIX's LOGIN_NAME_MAX less its NUL. The job table keeps
// 50 characters of a user name, which this leaves room for in any script.
constexpr std::size_t kMaxNameBytes = 255;

// Length of the UTF-8 sequence at text[at] and its code point; 0 when it is not a valid,
// shortest-form sequence of a scalar value.
std::size_t utf8Sequence(std::string_view text, std::size_t at, char32_t& codePoint)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80)
        return codePoint = lead, 1;
    if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07, least = 0x10000;
    else
        return 0;
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

bool isAccountNameToLookUp(std::string_view name)
{
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    // "+name" and "-name" are the compat syntax of netgroups in a passwd file, "." and ".."
    // no account; a blank at either end is a different name to some services and not to others.
    const char first = name.front();
    if (first == '-' || first == '+' || first == '@' || first == '\\' || first == '.' || isBlank(first)
        || isBlank(name.back()))
        return false;
    for (std::size_t at = 0; at < name.size();) {
        char32_t c = 0;
        const std::size_t length = utf8Sequence(name, at, c);
        if (length == 0)
            return false;
        at += length;
        if (c >= 0x80) {
            // Letters of any script, but no C1 control, no line or paragraph separator and
            // no bidirectional override that would show the name as another.
            if (c < 0xA0 || c == 0x2028 || c == 0x2029 || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
                || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF)
                return false;
            continue;
        }
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '.' && c != '_' && c != '-' && c != '$' && c != '@' && c != '\\' && c != ' ')
            return false;
    }
    return true;
}

std::optional<std::string> fullNameOfGecos(std::string_view gecos)
{
    const std::string_view field = gecos.substr(0, gecos.find(','));
    for (char c : field) {
        if (!isBlank(c))
            return std::string(field);
    }
    return std::nullopt;
}

} // namespace olm
