/*
 * Ends a failed fuzz check by throwing or aborting, depending on a process-wide flag that starts
 * as abort, and keeps inputs in a scratch file whose path carries the process id, so fuzzers
 * running side by side do not overwrite each other's.
 */
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {
bool failThrows = false;
}

void FuzzFail(const std::string& what) {
    if (failThrows) throw FuzzFailure{what};
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

void SetFuzzFailThrows(bool throws) { failThrows = throws; }

namespace fuzzsupport {

ScratchFile::ScratchFile(const std::string& name) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    path_ = (dir / ("novo-fuzz-" + std::to_string(::getpid()) + "-" + name)).string();
}

ScratchFile::~ScratchFile() { std::remove(path_.c_str()); }

bool ScratchFile::Write(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose runs first, so the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

} // namespace fuzzsupport
