/*
 * Builds bulk files byte by byte, runs the reading, checking, listing, renumbering and writing
 * code over them, and compares the results with bytes worked out here. The layout behind the tests
 * is a 1376-byte header, two list areas back to back, followed by 208-byte records, the last of
 * which may be short. Entry, Header, BlockRecord and Concat make the input, and the fixture puts
 * it in a temporary folder. The operations return an outcome carrying a text, and that text
 * reaches the message recorder when a test passes the outcome to platform::Tell. Writing has a
 * fixed order: Create, song list, pattern list, records, Commit; the target path stays as it was
 * until the commit.
 */
#include "bulkfile/bulk_file.h"

#include "platform/messagebox.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;
using song::BlockChecksum;
using bulkfile::BulkFile;
using bulkfile::BulkFileWriter;
using bulkfile::BulkRecord;
using bulkfile::BulkRecordReader;
using bulkfile::FormatListLine;
using bulkfile::FreeMemoryOf;
using bulkfile::ListEntry;
using bulkfile::LoadBulkFile;
using bulkfile::PatternEntry;
using bulkfile::PatternListArea;
using bulkfile::ReadBulkFileListsInto;
using bulkfile::ReadItemBlocks;
using bulkfile::RecordBelongsTo;
using bulkfile::RenumberBlock;
using bulkfile::SongEntry;
using bulkfile::SongListArea;
using bulkfile::ValidateBulkFile;
using bulkfile::WriteBulkFile;
using bulkfile::kBulkHeaderSize;
using bulkfile::kBulkRecordSize;
using bulkfile::kPatternListAreaSize;
using bulkfile::kSongListAreaSize;

namespace {

using Bytes = std::vector<uint8_t>;

// A 16-byte list entry: name (up to 8 characters), size high, size low, six
// further bytes.
Bytes Entry(const std::string& name, uint8_t sizeHigh, uint8_t sizeLow) {
    Bytes e(16, 0);
    // A name of eight characters fills bytes 0 to 7 with no zero after it, so byte 8, the size,
    // follows directly. Shorter names keep the zeros from the line above as padding.
    std::memcpy(e.data(), name.data(), std::min<size_t>(name.size(), 8));
    e[8] = sizeHigh;
    e[9] = sizeLow;
    e[10] = 0x55; // kept, never read
    return e;
}

// The 1376-byte header: song list area (336) then pattern list area (1040).
struct Header {
    Bytes bytes = Bytes(kBulkHeaderSize, 0);
    // Entries are numbered from zero: song 19 lands at bytes 304 to 319, and pattern 63 at 336 +
    // 1008 = 1344 to 1359. Nothing checks the number, so a song number of 21 or more would write
    // into the pattern list. Both setters return the header so that calls can be chained.
    Header& Song(int s, const Bytes& entry) {
        std::copy(entry.begin(), entry.end(), bytes.begin() + 16 * s);
        return *this;
    }
    Header& Pattern(int p, const Bytes& entry) {
        std::copy(entry.begin(), entry.end(), bytes.begin() + kSongListAreaSize + 16 * p);
        return *this;
    }
};

// A 158-byte song (0x11) or pattern (0x12) block with a valid checksum,
// padded with zeros to a 208-byte record.
Bytes BlockRecord(uint8_t addressHigh, uint8_t number, uint8_t addressLow, uint8_t fill, uint8_t device = 0x00) {
    Bytes r(kBulkRecordSize, 0);
    // Bytes 4 and 5 hold the data count as two seven-bit halves: 0x01 * 128 + 0x13 = 147, which is
    // the number of bytes from 9 to 155. Byte 6 tells songs from patterns and byte 7 holds the
    // item number; the tests below overwrite single bytes of this head to make near misses.
    const uint8_t head[9] = {0xF0, 0x43, device, 0x5F, 0x01, 0x13, addressHigh, number, addressLow};
    std::memcpy(r.data(), head, 9);
    // The mask keeps data bytes below 0x80, since in MIDI a set top bit marks a status byte.
    // Different fill values give blocks of the same song different contents, which lets a test
    // check their order.
    for (size_t i = 9; i < 156; ++i) r[i] = static_cast<uint8_t>((fill + i) & 0x7F);
    // Has to come after the head and data are in place. The checksum covers bytes 4 to 155 and
    // makes the sum of bytes 4 to 156 a multiple of 128, so a test that patches a byte in that
    // range afterwards leaves the block with a checksum that no longer fits, unless it adjusts
    // byte 156 too.
    r[156] = BlockChecksum(r.data(), 4, 155);
    r[157] = 0xF7;
    return r;
}

Bytes SongRecord(uint8_t song, uint8_t fill = 0x10) { return BlockRecord(0x11, song, 0x00, fill); }
Bytes PatternRecord(uint8_t pattern, uint8_t fill = 0x20) { return BlockRecord(0x12, pattern, 0x00, fill); }

// A message that is not a bulk dump: the universal identity reply.
Bytes IdentityRecord() {
    Bytes r(kBulkRecordSize, 0);
    const uint8_t reply[] = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x04, 0x34, 0x01, 0x02, 0x03, 0x04, 0xF7};
    std::memcpy(r.data(), reply, sizeof reply);
    return r;
}

// Joins the parts without any padding. Records are found by position alone, so each part after the
// header must be a full 208 bytes, except the last, or the records behind it would be read out of
// step.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// GoogleTest builds a new fixture for each test, so files and recorded messages do not carry over
// from one test to the next. Within a test they do, which is why the loops clear the recorder
// themselves.
class BulkFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.File(name);
        WriteBytes(path, bytes);
        return path;
    }
    std::vector<std::string> Messages() const { return messages.recorder.Texts(); }

    TempDir dir;
    platform::ScopedMessageRecorder messages;
};

} // namespace

// --- list entries --------------------------------------------------------------

TEST(ListEntrySize, TwoSevenBitBytesHighFirstWithTheHighBitsIgnored) {
    struct Case {
        uint8_t high, low;
        int size;
    };
    // The size is (high & 0x7F) * 128 + (low & 0x7F). For example 0x07, 0x68 gives 7 * 128 + 104 =
    // 1000, and 0x81, 0x80 loses both top bits and becomes 1 * 128 + 0 = 128.
    const Case cases[] = {{0x07, 0x68, 1000}, {0x00, 0x7F, 127}, {0x01, 0x00, 128}, {0x81, 0x80, 128}, {0x00, 0x00, 0}};
    for (const auto& c : cases) EXPECT_EQ(ListEntry::SizeOf(Entry("x", c.high, c.low).data()), c.size);
}

TEST(ListLine, ShowsNumberRightAlignedNameAndSizeAsAPercentWithOneDecimal) {
    struct Case {
        Bytes entry;
        int number;
        bool pattern;
        const char* line;
    };
    // The size counts tenths of a percent, so 123 shows as 12.3% and 1000 as 100.0%. The name is
    // right-aligned in eight columns and the figure in five, which keeps every line here 24
    // characters long, even with an empty name or a full memory. The number is printed as passed
    // in, padded to two digits.
    const Case cases[] = {
        {Entry("ABC", 0x00, 123), 1, false, "song01       ABC   12.3%"},
        {Entry("", 0x00, 5), 20, false, "song20              0.5%"},
        {Entry("EIGHTCHR", 0x07, 0x68), 3, false, "song03  EIGHTCHR  100.0%"},
        {Entry("Style", 0x00, 0x00), 64, true, "ptrn64     Style    0.0%"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatListLine(c.entry.data(), c.number, c.pattern), c.line);
}

TEST(FreeMemory, IsAThousandLessEverySongAndPatternSizeButNeverNegative) {
    SongListArea deviceSongList{};
    PatternListArea devicePatternList{};
    // Captures by reference, so the second call sees the areas after they have been refilled. The
    // braces on the two areas matter as well: they start at zero, and the first call can expect
    // the full 1000.
    auto FreeMemory = [&] { return FreeMemoryOf(deviceSongList.data(), devicePatternList.data()); };
    EXPECT_EQ(FreeMemory(), 1000);

    Header h;
    // Uses the first and last entry of both lists, so a loop that stops one short would show. The
    // sizes are 128, 32, 5 and 7, which leaves 828.
    h.Song(0, Entry("a", 0x01, 0x00)).Song(19, Entry("b", 0x00, 0x20)).Pattern(0, Entry("c", 0x00, 0x05)).Pattern(63, Entry("d", 0x00, 0x07));
    std::copy(h.bytes.begin(), h.bytes.begin() + kSongListAreaSize, deviceSongList.begin());
    std::copy(h.bytes.begin() + kSongListAreaSize, h.bytes.end(), devicePatternList.begin());
    EXPECT_EQ(FreeMemory(), 1000 - 128 - 32 - 5 - 7);

    // The sizes now add up to 1172, and 1000 - 1172 would be -172, so the result is held at 0.
    // This entry goes into the header bytes and not into the two areas, which is why the next call
    // reads the header directly.
    h.Song(5, Entry("big", 0x07, 0x68)); // 1000 on its own
    EXPECT_EQ(FreeMemoryOf(h.bytes.data(), h.bytes.data() + kSongListAreaSize), 0);
}

// --- validation ------------------------------------------------------------------

TEST_F(BulkFileTest, ValidationChecksTheLengthAndOnlyTheFirstDumpBlock) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
        const char* message; // nullptr: none
    };
    Bytes header = Header().bytes;
    Bytes foreign = SongRecord(0);
    foreign[1] = 0x41; // another manufacturer
    Bytes device1 = SongRecord(0);
    device1[2] = 0x01;
    device1[6] = 0x01; // would be refused if it counted as a block
    Bytes notOurs01 = SongRecord(0), notOurs21 = SongRecord(0);
    notOurs01[6] = 0x01;
    notOurs21[6] = 0x21;
    Bytes listDump = SongRecord(0);
    listDump[6] = 0x15;
    Bytes hugeCount = SongRecord(0);
    hugeCount[4] = hugeCount[5] = 0x7F; // claims 16383 data bytes
    hugeCount[156] ^= 0x2A;             // and a wrong checksum
    // The file must be longer than 1376 bytes, so one extra byte is enough to pass. Records that
    // do not start with F0 43 00 5F are skipped, and the first one that does decides by its byte
    // 6: 0x11 and 0x15 are accepted, 0x01, 0x21 and a missing byte are refused. If no record
    // matches, the file passes. Count, checksum and later blocks play no part.
    const Case cases[] = {
        {"a header without records", header, false, "An error found in the bulk file."},
        {"a truncated header", Bytes(100, 0), false, "An error found in the bulk file."},
        {"an empty file", Bytes{}, false, "An error found in the bulk file."},
        {"a header and one byte", Concat({header, Bytes{0x00}}), true, nullptr},
        {"only identity replies and other makers' messages", Concat({header, IdentityRecord(), foreign}), true, nullptr},
        {"a song block", Concat({header, SongRecord(0)}), true, nullptr},
        {"a list dump, address high 15", Concat({header, listDump}), true, nullptr},
        {"a block with a huge count and a wrong checksum", Concat({header, hugeCount}), true, nullptr},
        {"a first block with address high 01", Concat({header, IdentityRecord(), notOurs01, SongRecord(1)}), false,
         "This bulk file is not for NovoX."},
        {"a first block with address high 21", Concat({header, notOurs21}), false, "This bulk file is not for NovoX."},
        {"a later block with address high 21", Concat({header, SongRecord(0), notOurs21}), true, nullptr},
        {"a device-1 block is not a block", Concat({header, device1, SongRecord(0)}), true, nullptr},
        {"a first block cut short before byte 6", Concat({header, Bytes{0xF0, 0x43, 0x00, 0x5F, 0x01}}), false,
         "This bulk file is not for NovoX."}, // the missing bytes read as zero
    };
    for (const auto& c : cases) {
        // The recorder is shared by all rounds, so a message left from the previous case would
        // spoil the count of one below.
        messages.recorder.calls.clear();
        const std::string path = Write("v.blk", c.bytes);
        EXPECT_EQ(platform::Tell(nullptr, ValidateBulkFile(path)).Succeeded(), c.ok) << c.what;
        if (c.message) {
            // An assertion that ends the test, because the next lines index the first message and
            // must not run on an empty list.
            ASSERT_EQ(Messages().size(), 1u) << c.what;
            EXPECT_EQ(Messages()[0], c.message) << c.what;
            EXPECT_EQ(messages.recorder.calls[0].caption, "") << c.what;
        } else {
            EXPECT_TRUE(Messages().empty()) << c.what;
        }
    }
}

TEST_F(BulkFileTest, AFileThatCannotBeOpenedIsReportedByBothChecks) {
    const int owner = 0;
    // The second path is the temporary folder itself: it exists but cannot be read as a file, and
    // has to give the same message as a missing one.
    for (const std::string& path : {dir.File("missing.blk"), dir.path().string()}) {
        messages.recorder.calls.clear();
        EXPECT_FALSE(platform::Tell(&owner, ValidateBulkFile(path))) << path;
        SongListArea songs{};
        PatternListArea patterns{};
        EXPECT_FALSE(platform::Tell(&owner, ReadBulkFileListsInto(path, songs, patterns))) << path;
        ASSERT_EQ(Messages(), (std::vector<std::string>{"Can't open the file.", "Can't open the file."})) << path;
        // The owner is an arbitrary address that is only compared, to show that Tell hands it on
        // to the message unchanged.
        EXPECT_EQ(messages.recorder.calls[0].owner, &owner);
    }
}

TEST_F(BulkFileTest, NoBulkFileOperationShowsItsRefusalItsOutcomeCarriesTheText) {
    const std::string missing = dir.File("missing.blk");
    const std::string headerOnly = Write("header.blk", Header().bytes);
    SongListArea songs{};
    PatternListArea patterns{};
    // All four operations run while this table is being filled, and none of their outcomes goes
    // through Tell. The recorder must therefore still be empty afterwards.
    const struct {
        const char* what;
        platform::Outcome outcome;
        const char* message;
    } cases[] = {
        {"validating a file that is not there", ValidateBulkFile(missing), "Can't open the file."},
        {"validating a file of just the header", ValidateBulkFile(headerOnly), "An error found in the bulk file."},
        {"reading the lists of a file that is not there", ReadBulkFileListsInto(missing, songs, patterns),
         "Can't open the file."},
        {"writing into a folder that is not there", WriteBulkFile(dir.File("no/such.blk"), BulkFile{}),
         "Can't open the file."},
    };
    // Calling front() on an empty list would be undefined, but GoogleTest evaluates the streamed
    // text only when the expectation fails, and then there is at least one message.
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    for (const auto& c : cases) {
        EXPECT_FALSE(c.outcome.Succeeded()) << c.what;
        EXPECT_EQ(c.outcome.Message(), c.message) << c.what;
    }
}

// --- reading the lists -------------------------------------------------------

TEST_F(BulkFileTest, ReadingTheListsFillsTheFileListsAndAFailureKeepsThePreviousOnes) {
    Header h;
    h.Song(2, Entry("Song3", 0x00, 0x03)).Pattern(63, Entry("Ptrn64", 0x00, 0x02));
    // The song record is needed because reading the lists refuses a file that is just a header, as
    // the bad file further down shows.
    const std::string good = Write("good.blk", Concat({h.bytes, SongRecord(2)}));
    SongListArea fileSongList{};
    PatternListArea filePatternList{};
    ASSERT_TRUE(platform::Tell(nullptr, ReadBulkFileListsInto(good, fileSongList, filePatternList)));
    EXPECT_EQ(ListEntry::NameOf(SongEntry(fileSongList.data(), 2)), "Song3");
    EXPECT_EQ(ListEntry::SizeOf(PatternEntry(filePatternList.data(), 63)), 2);
    EXPECT_TRUE(std::equal(fileSongList.begin(), fileSongList.end(), h.bytes.begin()));
    EXPECT_TRUE(std::equal(filePatternList.begin(), filePatternList.end(), h.bytes.begin() + kSongListAreaSize));

    const std::string bad = Write("bad.blk", Header().bytes);
    EXPECT_FALSE(platform::Tell(nullptr, ReadBulkFileListsInto(bad, fileSongList, filePatternList)));
    EXPECT_EQ(Messages(), std::vector<std::string>{"An error found in the bulk file."});
    // The bad file's lists are all zeros, so a read that copied them before checking the file
    // would have wiped this name.
    EXPECT_EQ(ListEntry::NameOf(SongEntry(fileSongList.data(), 2)), "Song3");
}

// --- records -----------------------------------------------------------------

TEST_F(BulkFileTest, AShortFinalPieceIsARecordWhoseMissingBytesAreZeroNotThePreviousRecordsTail) {
    // The first record is full of 0xAA and the same buffer is passed to both reads. If the reader
    // filled in just the 10 bytes of the last piece, bytes 10 to 207 would still hold 0xAA and the
    // comparison would fail. The file is 1376 + 208 + 10 = 1594 bytes long.
    Bytes full(kBulkRecordSize, 0xAA);
    Bytes piece = {0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, 0x11, 0x00, 0x00, 0x12};
    const std::string path = Write("short.blk", Concat({Header().bytes, full, piece}));

    BulkRecordReader reader;
    ASSERT_TRUE(reader.Open(path));
    EXPECT_EQ(reader.Length(), static_cast<int64_t>(kBulkHeaderSize + kBulkRecordSize + piece.size()));
    BulkRecord record;
    ASSERT_TRUE(reader.Next(record));
    EXPECT_EQ(Bytes(record.begin(), record.end()), full);
    // After a read the position is the start of the next record, here 1376 + 208 = 1584.
    EXPECT_EQ(reader.Position(), static_cast<int64_t>(kBulkHeaderSize + kBulkRecordSize));
    ASSERT_TRUE(reader.Next(record));
    Bytes expected = piece;
    expected.resize(kBulkRecordSize, 0);
    EXPECT_EQ(Bytes(record.begin(), record.end()), expected);
    EXPECT_FALSE(reader.Next(record));
}

TEST_F(BulkFileTest, AFileOfJustTheHeaderOrLessHasNoRecords) {
    for (size_t size : {kBulkHeaderSize, size_t{10}}) {
        const std::string path = Write("h.blk", Bytes(size, 0));
        BulkRecordReader reader;
        // Opening does not judge the length: even a 10-byte file opens, and the first Next reports
        // that there is nothing to read. Callers who need a complete header have to check for it
        // themselves.
        ASSERT_TRUE(reader.Open(path));
        BulkRecord record;
        EXPECT_FALSE(reader.Next(record)) << size;
    }
    BulkRecordReader reader;
    EXPECT_FALSE(reader.Open(dir.File("missing.blk")));
}

TEST(ItemSelection, ABlockBelongsToASongOrPatternByItsPrefixAndNumber) {
    struct Case {
        const char* what;
        Bytes record;
        bool pattern;
        int number;
        bool belongs;
    };
    Bytes device1 = SongRecord(2);
    device1[2] = 0x01;
    Bytes otherCount = SongRecord(2);
    otherCount[5] = 0x14;
    Bytes badChecksum = SongRecord(2);
    badChecksum[156] ^= 0x55;
    // The device, count and kind bytes must match as well as the number in byte 7. The checksum is
    // left out on purpose here, so a damaged block is still picked for its song; renumbering then
    // has to keep it recognisably damaged.
    const Case cases[] = {
        {"song 2 block", SongRecord(2), false, 2, true},
        {"song 2 block, asked for song 3", SongRecord(2), false, 3, false},
        {"pattern 2 block, asked for song 2", PatternRecord(2), false, 2, false},
        {"pattern 2 block", PatternRecord(2), true, 2, true},
        {"song 2 block, asked for pattern 2", SongRecord(2), true, 2, false},
        {"device number 1", device1, false, 2, false},
        {"another count", otherCount, false, 2, false},
        {"a wrong checksum is not checked", badChecksum, false, 2, true},
        {"identity reply", IdentityRecord(), false, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordBelongsTo(c.record.data(), c.record.size(), c.pattern, c.number), c.belongs) << c.what;
    const Bytes song2 = SongRecord(2);
    // Seven bytes hold the whole prefix but not byte 7, the number. The copy is a vector of its
    // own, so the length passed in is the only thing that tells the function to stop before
    // reading past the end.
    Bytes shortRecord(song2.begin(), song2.begin() + 7);
    EXPECT_FALSE(RecordBelongsTo(shortRecord.data(), shortRecord.size(), false, 2));
}

TEST(Renumbering, ChangesOnlyTheNumberAndTheChecksum) {
    Bytes record = SongRecord(2, 0x31);
    const Bytes before = record;
    RenumberBlock(record.data(), 9);
    EXPECT_EQ(record[7], 0x09);
    const unsigned sum = std::accumulate(record.begin() + 4, record.begin() + 157, 0u);
    EXPECT_EQ(sum % 128, 0u);
    // Byte 7 went up by 7, so the checksum goes down by 7 (mod 128).
    EXPECT_EQ(record[156], (before[156] - 7) & 0x7F);
    // Runs over all 208 bytes, so the end byte 0xF7 and the 50 zeros of padding must be untouched
    // too.
    for (size_t i = 0; i < record.size(); ++i) {
        if (i != 7 && i != 156) {
            ASSERT_EQ(record[i], before[i]) << i;
        }
    }
}

// A block that arrives damaged must stay detectably damaged under its new number. The three
// samples each rule out a shortcut: computing a fresh checksum would repair the changed data byte,
// leaving the old checksum alone would make the second sample valid, and dropping bit 7 would
// repair the third.
TEST(Renumbering, NeverTurnsADamagedBlockIntoOneThatAddsUp) {
    auto addsUp = [](const Bytes& r) {
        // The sum alone is not enough: a checksum with bit 7 set adds exactly 128, which vanishes
        // modulo 128. The separate test against 0x80 catches that case.
        return r[156] < 0x80 && std::accumulate(r.begin() + 4, r.begin() + 157, 0u) % 128 == 0;
    };
    Bytes flipped = SongRecord(2, 0x31);
    flipped[60] ^= 0x01; // a data byte changed after the checksum was made
    // A checksum one off that the new number would happen to make right:
    // byte 7 goes up by 7, so a checksum 7 below the old right one is the
    // new right one.
    Bytes madeRight = SongRecord(2, 0x31);
    madeRight[156] = static_cast<uint8_t>((madeRight[156] - 7) & 0x7F);
    Bytes highBit = SongRecord(2, 0x31);
    highBit[156] |= 0x80; // the right seven bits behind a status bit
    const std::pair<const char*, Bytes> cases[] = {
        {"a changed data byte", flipped}, {"a checksum the new number matches", madeRight}, {"a checksum with bit 7", highBit}};
    for (const auto& [what, damaged] : cases) {
        Bytes record = damaged;
        // Makes sure the sample really is damaged to begin with; otherwise the check after
        // renumbering would prove nothing.
        ASSERT_FALSE(addsUp(record)) << what;
        RenumberBlock(record.data(), 9);
        EXPECT_EQ(record[7], 0x09) << what;
        EXPECT_FALSE(addsUp(record)) << what;
        for (size_t i = 0; i < record.size(); ++i) {
            if (i != 7 && i != 156) {
                EXPECT_EQ(record[i], damaged[i]) << what << " byte " << i;
            }
        }
    }
}

TEST_F(BulkFileTest, OneSongsBlocksAreFoundInFileOrderAndRenumberedWithoutChangingTheFile) {
    Bytes device1 = SongRecord(2, 0x44);
    device1[2] = 0x01;
    // Two blocks belong to song 2, with fills 0x01 and 0x02. Between them stand a pattern with the
    // same number, another song, a block for device 1 and an identity reply, so the search has to
    // skip each of these and carry on to the end.
    const Bytes file = Concat({Header().bytes, SongRecord(2, 0x01), PatternRecord(2), SongRecord(3), device1,
                               IdentityRecord(), SongRecord(2, 0x02)});
    const std::string path = Write("items.blk", file);

    std::vector<BulkRecord> blocks;
    ASSERT_TRUE(ReadItemBlocks(path, false, 2, 9, blocks));
    ASSERT_EQ(blocks.size(), 2u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        Bytes expected = SongRecord(2, static_cast<uint8_t>(0x01 + i));
        // The expected block goes through the same RenumberBlock, so this test covers selection
        // and order; the arithmetic is covered by the Renumbering tests.
        RenumberBlock(expected.data(), 9);
        EXPECT_EQ(Bytes(blocks[i].begin(), blocks[i].end()), expected) << i;
    }
    EXPECT_EQ(ReadBytes(path), file);

    // The vector still holds the two song blocks. A result of one shows that each call replaces
    // the contents instead of adding to them.
    ASSERT_TRUE(ReadItemBlocks(path, true, 2, 0, blocks));
    EXPECT_EQ(blocks.size(), 1u);
    // An item with no blocks is a success with an empty result; false is what a file that cannot
    // be opened gives.
    ASSERT_TRUE(ReadItemBlocks(path, false, 7, 0, blocks));
    EXPECT_TRUE(blocks.empty());
    EXPECT_FALSE(ReadItemBlocks(dir.File("missing.blk"), false, 2, 9, blocks));
}

// --- writing -------------------------------------------------------------------

TEST_F(BulkFileTest, TheWriterPutsTheListsThenOneZeroPadded208ByteRecordPerMessage) {
    Header h;
    h.Song(0, Entry("One", 0x00, 0x02)).Pattern(1, Entry("Two", 0x00, 0x01));
    const std::string path = dir.File("new.blk");
    BulkFileWriter writer(path);
    ASSERT_TRUE(writer.Create());
    ASSERT_TRUE(writer.WriteSongList(h.bytes.data()));
    ASSERT_TRUE(writer.WritePatternList(h.bytes.data() + kSongListAreaSize));

    const Bytes song0 = SongRecord(0);
    const Bytes block(song0.begin(), song0.begin() + 158);
    const Bytes shortMessage = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    Bytes longMessage(300, 0x11);
    longMessage.front() = 0xF0;
    // The long message goes first so that a reused record buffer would give itself away: without
    // clearing, the 6-byte message after it would carry 0x11 bytes from position 6 on.
    ASSERT_TRUE(writer.AppendRecord(longMessage.data(), longMessage.size()));
    ASSERT_TRUE(writer.AppendRecord(shortMessage.data(), shortMessage.size()));
    ASSERT_TRUE(writer.AppendRecord(block.data(), block.size()));
    EXPECT_FALSE(std::filesystem::exists(path)); // nothing in place before the commit
    ASSERT_TRUE(writer.Commit());

    Bytes expected = h.bytes;
    Bytes cut(longMessage.begin(), longMessage.begin() + kBulkRecordSize); // cut to 208 bytes
    Bytes shortRecord = shortMessage;
    shortRecord.resize(kBulkRecordSize, 0); // not the long message's tail
    Bytes blockRecord = block;
    blockRecord.resize(kBulkRecordSize, 0);
    expected = Concat({expected, cut, shortRecord, blockRecord});
    EXPECT_EQ(ReadBytes(path), expected);
    // Counts records alone; the two lists are not included.
    EXPECT_EQ(writer.RecordCount(), 3u);

    EXPECT_TRUE(platform::Tell(nullptr, ValidateBulkFile(path)));
    BulkFile loaded;
    ASSERT_TRUE(LoadBulkFile(path, loaded));
    EXPECT_TRUE(std::equal(loaded.songList.begin(), loaded.songList.end(), h.bytes.begin()));
    ASSERT_EQ(loaded.records.size(), 3u);
    EXPECT_EQ(Bytes(loaded.records[1].begin(), loaded.records[1].end()), shortRecord);
}

TEST_F(BulkFileTest, AThousandRecordsOfABackupReachTheFileInOrderWhateverTheWriteSizes) {
    // Records are gathered before they are written: a backup of a thousand
    // messages of every length from 1 to 300 bytes must still come out as
    // the lists and one 208-byte record per message, in order.
    Header h;
    h.Song(3, Entry("Big", 0x01, 0x00));
    const std::string path = dir.File("backup.blk");
    BulkFileWriter writer(path);
    ASSERT_TRUE(writer.Create());
    ASSERT_TRUE(writer.WriteSongList(h.bytes.data()));
    ASSERT_TRUE(writer.WritePatternList(h.bytes.data() + kSongListAreaSize));
    Bytes expected = h.bytes;
    for (int i = 0; i < 1000; ++i) {
        // Lengths run from 1 to 300 and then start again: i = 299 gives 300 bytes and i = 300
        // gives 1. Both padding and cutting therefore happen many times over.
        Bytes message(static_cast<size_t>(1 + i % 300));
        for (size_t b = 0; b < message.size(); ++b) message[b] = static_cast<uint8_t>((i * 31 + b) & 0x7F);
        message.front() = 0xF0;
        ASSERT_TRUE(writer.AppendRecord(message.data(), message.size()));
        // Done after the append, so the writer gets the message at its real length. The resize
        // pads short messages with zeros and cuts long ones to 208 bytes, just as the file should
        // hold them.
        message.resize(kBulkRecordSize, 0);
        expected.insert(expected.end(), message.begin(), message.begin() + kBulkRecordSize);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(writer.RecordCount(), 1000u);
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(BulkFileTest, AWholeBulkFileSurvivesAWriteAndALoad) {
    BulkFile file;
    file.songList[0] = 'A';
    // Index 1040 - 17 = 1023 is the last byte of pattern entry 63 (63 * 16 + 15). With the first
    // byte of the song list it marks both ends of the used entries.
    file.patternList[kPatternListAreaSize - 17] = 0x7F;
    for (uint8_t s = 0; s < 3; ++s) {
        Bytes r = SongRecord(s);
        BulkRecord record;
        std::copy(r.begin(), r.end(), record.begin());
        file.records.push_back(record);
    }
    const std::string path = dir.File("whole.blk");
    ASSERT_TRUE(platform::Tell(nullptr, WriteBulkFile(path, file)));
    EXPECT_EQ(std::filesystem::file_size(path), kBulkHeaderSize + 3 * kBulkRecordSize);
    BulkFile loaded;
    ASSERT_TRUE(LoadBulkFile(path, loaded));
    EXPECT_EQ(loaded.songList, file.songList);
    EXPECT_EQ(loaded.patternList, file.patternList);
    EXPECT_EQ(loaded.records, file.records);

    // An empty memory is a header alone, and loads back as one.
    ASSERT_TRUE(platform::Tell(nullptr, WriteBulkFile(path, BulkFile{})));
    // Loading accepts a bare header, although ValidateBulkFile refuses one. The target still holds
    // three records from the load above, so the empty result also shows that old records are
    // dropped.
    ASSERT_TRUE(LoadBulkFile(path, loaded));
    EXPECT_TRUE(loaded.records.empty());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(BulkFileTest, AFileThatCannotBeCreatedShowsItsMessageAndLeavesNothing) {
    const std::string path = dir.File("no-such-folder/new.blk");
    EXPECT_FALSE(platform::Tell(nullptr, WriteBulkFile(path, BulkFile{})));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Can't open the file."});
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(BulkFileTest, AnAbandonedOrIncompleteWriteKeepsTheOldFileAndLeavesNoPartialOne) {
    const Bytes old = Concat({Header().bytes, SongRecord(4)});
    const std::string path = Write("old.blk", old);
    {
        // Each writer lives in its own block so that its destructor has run before the folder is
        // inspected.
        BulkFileWriter writer(path);
        ASSERT_TRUE(writer.Create());
        ASSERT_TRUE(writer.WriteSongList(Header().bytes.data()));
        // The pattern list never came: the header is incomplete.
        EXPECT_FALSE(writer.Commit());
        EXPECT_TRUE(writer.Failed());
    }
    {
        BulkFileWriter writer(path);
        ASSERT_TRUE(writer.Create());
        writer.Abandon();
    }
    EXPECT_EQ(ReadBytes(path), old);
    // No temporary files stay behind either.
    size_t entries = 0;
    // Counts what is in the folder: the old file must be the one entry left, so any working file
    // the writers made there has to be gone.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(BulkFileTest, LoadingRefusesTruncatedHeadersAndMoreRecordsThanAsked) {
    BulkFile loaded;
    EXPECT_FALSE(LoadBulkFile(Write("t.blk", Bytes(kBulkHeaderSize - 1, 0)), loaded));
    EXPECT_FALSE(LoadBulkFile(dir.File("missing.blk"), loaded));
    // The last record is a single byte, yet it counts as a full record. With three records a limit
    // of 2 makes the load fail rather than return the first two, while a limit of 3 is just
    // enough.
    const std::string three = Write("three.blk", Concat({Header().bytes, SongRecord(0), SongRecord(1), Bytes{0xF0}}));
    EXPECT_FALSE(LoadBulkFile(three, loaded, 2));
    ASSERT_TRUE(LoadBulkFile(three, loaded, 3));
    EXPECT_EQ(loaded.records.size(), 3u);
    EXPECT_EQ(loaded.records[2][0], 0xF0);
    EXPECT_EQ(loaded.records[2][1], 0x00);
}
