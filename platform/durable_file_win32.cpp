#include "durable_file.h"

#include <fstream>
#include <windows.h>

namespace olm {

namespace {

std::string lastError()
{
    return "system error " + std::to_string(static_cast<unsigned long>(GetLastError()));
}

} // namespace

ReadResult readSmallFile(
    const std::filesystem::path& path, std::size_t maxBytes, std::string& bytes, std::string& error)
{
    bytes.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return ReadResult::Missing;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > maxBytes) {
        error = ec ? ec.message() : "it is larger than " + std::to_string(maxBytes) + " bytes";
        return ReadResult::Failed;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "it cannot be opened";
        return ReadResult::Failed;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return ReadResult::Ok;
}

bool replaceFile(const std::filesystem::path& path, std::string_view bytes, std::string& error)
{
    const std::filesystem::path temporary = path.wstring() + L".new";
    HANDLE file
        = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = lastError();
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
        && written == bytes.size() && FlushFileBuffers(file);
    CloseHandle(file);
    if (!ok || !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = lastError();
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

bool forEachLine(const std::filesystem::path& path, const std::function<bool(std::string_view)>& line)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    for (std::string text; std::getline(in, text);) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (!line(text))
            return false;
    }
    return true;
}

bool appendToBoundedLog(
    const std::filesystem::path& path, std::string_view text, std::uint64_t maxBytes, std::string& error)
{
    std::error_code ec;
    const auto size = std::filesystem::exists(path, ec) ? std::filesystem::file_size(path, ec) : 0;
    if (!ec && size > 0 && size + text.size() > maxBytes) {
        const std::filesystem::path older = path.wstring() + L".1";
        MoveFileExW(path.c_str(), older.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
        error = "it cannot be written";
        return false;
    }
    return true;
}

std::uint32_t checksum32(std::string_view bytes)
{
    // The Windows build has no zlib; the same CRC-32, bit by bit (only small files pass here).
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace olm
