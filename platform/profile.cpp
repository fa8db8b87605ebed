#include "profile.h"

#include "profile_io.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace olm {

namespace {

// Windows-1252 bytes 0x80..0x9F as Unicode; the undefined ones map to themselves.
constexpr char16_t kCp1252High[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isValidUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        int extra = 0;
        char32_t min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= s.size())
            return false;
        char32_t cp = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string trim(const std::string& s)
{
    const char* blanks = " \t\r\n";
    auto first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

bool equalsIgnoreCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lx = (x >= 'A' && x <= 'Z') ? char(x - 'A' + 'a') : x;
        auto ly = (y >= 'A' && y <= 'Z') ? char(y - 'A' + 'a') : y;
        return lx == ly;
    });
}

// Cuts a UTF-8 text after max code points.
std::string capCodePoints(const std::string& s, std::size_t max)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == max)
                return s.substr(0, i);
            ++count;
        }
    }
    return s;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// "[name]" → name, or nullopt for any other line.
std::optional<std::string> sectionName(const std::string& line)
{
    auto t = trim(line);
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    auto close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return trim(t.substr(1, close - 1));
}

struct KeyLine {
    std::string key;
    std::string value;
};

std::optional<KeyLine> keyLine(const std::string& line)
{
    auto eq = line.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    return KeyLine { trim(line.substr(0, eq)), trim(line.substr(eq + 1)) };
}

std::string unquote(const std::string& value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

} // namespace

std::string decodeProfileText(const std::string& bytes)
{
    std::string text = bytes;
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    if (isValidUtf8(text))
        return text;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char c : bytes) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0xA0)
            appendUtf8(out, kCp1252High[c - 0x80]);
        else
            appendUtf8(out, c);
    }
    return out;
}

std::string readProfileString(const std::filesystem::path& file, const std::string& section, const std::string& key)
{
    auto bytes = profileio::readFile(file);
    if (!bytes)
        return {};
    bool inSection = false;
    for (const auto& line : splitLines(decodeProfileText(*bytes))) {
        if (auto name = sectionName(line)) {
            // Only the first section of a name counts, as on Windows: a later one of the
            // same name is not searched (and a write goes to the first one too).
            if (inSection)
                break;
            inSection = equalsIgnoreCase(*name, trim(section));
            continue;
        }
        if (!inSection)
            continue;
        if (auto kv = keyLine(line); kv && equalsIgnoreCase(kv->key, trim(key)))
            return capCodePoints(unquote(kv->value), kProfileValueMax);
    }
    return {};
}

bool writeProfileString(
    const std::filesystem::path& file, const std::string& section, const std::string& key, const std::string& value)
{
    // A line break inside the value would start a new line of the file, that is, a new key.
    std::string flat = value;
    std::replace(flat.begin(), flat.end(), '\r', ' ');
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    const auto wantedSection = trim(section);
    const auto wantedKey = trim(key);

    return profileio::rewriteFile(file, [&](const std::string& bytes) {
        std::vector<std::string> lines = splitLines(decodeProfileText(bytes));
        bool inSection = false;
        std::optional<std::size_t> sectionEnd; // index after the last key line of the section
        bool written = false;
        for (std::size_t i = 0; i < lines.size() && !written; ++i) {
            if (auto name = sectionName(lines[i])) {
                if (inSection)
                    break;
                inSection = equalsIgnoreCase(*name, wantedSection);
                if (inSection)
                    sectionEnd = i + 1;
                continue;
            }
            if (!inSection)
                continue;
            if (!trim(lines[i]).empty())
                sectionEnd = i + 1;
            if (auto kv = keyLine(lines[i]); kv && equalsIgnoreCase(kv->key, wantedKey)) {
                lines[i] = kv->key + "=" + flat;
                written = true;
            }
        }
        if (!written) {
            if (sectionEnd) {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), wantedKey + "=" + flat);
            } else {
                lines.push_back("[" + wantedSection + "]");
                lines.push_back(wantedKey + "=" + flat);
            }
        }
        std::string out;
        for (const auto& line : lines)
            out += line + "\r\n";
        return out;
    });
}

} // namespace olm
