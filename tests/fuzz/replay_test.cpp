// Every committed seed and regression input through its fuzz target's
// entry function, so that the ordinary test run (and the sanitizer build)
// repeats what fuzzing found and keeps it fixed.

#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

const std::vector<FuzzTarget>& FuzzTargets() {
    static const std::vector<FuzzTarget> targets = {
        {"smf", NovoFuzzSmf},
        {"smf_to_song", FuzzSmfToSong},
        {"song_to_smf", FuzzSongToSmf},
        {"song_blocks", FuzzSongBlocks},
        {"bulk_file", FuzzBulkFile},
        {"receive_queue", FuzzReceiveQueue},
        {"sim_input", FuzzSimInput},
    };
    return targets;
}

// Cases are named after their target.
void PrintTo(const FuzzTarget& target, std::ostream* os) { *os << target.name; }

namespace {

// The inputs of one folder, in name order; hidden files (the placeholder
// that keeps an empty folder in git) are not inputs.
std::vector<fs::path> Inputs(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs every input of the folder; each failed check or crash-free failure
// is reported with the file's name.
void Replay(const FuzzTarget& target, const fs::path& folder) {
    SetFuzzFailThrows(true);
    for (const fs::path& file : Inputs(folder)) {
        const std::vector<uint8_t> bytes = Bytes(file);
        // An empty input still needs a valid pointer.
        const uint8_t none = 0;
        try {
            target.entry(bytes.empty() ? &none : bytes.data(), bytes.size());
        } catch (const FuzzFailure& failure) {
            ADD_FAILURE() << file.string() << ": " << failure.what;
        }
    }
    SetFuzzFailThrows(false);
}

class FuzzReplay : public ::testing::TestWithParam<FuzzTarget> {
protected:
    fs::path Folder(const char* kind) const { return fs::path(NOVO_FUZZ_DIR) / kind / GetParam().name; }
};

std::string TargetName(const ::testing::TestParamInfo<FuzzTarget>& info) { return info.param.name; }

} // namespace

TEST_P(FuzzReplay, EveryTargetHasACommittedSeedCorpus) {
    EXPECT_FALSE(Inputs(Folder("corpus")).empty()) << Folder("corpus");
    EXPECT_TRUE(fs::is_directory(Folder("regressions"))) << Folder("regressions");
}

TEST_P(FuzzReplay, SeedInputsPassEveryCheckOfTheirTarget) { Replay(GetParam(), Folder("corpus")); }

TEST_P(FuzzReplay, RegressionInputsFromFuzzingPassEveryCheckOfTheirTarget) { Replay(GetParam(), Folder("regressions")); }

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(FuzzTargets()), TargetName);
