// novox blk-info FILE.blk: what a bulk file holds - its song and pattern
// lists as the list dialogs show them, the free memory they leave, and the
// blocks of each song and pattern among its records, and how many of the
// sequencer's blocks fail their checksum (reported, never a refusal: the
// file is still shown whole). Lists larger than the sequencer's memory are
// flagged on stderr, as restore would refuse the file. With --json, the
// same and each song's properties as one JSON document (cmd_library.cpp).

#include "cli/command.h"
#include "cli/library_commands.h"
#include "bulkfile/bulk_check.h"
#include "bulkfile/bulk_file.h"

#include <cstdio>

using bulkfile::BulkFileCheck;
using bulkfile::BulkFileProblem;
using bulkfile::BulkFileVerdict;
using bulkfile::CheckBulkFile;
using bulkfile::FormatListLine;
using bulkfile::FreeMemoryOf;
using bulkfile::PatternEntry;
using bulkfile::PatternListArea;
using bulkfile::ReadBulkFileListsInto;
using bulkfile::SongEntry;
using bulkfile::SongListArea;
using bulkfile::ValidateBulkFile;
using bulkfile::kPatternCount;
using bulkfile::kSongCount;

namespace cli {

namespace {

int RunBlkInfo(const std::vector<std::string>& args) {
    if (cli::HasFlag(args, "--json")) {
        std::vector<std::string> rest;
        for (const auto& a : args)
            if (a != "--json") rest.push_back(a);
        return cli::RunBlkInfoJson(rest);
    }
    if (args.size() != 1) return cli::UsageError("blk-info", "blk-info takes one bulk file");
    const std::string& path = args[0];
    if (!cli::InputReadable(path)) return cli::Usage;
    // Both checks' messages go to stderr.
    SongListArea fileSongList{};
    PatternListArea filePatternList{};
    if (!platform::Tell(nullptr, ValidateBulkFile(path)) ||
        !platform::Tell(nullptr, ReadBulkFileListsInto(path, fileSongList, filePatternList)))
        return cli::Usage;

    for (int s = 0; s < kSongCount; ++s)
        std::printf("%s\n", FormatListLine(SongEntry(fileSongList.data(), s), s + 1, false).c_str());
    for (int p = 0; p < kPatternCount; ++p)
        std::printf("%s\n", FormatListLine(PatternEntry(filePatternList.data(), p), p + 1, true).c_str());
    const int free = FreeMemoryOf(fileSongList.data(), filePatternList.data());
    std::printf("free %d.%d%%\n", free / 10, free % 10);

    const BulkFileCheck check = CheckBulkFile(path);
    if (check.verdict == BulkFileVerdict::CantOpen || check.verdict == BulkFileVerdict::NotABulkFile) {
        std::fprintf(stderr, "%s\n", check.Refusal(nullptr));
        return cli::Usage;
    }
    for (const BulkFileProblem& problem : check.problems)
        if (problem.kind == BulkFileProblem::Kind::TooLarge)
            std::fprintf(stderr, "novox: %s: %s\n", path.c_str(), problem.Text().c_str());
    std::printf("records %ld\n", check.records);
    std::printf("bad checksums %ld\n", check.badChecksums);
    for (int s = 0; s < kSongCount; ++s)
        if (check.songBlocks[s] > 0) std::printf("song %02d blocks %ld\n", s + 1, check.songBlocks[s]);
    for (int p = 0; p < kPatternCount; ++p)
        if (check.patternBlocks[p] > 0) std::printf("pattern %02d blocks %ld\n", p + 1, check.patternBlocks[p]);
    return std::ferror(stdout) ? cli::Failed : cli::Ok;
}

const cli::Registration reg{"blk-info", "FILE.blk [--json]",
                            "print a bulk file's song and pattern lists, free memory and blocks "
                            "(--json: and each song's tempo, time signature, length and tracks, as JSON)",
                            RunBlkInfo};

} // namespace

} // namespace cli
