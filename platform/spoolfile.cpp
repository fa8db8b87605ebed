#include "spoolfile.h"

#include <thread>

namespace olm {

SpoolOpenError appendRecord(
    const std::filesystem::path& path, std::string_view bytes, std::chrono::milliseconds retryFor)
{
    const auto deadline = std::chrono::steady_clock::now() + retryFor;
    for (;;) {
        SpoolOpenError error = SpoolOpenError::None;
        auto file = ExclusiveFile::openForAppend(path, error);
        if (file)
            return file->write(bytes) ? SpoolOpenError::None : SpoolOpenError::Failed;
        if (error != SpoolOpenError::Busy || std::chrono::steady_clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace olm
