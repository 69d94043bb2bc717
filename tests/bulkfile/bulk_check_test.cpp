// The check a bulk file passes before anything of it is sent, on small files
// built here byte by byte: which records may go to the sequencer, what the
// file as a whole must be, what one song or pattern of it needs, and the
// message a send is refused with.

#include "bulkfile/bulk_check.h"

#include "platform/messagebox.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using testsupport::TempDir;
using testsupport::WriteBytes;
using song::BlockChecksum;
using song::BulkBlock;
using bulkfile::BulkFileCheck;
using bulkfile::BulkFileProblem;
using bulkfile::BulkFileVerdict;
using bulkfile::BulkItem;
using bulkfile::BulkRecord;
using bulkfile::CheckBulkFile;
using bulkfile::CheckBulkFileForSend;
using bulkfile::IsOtherMakersRecord;
using bulkfile::kBulkHeaderSize;
using bulkfile::kBulkRecordSize;
using bulkfile::kListEntrySize;
using bulkfile::kMaxBulkFileRecords;
using bulkfile::kSongListAreaSize;

namespace {

using Bytes = std::vector<uint8_t>;

// A bulk file under construction: list sizes, then 208-byte records.
struct Backup {
    Bytes bytes = Bytes(kBulkHeaderSize, 0);

    // List entry `number` (1-based): the size in blocks as two 7-bit bytes
    // at bytes 8-9.
    Backup& Listed(bool isPattern, int number, int blocks) {
        const size_t at = (isPattern ? kSongListAreaSize : 0) + kListEntrySize * static_cast<size_t>(number - 1);
        bytes[at + 8] = static_cast<uint8_t>(blocks >> 7);
        bytes[at + 9] = static_cast<uint8_t>(blocks & 0x7F);
        return *this;
    }
    // One record: the message, zero padding to 208 bytes.
    Backup& Record(const Bytes& message) {
        Bytes r(kBulkRecordSize, 0);
        std::copy(message.begin(), message.end(), r.begin());
        bytes.insert(bytes.end(), r.begin(), r.end());
        return *this;
    }
    // A whole block of song or pattern `number` (1-based), checksum right:
    //   F0 43 00 5F | 01 13 = 147 data bytes | 11 song / 12 pattern, number,
    //   address low 00 | data 9-155 | checksum 156 | F7 157
    Backup& Block(bool isPattern, int number, uint8_t fill = 0x15) { return Record(BlockBytes(isPattern, number, fill)); }
    static Bytes BlockBytes(bool isPattern, int number, uint8_t fill = 0x15) {
        Bytes b(BulkBlock::kSize, 0);
        const uint8_t head[9] = {0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, static_cast<uint8_t>(isPattern ? 0x12 : 0x11),
                                 static_cast<uint8_t>(number - 1), 0x00};
        std::memcpy(b.data(), head, sizeof head);
        for (size_t i = 9; i < 156; ++i) b[i] = static_cast<uint8_t>((fill + i) & 0x7F);
        b[156] = BlockChecksum(b.data(), 4, 155);
        b[157] = 0xF7;
        return b;
    }
    // Byte `offset` of record `record` (1-based).
    uint8_t& At(int record, size_t offset) {
        return bytes[kBulkHeaderSize + kBulkRecordSize * static_cast<size_t>(record - 1) + offset];
    }
};

// Song 1 of two blocks, pattern 64 of one, and another maker's message
// between them, as a backup on a busy cable holds it.
Backup Sound() {
    return Backup()
        .Listed(false, 1, 2)
        .Listed(true, 64, 1)
        .Block(false, 1)
        .Record({0xF0, 0x7D, 0x10, 0x01, 0x02, 0x03, 0xF7}) // another maker: kept, never sent
        .Block(false, 1, 0x33)
        .Block(true, 64);
}

std::vector<std::string> Lines(const std::vector<BulkFileProblem>& problems) {
    std::vector<std::string> lines;
    for (const BulkFileProblem& p : problems) lines.push_back(p.Text());
    return lines;
}

class BulkCheck : public ::testing::Test {
protected:
    BulkFileCheck Check(const Bytes& bytes, std::vector<BulkRecord>* records = nullptr) {
        const std::string path = dir.File("check.blk");
        WriteBytes(path, bytes);
        return CheckBulkFile(path, records);
    }
    TempDir dir;
};

} // namespace

TEST_F(BulkCheck, ASoundBackupMayBeSentWholeAndKeepsItsRecordsInFileOrder) {
    std::vector<BulkRecord> records;
    const BulkFileCheck check = Check(Sound().bytes, &records);
    EXPECT_EQ(check.verdict, BulkFileVerdict::Checked);
    EXPECT_TRUE(check.problems.empty()) << testing::PrintToString(Lines(check.problems));
    EXPECT_EQ(check.Refusal(nullptr), nullptr);
    EXPECT_EQ(check.records, 4);
    EXPECT_EQ(check.songBlocks[0], 2);
    EXPECT_EQ(check.patternBlocks[63], 1);
    EXPECT_EQ(check.listedBlocks, 3);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_TRUE(IsOtherMakersRecord(records[1]));
    EXPECT_FALSE(IsOtherMakersRecord(records[0]));
    EXPECT_EQ(records[2][9], Backup::BlockBytes(false, 1, 0x33)[9]);
}

TEST_F(BulkCheck, EveryRecordThatCouldHarmTheSequencerIsNamed) {
    struct Case {
        const char* what;
        Backup backup;
        std::vector<std::string> problems;
    };
    Backup flipped = Sound();
    flipped.At(3, 100) ^= 0x01; // song 01's second block: a data byte
    Backup highBit = Sound();
    highBit.At(3, 100) ^= 0x80; // the same byte with bit 7 set: the 7-bit checksum still adds up
    Backup noEnd = Sound();
    noEnd.At(4, 157) = 0x00; // pattern 64's block lost its F7
    Backup bulkModeOff = Sound();
    bulkModeOff.Record({0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7}); // a parameter change: bulk mode off
    Backup universal = Sound();
    universal.Record({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}); // a universal message (General MIDI on)
    Backup zeros = Sound();
    zeros.Record({});
    Backup strayStatus = Sound();
    strayStatus.At(1, 170) = 0x90; // a note-on status byte behind song 01's F7
    Backup leftovers = Sound();
    leftovers.At(1, 170) = 0x35; // the tail of an earlier, longer message: data bytes and its F7
    leftovers.At(1, 171) = 0xF7;
    Backup otherMap = Sound();
    Bytes at21 = Backup::BlockBytes(false, 1);
    at21[6] = 0x21; // address high 21: another instrument's memory map
    at21[156] = BlockChecksum(at21.data(), 4, 155);
    otherMap.Record(at21);
    Backup song21 = Sound();
    Bytes number20 = Backup::BlockBytes(false, 1);
    number20[7] = 20; // song 21 does not exist
    number20[156] = BlockChecksum(number20.data(), 4, 155);
    song21.Record(number20);
    Backup cut = Sound();
    cut.bytes.resize(cut.bytes.size() - 100); // pattern 64's block cut at byte 108
    Backup tooLong = Sound();
    tooLong.Record({0xF0, 0x43, 0x00, 0x5F, 0x02, 0x00, 0x10, 0x00, 0x00}); // 256 data bytes: more than a record holds
    Backup lostBlock = Sound();
    lostBlock.Listed(false, 1, 3);
    Backup overMemory = Sound();
    overMemory.Listed(false, 2, 998); // 2 + 998 + 1 = 1001 blocks

    const Case cases[] = {
        {"a changed data byte", flipped, {"bad checksum: record 3 (song 01)"}},
        {"a data byte with bit 7 set", highBit, {"bad checksum: record 3 (song 01)"}},
        {"a block without its F7", noEnd, {"bad checksum: record 4 (pattern 64)"}},
        {"bulk mode off", bulkModeOff, {"not a NovoX block: record 5"}},
        {"a universal message", universal, {"not a NovoX block: record 5"}},
        {"a record of zeros", zeros, {"not a NovoX block: record 5"}},
        {"a status byte in the padding", strayStatus, {"stray bytes: record 1 (song 01) has a status byte after its end"}},
        {"data bytes and an F7 in the padding", leftovers, {}},
        {"a later block of another memory map", otherMap, {"not a NovoX block: record 5"}},
        {"a block of song 21", song21, {"not a NovoX block: record 5"}},
        {"a file cut inside its last record", cut,
         {"truncated: the last record has 108 of 208 bytes", "bad checksum: record 4 (pattern 64)"}},
        {"a dump longer than a record", tooLong, {"too long: record 5 (other block) was cut to 208 bytes"}},
        {"a song with fewer blocks than its list size", lostBlock, {"song 01: the list says 3 blocks, the file holds 2"}},
        {"lists larger than the memory", overMemory,
         {"song 02: the list says 998 blocks, the file holds 0",
          "too large: the songs and patterns take 1001 blocks, the memory holds 1000"}},
    };
    for (const Case& c : cases) {
        const BulkFileCheck check = Check(c.backup.bytes);
        EXPECT_EQ(check.verdict, BulkFileVerdict::Checked) << c.what;
        EXPECT_EQ(Lines(check.problems), c.problems) << c.what;
        EXPECT_EQ(check.Refusal(nullptr) == nullptr, c.problems.empty()) << c.what;
        if (!c.problems.empty()) {
            EXPECT_STREQ(check.Refusal(nullptr), "An error found in the bulk file.") << c.what;
        }
    }
}

TEST_F(BulkCheck, MoreRecordsThanABackupHoldsAreRefusedWithoutListingEachOne) {
    Backup many = Sound();
    for (long i = 0; i < kMaxBulkFileRecords; ++i) many.Record({});
    std::vector<BulkRecord> records;
    const BulkFileCheck check = Check(many.bytes, &records);
    EXPECT_EQ(check.records, kMaxBulkFileRecords + 4);
    EXPECT_EQ(records.size(), static_cast<size_t>(kMaxBulkFileRecords));
    // The zero records up to the 2048th, then the count.
    ASSERT_EQ(check.problems.size(), static_cast<size_t>(kMaxBulkFileRecords - 4 + 1));
    EXPECT_EQ(check.problems.back().Text(), "too many records: 2052, a backup holds at most 2048");
}

TEST_F(BulkCheck, AFileThatIsNoBulkFileOfThisSequencerIsRefusedWithItsOwnMessage) {
    struct Case {
        const char* what;
        Bytes bytes; // empty: the file does not exist
        BulkFileVerdict verdict;
        const char* message;
        const char* reason;
    };
    Backup otherFirst;
    Bytes at21 = Backup::BlockBytes(false, 1);
    at21[6] = 0x21;
    otherFirst.Record(at21).Block(false, 1);
    // A MIDI file: "MThd", 6, format 0, one track, 480 ticks; then a track.
    Bytes midi = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0x10, 0x00};
    midi.resize(4096 + 22, 0x40);
    const Case cases[] = {
        {"a missing file", {}, BulkFileVerdict::CantOpen, "Can't open the file.", "it cannot be read"},
        {"3 KB of zeros", Bytes(3072, 0), BulkFileVerdict::NotForNovoX, "This bulk file is not for NovoX.",
         "it holds no NovoX block"},
        {"a MIDI file", midi, BulkFileVerdict::NotForNovoX, "This bulk file is not for NovoX.", "it holds no NovoX block"},
        {"a short file", Bytes(100, 0), BulkFileVerdict::NotABulkFile, "An error found in the bulk file.",
         "it is shorter than a bulk file's header"},
        {"a header alone", Bytes(kBulkHeaderSize, 0), BulkFileVerdict::NotABulkFile, "An error found in the bulk file.",
         "it holds no record after its header"},
        {"another instrument's block first", otherFirst.bytes, BulkFileVerdict::NotForNovoX,
         "This bulk file is not for NovoX.", "its first block is another instrument's"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("file.blk");
        std::filesystem::remove(path);
        if (!c.bytes.empty()) WriteBytes(path, c.bytes);
        const BulkFileCheck check = CheckBulkFile(path);
        EXPECT_EQ(check.verdict, c.verdict) << c.what;
        const BulkItem song1{false, 0};
        EXPECT_STREQ(check.Refusal(nullptr), c.message) << c.what;
        EXPECT_STREQ(check.Refusal(&song1), c.message) << c.what;
        EXPECT_EQ(check.VerdictReason(), c.reason) << c.what;
    }
}

TEST_F(BulkCheck, OneItemNeedsTheFilesFramingAndItsOwnBlocksOnly) {
    Backup damagedSong1 = Sound();
    damagedSong1.At(3, 100) ^= 0x01;
    Backup cut = Sound();
    cut.Block(false, 20).Listed(false, 20, 1);
    cut.bytes.resize(cut.bytes.size() - 10);
    Backup stray = Sound();
    stray.Record({0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7});
    Backup overMemory = Sound();
    overMemory.Listed(false, 2, 998);
    const BulkItem song1{false, 0}, song2{false, 1}, pattern64{true, 63};
    struct Case {
        const char* what;
        Backup backup;
        bool song1, song2, pattern64; // may be sent on its own
    } cases[] = {
        {"song 01 damaged", damagedSong1, false, true, true},
        {"the file cut in song 20's record", cut, false, false, false},
        {"a record that is no block", stray, false, false, false},
        {"song 02's list size without blocks, over the memory", overMemory, true, false, true},
    };
    for (const Case& c : cases) {
        const BulkFileCheck check = Check(c.backup.bytes);
        EXPECT_NE(check.Refusal(nullptr), nullptr) << c.what;
        EXPECT_EQ(check.Refusal(&song1) == nullptr, c.song1) << c.what;
        EXPECT_EQ(check.Refusal(&song2) == nullptr, c.song2) << c.what;
        EXPECT_EQ(check.Refusal(&pattern64) == nullptr, c.pattern64) << c.what;
    }
}

TEST_F(BulkCheck, TheCheckForASendShowsItsRefusalOwnedByTheCaller) {
    platform::ScopedMessageRecorder messages;
    const int owner = 0;
    Backup damaged = Sound();
    damaged.At(1, 20) ^= 0x04;
    const std::string sound = dir.File("sound.blk"), bad = dir.File("bad.blk");
    WriteBytes(sound, Sound().bytes);
    WriteBytes(bad, damaged.bytes);
    const BulkItem pattern64{true, 63};
    EXPECT_TRUE(platform::Tell(&owner, CheckBulkFileForSend(sound, nullptr)));
    EXPECT_TRUE(platform::Tell(&owner, CheckBulkFileForSend(bad, &pattern64)));
    EXPECT_TRUE(messages.recorder.calls.empty());
    EXPECT_FALSE(platform::Tell(&owner, CheckBulkFileForSend(bad, nullptr)));
    ASSERT_EQ(messages.recorder.Texts(), std::vector<std::string>{"An error found in the bulk file."});
    EXPECT_EQ(messages.recorder.calls[0].owner, &owner);
    EXPECT_EQ(messages.recorder.calls[0].caption, "");
}
