/*
 * Runs novox blk-info on bulk files assembled byte by byte and compares its printed lines, error
 * text and exit status. A test starts from a zeroed header, fills list entries with PutEntry,
 * appends records with AddBlock and writes the result into a temporary folder for the program to
 * read. Entries lie inside the header, so it must have its full size before PutEntry is called,
 * while records are appended behind it in call order.
 */
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

using Bytes = std::vector<uint8_t>;

// The 20 song entries of 16 bytes fill the first 320 bytes of their area, and the 64 pattern
// entries the first 1024 of theirs.
constexpr size_t kHeader = 1376;  // song list area 336 + pattern list area 1040
constexpr size_t kPatterns = 336; // offset of the pattern list
constexpr size_t kRecord = 208;

// The size is two 7-bit bytes, high part first: 0x01, 0x05 is 1 * 128 + 5 = 133. Names are cut at
// eight characters, and shorter ones keep the zeros already in the file.
void PutEntry(Bytes& file, size_t offset, const std::string& name, uint8_t sizeHigh, uint8_t sizeLow) {
    for (size_t i = 0; i < name.size() && i < 8; ++i) file[offset + i] = static_cast<uint8_t>(name[i]);
    file[offset + 8] = sizeHigh;
    file[offset + 9] = sizeLow;
}

// A 158-byte song (11) or pattern (12) block in a zero-padded 208-byte record.
void AddBlock(Bytes& file, uint8_t addressHigh, uint8_t number, uint8_t device = 0x00) {
    Bytes r(kRecord, 0);
    // The number counts from 0, so song 20 is passed as 19.
    const uint8_t head[9] = {0xF0, 0x43, device, 0x5F, 0x01, 0x13, addressHigh, number, 0x00};
    std::copy(head, head + 9, r.begin());
    r[157] = 0xF7;
    file.insert(file.end(), r.begin(), r.end());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace

TEST(NovoxBlkInfo, PrintsTheListsFreeMemoryRecordsAndTheBlocksOfEachItem) {
    TempDir dir;
    Bytes file(kHeader, 0);
    PutEntry(file, 16 * 0, "Opener", 0x00, 0x02);           // song01, 0.2 %
    PutEntry(file, 16 * 19, "LASTSONG", 0x01, 0x05);        // song20, 133 = 13.3 %
    PutEntry(file, kPatterns + 16 * 63, "Groove", 0x00, 0x01); // ptrn64, 0.1 %
    // Song 1's two blocks are kept apart by other items' blocks, so its count must be gathered
    // over the whole file.
    AddBlock(file, 0x11, 0);
    AddBlock(file, 0x11, 19);
    AddBlock(file, 0x12, 63);
    AddBlock(file, 0x11, 0);
    AddBlock(file, 0x11, 5, 0x01); // device 1: a record, but no song's block
    const std::string path = dir.File("backup.blk");
    WriteBytes(path, file);

    auto r = RunProgram("novox", {"blk-info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = Lines(r.out);
    // 20 songs and 64 patterns are listed even when empty; then come three summary lines and one
    // line for each of the three items that have blocks.
    ASSERT_EQ(lines.size(), 20u + 64u + 3u + 3u) << r.out;
    EXPECT_EQ(lines[0], "song01    Opener    0.2%");
    EXPECT_EQ(lines[1], "song02              0.0%");
    EXPECT_EQ(lines[19], "song20  LASTSONG   13.3%");
    EXPECT_EQ(lines[20], "ptrn01              0.0%");
    EXPECT_EQ(lines[83], "ptrn64    Groove    0.1%");
    EXPECT_EQ(lines[84], "free 86.4%"); // 1000 - 2 - 133 - 1
    EXPECT_EQ(lines[85], "records 5");
    // Byte 156 stays 0, so the sum over bytes 4 to 156 is no multiple of 128: the first block
    // gives 1 + 19 + 17 + 0 = 37. The block of device 1 is counted here too.
    EXPECT_EQ(lines[86], "bad checksums 5"); // the blocks here carry no checksum
    EXPECT_EQ(lines[87], "song 01 blocks 2");
    EXPECT_EQ(lines[88], "song 20 blocks 1");
    EXPECT_EQ(lines[89], "pattern 64 blocks 1");
}

TEST(NovoxBlkInfo, FreeMemoryStopsAtZeroAndAShortLastRecordStillCounts) {
    TempDir dir;
    Bytes file(kHeader, 0);
    // 7 * 128 + 104 = 1000 is the whole memory in tenths of a percent; the 16 of the next entry
    // would take the free amount below zero.
    PutEntry(file, 0, "Huge", 0x07, 0x68);      // 1000
    PutEntry(file, 16, "More", 0x00, 0x10);     // 16
    file.insert(file.end(), {0xF0, 0x43, 0x00}); // a piece of 3 bytes
    const std::string path = dir.File("full.blk");
    WriteBytes(path, file);

    auto r = RunProgram("novox", {"blk-info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    // 84 list lines and three summary lines; no item has a block, so no block lines follow.
    ASSERT_EQ(lines.size(), 87u) << r.out;
    EXPECT_EQ(lines[0], "song01      Huge  100.0%");
    EXPECT_EQ(lines[84], "free 0.0%");
    EXPECT_EQ(lines[85], "records 1");
    EXPECT_EQ(lines[86], "bad checksums 0"); // 3 bytes are no block
}

TEST(NovoxBlkInfo, FilesThatAreNotBulkFilesGiveTheirMessageAndStatus2) {
    TempDir dir;
    Bytes notOurs(kHeader, 0);
    // The block is complete, but its address byte 0x21 is neither a song's 0x11 nor a pattern's
    // 0x12.
    AddBlock(notOurs, 0x21, 0);
    Bytes headerOnly(kHeader, 0);
    struct Case {
        std::string name;
        const Bytes* bytes; // nullptr: the file does not exist
        std::string message;
    };
    const Case cases[] = {
        {"missing.blk", nullptr, "Can't open the file.\nnovox: PATH: No such file or directory\n"},
        {"header-only.blk", &headerOnly, "An error found in the bulk file.\n"},
        {"other.blk", &notOurs, "This bulk file is not for NovoX.\n"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File(c.name);
        if (c.bytes) WriteBytes(path, *c.bytes);
        auto r = RunProgram("novox", {"blk-info", path});
        EXPECT_EQ(r.status, 2) << c.name;
        std::string message = c.message;
        // The temporary path is known only at run time, so it replaces the placeholder in the one
        // message that names the file.
        if (const auto at = message.find("PATH"); at != std::string::npos) message.replace(at, 4, path);
        EXPECT_EQ(r.err, message) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

TEST(NovoxBlkInfo, TakesExactlyOneFile) {
    // No file and two files are both usage errors, whereas asking for help succeeds and prints to
    // the standard output.
    EXPECT_EQ(RunProgram("novox", {"blk-info"}).status, 2);
    EXPECT_EQ(RunProgram("novox", {"blk-info", "a.blk", "b.blk"}).status, 2);
    auto help = RunProgram("novox", {"blk-info", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: novox blk-info FILE.blk"), std::string::npos);
}
