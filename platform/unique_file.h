#pragma once

// A stdio stream owned by one object: closed when it goes, on every return path.

#include <cstdio>
#include <memory>

namespace olm {

struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileClose>;

} // namespace olm
