// novox verify FILE.blk: whether a backup can be trusted before it is sent
// back. Every problem found is a line on stdout:
//   truncated: the last record has K of 208 bytes
//   bad checksum: record R (song SS|pattern PP|other block)
//   song SS: the list says N blocks, the file holds M
//   pattern PP: the list says N blocks, the file holds M
// and the last line is "FILE: ok" or "FILE: N problem(s)". A song's or a
// pattern's list size counts the blocks it takes, so a backup whose dump
// was cut short or lost a block shows here even when every block it kept
// is sound.
// Exit status: 0 ok, 1 problems found, 2 not a bulk file for this sequencer
// (with the message that sending it would show) or a usage error.

#include "cli/bulk_check.h"
#include "cli/command.h"
#include "devicelink/bulk_file.h"

#include <cstdio>
#include <string>

namespace {

std::string Owner(const BulkRecord& r) {
    char text[32];
    for (bool isPattern : {false, true}) {
        const int count = isPattern ? kPatternCount : kSongCount;
        for (int n = 0; n < count; ++n)
            if (RecordBelongsTo(r.data(), r.size(), isPattern, n)) {
                std::snprintf(text, sizeof text, "%s %02d", isPattern ? "pattern" : "song", n + 1);
                return text;
            }
    }
    return "other block";
}

int RunVerify(const std::vector<std::string>& args) {
    if (args.size() != 1) return cli::UsageError("verify", "verify takes one bulk file");
    const std::string& path = args[0];
    // Both show their own message on stderr.
    if (!ValidateBulkFile(nullptr, path) || !ReadBulkFileLists(nullptr, path)) return cli::Usage;

    BulkRecordReader reader;
    if (!reader.Open(path)) {
        std::fprintf(stderr, "%s\n", kMsgCantOpenFile);
        return cli::Usage;
    }
    long problems = 0;
    const int64_t tail = (reader.Length() - static_cast<int64_t>(kBulkHeaderSize)) % static_cast<int64_t>(kBulkRecordSize);
    if (tail != 0) {
        std::printf("truncated: the last record has %lld of %zu bytes\n", static_cast<long long>(tail), kBulkRecordSize);
        ++problems;
    }

    long songBlocks[kSongCount] = {};
    long patternBlocks[kPatternCount] = {};
    long index = 0;
    BulkRecord record;
    while (reader.Next(record)) {
        ++index;
        if (cli::CheckRecord(record) == cli::RecordCheck::Bad) {
            std::printf("bad checksum: record %ld (%s)\n", index, Owner(record).c_str());
            ++problems;
        }
        for (int s = 0; s < kSongCount; ++s)
            if (RecordBelongsTo(record.data(), record.size(), false, s)) ++songBlocks[s];
        for (int p = 0; p < kPatternCount; ++p)
            if (RecordBelongsTo(record.data(), record.size(), true, p)) ++patternBlocks[p];
    }
    reader.Close();

    for (int s = 0; s < kSongCount; ++s) {
        const int listed = ListEntry::SizeOf(SongEntry(fileSongList.data(), s));
        if (listed == songBlocks[s]) continue;
        std::printf("song %02d: the list says %d blocks, the file holds %ld\n", s + 1, listed, songBlocks[s]);
        ++problems;
    }
    for (int p = 0; p < kPatternCount; ++p) {
        const int listed = ListEntry::SizeOf(PatternEntry(filePatternList.data(), p));
        if (listed == patternBlocks[p]) continue;
        std::printf("pattern %02d: the list says %d blocks, the file holds %ld\n", p + 1, listed, patternBlocks[p]);
        ++problems;
    }

    if (problems == 0)
        std::printf("%s: ok\n", path.c_str());
    else
        std::printf("%s: %ld problem(s)\n", path.c_str(), problems);
    if (std::ferror(stdout)) return cli::Failed;
    return problems == 0 ? cli::Ok : cli::Failed;
}

const cli::Registration reg{"verify", "FILE.blk",
                            "check a bulk file: whole records, block checksums, each song's and pattern's blocks against its list size",
                            RunVerify};

} // namespace
