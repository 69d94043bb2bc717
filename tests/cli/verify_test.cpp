// novox verify and the checksum count of novox blk-info, on small bulk
// files built here byte by byte.

#include "bulk_builder.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

using clitest::Backup;
using clitest::Bytes;
using clitest::kHeader;
using clitest::kPatterns;
using clitest::kRecord;

// Records are numbered from 1 in the order they are added, the foreign message included: 1 and 3
// are song 01, 2 is foreign, 4 is pattern 64 and 5 is song 20. The list sizes (2, 1 and 1) agree
// with the blocks, so a test can damage one thing and expect only that in the report.
Backup Sound() {
    return Backup()
        .Listed(false, 1, "Opener", 2)
        .Listed(false, 20, "Closer", 1)
        .Listed(true, 64, "Groove", 1)
        .Block(false, 1)
        .Foreign()
        .Block(false, 1, 0x33)
        .Block(true, 64)
        .Block(false, 20);
}

} // namespace

TEST(NovoxVerify, ASoundBackupIsOkWithStatus0) {
    TempDir dir;
    const std::string path = dir.File("sound.blk");
    WriteBytes(path, Sound().bytes);
    auto r = RunProgram("novox", {"verify", path});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, path + ": ok\n");
    EXPECT_EQ(r.err, "");
}

TEST(NovoxVerify, EachDamageIsNamedAndGivesStatus1) {
    // problems has to equal the number of lines in report, because the summary line is built from
    // it.
    struct Case {
        const char* what;
        Backup backup;
        std::string report; // every line before the summary
        int problems;
    };
    Backup badChecksum = Sound();
    // The XOR changes the byte whatever value it had; a fixed value could happen to be the one
    // already there.
    badChecksum.At(3, 156) ^= 0x01; // song 01's second block
    Backup noEnd = Sound();
    // The checksum at byte 156 is left alone, yet a missing F7 is expected under the same words as
    // a wrong checksum.
    noEnd.At(4, 157) = 0x00; // pattern 64's block lost its F7
    Backup truncated = Sound();
    // Of the last 208 bytes 108 stay, so the checksum at byte 156 is gone too. That is why one cut
    // is expected to give two lines and a count of 2.
    truncated.bytes.erase(truncated.bytes.end() - 100, truncated.bytes.end()); // song 20's block cut at byte 108
    Backup lostBlock = Sound();
    lostBlock.Listed(false, 1, "Opener", 3);
    Backup unlisted = Sound();
    // The pattern is changed first, but the report is expected to name song 05 before pattern 64:
    // songs come before patterns, whatever the order of these calls.
    unlisted.Listed(true, 64, "Groove", 0).Listed(false, 5, "Ghost", 4);
    const Case cases[] = {
        {"a changed data byte", badChecksum, "bad checksum: record 3 (song 01)\n", 1},
        {"a block without its F7", noEnd, "bad checksum: record 4 (pattern 64)\n", 1},
        {"a file cut inside its last record", truncated,
         "truncated: the last record has 108 of 208 bytes\nbad checksum: record 5 (song 20)\n", 2},
        {"a song with fewer blocks than its list size", lostBlock, "song 01: the list says 3 blocks, the file holds 2\n", 1},
        {"list sizes without blocks, blocks without a list size", unlisted,
         "song 05: the list says 4 blocks, the file holds 0\npattern 64: the list says 0 blocks, the file holds 1\n", 2},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File("damaged.blk");
        WriteBytes(path, c.backup.bytes);
        auto r = RunProgram("novox", {"verify", path});
        EXPECT_EQ(r.status, 1) << c.what;
        // The whole output is compared, so an extra line for an undamaged record fails the case as
        // well.
        EXPECT_EQ(r.out, c.report + path + ": " + std::to_string(c.problems) + " problem(s)\n") << c.what;
        EXPECT_EQ(r.err, "") << c.what;
    }
}

TEST(NovoxVerify, FilesThatCannotBeSentAtAllGiveTheirMessageAndStatus2) {
    TempDir dir;
    Backup other = Sound();
    other.At(1, 6) = 0x21; // the first block is another sequencer's
    const std::string headerOnly = dir.File("header-only.blk");
    WriteBytes(headerOnly, Bytes(kHeader, 0));
    const std::string foreign = dir.File("other.blk");
    WriteBytes(foreign, other.bytes);
    // Status 2 means that there was nothing to check, against status 1 for a file that was checked
    // and found damaged. Here the text goes to the error output and the normal output stays empty.
    const std::pair<std::string, std::string> cases[] = {
        {dir.File("missing.blk"), "Can't open the file.\nnovox: " + dir.File("missing.blk") + ": No such file or directory\n"},
        {headerOnly, "An error found in the bulk file.\n"},
        {foreign, "This bulk file is not for NovoX.\n"},
    };
    for (const auto& [path, message] : cases) {
        auto r = RunProgram("novox", {"verify", path});
        EXPECT_EQ(r.status, 2) << path;
        EXPECT_EQ(r.err, message) << path;
        EXPECT_EQ(r.out, "") << path;
    }
    EXPECT_EQ(RunProgram("novox", {"verify"}).status, 2);
    EXPECT_EQ(RunProgram("novox", {"verify", "a.blk", "b.blk"}).status, 2);
}

TEST(NovoxBlkInfo, CountsBlocksWithBadChecksumsWithoutRefusingTheFile) {
    TempDir dir;
    Backup damaged = Sound();
    damaged.At(1, 100) ^= 0x10;     // song 01, first block: a data byte
    damaged.At(5, 156) ^= 0x01;     // song 20: the checksum itself
    damaged.At(2, 3) = 0x00;        // the foreign message is no block and stays unchecked
    const std::pair<Bytes, std::string> cases[] = {
        {Sound().bytes, "bad checksums 0"},
        {damaged.bytes, "bad checksums 2"},
    };
    for (const auto& [bytes, line] : cases) {
        const std::string path = dir.File("info.blk");
        WriteBytes(path, bytes);
        auto r = RunProgram("novox", {"blk-info", path});
        EXPECT_EQ(r.status, 0) << line;
        // Searched as one run of lines, so their order counts too. The foreign message is one of
        // the 5 records but belongs to none of the 2 + 1 + 1 = 4 blocks.
        EXPECT_NE(r.out.find("\nrecords 5\n" + line + "\nsong 01 blocks 2\nsong 20 blocks 1\npattern 64 blocks 1\n"),
                  std::string::npos)
            << r.out;
    }
}
