// The simulator's device model without its thread: framing, fault lists,
// list entries and replies, the built-in memory and the state file.

#include "sim_test_support.h"

#include "simulator/simulator.h"
#include "song/song_image.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

using simtest::Bytes;
using song::PackBlockData;
using song::SongImage;

namespace {

// A song or pattern block around 128 data bytes, framed by hand:
// F0 43 00 5F, count 01 13, address (11 song / 12 pattern, number, part),
// 147 packed bytes, checksum, F7.
simulator::Block MakeBlock(uint8_t kind, uint8_t number, uint8_t part, const uint8_t (&data)[128]) {
    simulator::Block b{};
    const uint8_t head[9] = {0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, kind, number, part};
    std::memcpy(b.data(), head, 9);
    // 128 bytes of 8 bits are 1024 bits, which need 147 bytes of 7 bits. They fill b[9] to b[155],
    // right up to the checksum at 156.
    PackBlockData(data, b.data() + 9);
    unsigned sum = 0;
    // The sum takes in the count, the address and the packed data, and leaves out the four leading
    // bytes F0 43 00 5F.
    for (size_t i = 4; i <= 155; ++i) sum += b[i];
    // Brings the sum of bytes 4 to 156 to a multiple of 128: a sum of 504 leaves 120, so the
    // checksum is 8. The outer remainder is for a sum that is a multiple already, where 128 - 0
    // would not fit in 7 bits and has to become 0.
    b[156] = static_cast<uint8_t>((128 - sum % 128) % 128);
    b[157] = 0xF7;
    return b;
}

// A song header block: tempo at data bytes 0-1, name at 10-17, time
// signature at 25.
simulator::Block HeaderBlock(uint8_t song, const char* name, unsigned tempo, uint8_t timeSig) {
    uint8_t data[128] = {};
    // High byte first, in tenths of a beat per minute: 120.0 is 1200, or 0x04B0, and is stored as
    // 04 B0.
    data[0] = static_cast<uint8_t>(tempo >> 8);
    data[1] = static_cast<uint8_t>(tempo & 0xFF);
    // Cuts the name at 8 characters and copies no terminator. A shorter name is followed by the
    // zero bytes of the array, whereas BuildSongBlocks pads with blanks; the list entry test needs
    // the zero form.
    std::memcpy(data + 10, name, std::min<size_t>(std::strlen(name), 8));
    data[25] = timeSig;
    // Part 7F is the address of a header block; the track blocks in these tests carry small part
    // numbers such as 00 and 01.
    return MakeBlock(0x11, song, 0x7F, data);
}

simulator::Block TrackBlock(uint8_t kind, uint8_t number, uint8_t part, uint8_t fill) {
    // One repeated byte is enough to tell blocks apart: two blocks with the same address but
    // different fills compare unequal.
    uint8_t data[128];
    std::memset(data, fill, sizeof data);
    return MakeBlock(kind, number, part, data);
}

// Song 3 "AB" (tempo 120.0, 4/4) in 9 blocks - a track of 300 bytes and
// six header blocks - and pattern 34 "GROOVE" in 2 blocks.
simulator::Memory FixtureMemory() {
    simulator::Memory m;
    std::array<std::vector<uint8_t>, 20> tracks;
    // 300 bytes fill two blocks of 128 and part of a third, so this track takes 3 blocks.
    tracks[0].assign(300, 0x9F);
    // Slots count from 0, in memory as in the block address, so song 3 is index 2 here and byte 02
    // in its blocks.
    m.songs[2] = simulator::BuildSongBlocks(2, tracks, "AB", 1200, 0x1C);
    // 100 bytes fit in one data block and the header is the second. With the song's 9 blocks the
    // fixture holds 11, a number the state file test counts on.
    m.patterns[33] = simulator::BuildPatternBlocks(33, "GROOVE", std::vector<uint8_t>(100, 0x85));
    return m;
}

} // namespace

// --- framing -------------------------------------------------------------------

struct SplitCase {
    const char* what;
    Bytes input;
    std::vector<Bytes> expected;
};

TEST(SysExSplitter, FramesMessagesTheWayADevicesMidiInputDoes) {
    const Bytes id = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    const Bytes on = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7};
    Bytes record(208, 0x00); // a bulk-file record: the message, then zero padding
    std::copy(on.begin(), on.end(), record.begin());
    Bytes joined = id;
    joined.insert(joined.end(), on.begin(), on.end());

    // In the cut-off case the bytes 06 01 F7 after the 90 must vanish too: with no message open,
    // an F7 ends nothing. The expected lists hold the messages in the order in which the callback
    // gets them.
    const SplitCase cases[] = {
        {"one whole message", id, {id}},
        {"two messages joined in one piece", joined, {id, on}},
        {"zero padding after F7 is dropped", record, {on}},
        {"real-time bytes inside a message are dropped",
         {0xF8, 0xF0, 0x7E, 0xFE, 0x7F, 0x06, 0xF8, 0x01, 0xF7, 0xFE},
         {id}},
        {"stray data and channel messages between messages are dropped",
         {0x12, 0x90, 0x3C, 0x40, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7, 0x00, 0x7F},
         {id}},
        {"a status byte inside a message cuts it off and it is lost",
         {0xF0, 0x7E, 0x7F, 0x90, 0x06, 0x01, 0xF7, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
         {id}},
        {"a new F0 restarts an unfinished message", {0xF0, 0x43, 0x10, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {id}},
        {"a message without its F7 yields nothing", {0xF0, 0x7E, 0x7F, 0x06, 0x01}, {}},
    };
    for (const auto& c : cases) {
        // The same input goes in whole, byte by byte and in threes, since a message may be split
        // anywhere between two calls of Feed. The result must not depend on where the cuts fall.
        for (size_t piece : {c.input.size(), size_t{1}, size_t{3}}) {
            // A splitter carries an unfinished message from one Feed to the next, so each run
            // needs a fresh one; leftovers of the run before would spoil it.
            simulator::SysExSplitter splitter;
            std::vector<Bytes> got;
            for (size_t i = 0; i < c.input.size(); i += piece) {
                // The last piece may be shorter than the rest: an input of 10 bytes in threes ends
                // with a piece of 1.
                splitter.Feed(c.input.data() + i, std::min(piece, c.input.size() - i),
                              [&](const uint8_t* m, size_t n) { got.emplace_back(m, m + n); });
            }
            EXPECT_EQ(got, c.expected) << c.what << ", fed in pieces of " << piece;
        }
    }
}

TEST(SysExSplitter, DropsAMessageLongerThanItsLimitAndKeepsTheNext) {
    simulator::SysExSplitter splitter(16);
    Bytes input = {0xF0};
    // With F0 and F7 this message is 22 bytes long, past the limit of 16. Its remaining bytes have
    // to be swallowed as well, so that the next F0 starts clean.
    input.insert(input.end(), 20, 0x11);
    input.push_back(0xF7);
    // The limit counts F0 and F7, and a message of exactly that length still passes.
    const Bytes exact = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF7}; // 16 bytes
    input.insert(input.end(), exact.begin(), exact.end());
    std::vector<Bytes> got;
    splitter.Feed(input.data(), input.size(), [&](const uint8_t* m, size_t n) { got.emplace_back(m, m + n); });
    EXPECT_EQ(got, std::vector<Bytes>{exact});
}

// --- faults --------------------------------------------------------------------

TEST(Faults, ParsesEveryFaultOfTheList) {
    simulator::Faults f;
    // The blanks before and after items are deliberate: Parse has to ignore them around a comma.
    ASSERT_TRUE(simulator::Faults::Parse(" silent, no-bulk-mode,stop-after=3 ,drop-block=7,noise,gap=250,"
                                   "stop-receive=4, corrupt-block=2,burst ,hold-output, other-program",
                                   f));
    EXPECT_TRUE(f.silent);
    EXPECT_TRUE(f.noBulkMode);
    EXPECT_EQ(f.stopAfter, 3);
    EXPECT_EQ(f.dropBlock, 7);
    EXPECT_TRUE(f.noise);
    EXPECT_EQ(f.gapMs, 250);
    EXPECT_EQ(f.stopReceive, 4);
    EXPECT_EQ(f.corruptBlock, 2);
    EXPECT_TRUE(f.burst);
    EXPECT_TRUE(f.holdOutput);
    EXPECT_TRUE(f.otherProgram);
    // ToString must write a list that Parse turns back into equal faults, with all eleven set at
    // once.
    simulator::Faults again;
    ASSERT_TRUE(simulator::Faults::Parse(f.ToString(), again));
    EXPECT_EQ(again, f);

    // f still holds every fault from above, so this also shows that Parse replaces the old faults
    // and does not add to them. An empty list is valid and means no faults.
    ASSERT_TRUE(simulator::Faults::Parse("", f));
    EXPECT_EQ(f, simulator::Faults{});
    ASSERT_TRUE(simulator::Faults::Parse("stop-after=0", f));
    EXPECT_EQ(f.stopAfter, 0);
    ASSERT_TRUE(simulator::Faults::Parse("stop-receive=0", f));
    EXPECT_EQ(f.stopReceive, 0) << "dead at the first block";
    // Zero is a real value and differs from the default: ToString prints stop-receive=0 but leaves
    // out stop-after, which the last Parse has set back to its default.
    EXPECT_EQ(f.ToString(), "stop-receive=0");
}

TEST(Faults, RefusesUnknownAndMalformedItemsWithoutChangingTheFaults) {
    // The list covers switches given a value, numbers missing, empty, negative or followed by
    // letters, and a bad item behind a good one. Zero is refused for drop-block and corrupt-block,
    // yet accepted for stop-after and stop-receive.
    for (const char* bad : {"loud", "silent=1", "stop-after", "stop-after=", "stop-after=-1", "drop-block=0",
                            "gap=ten", "gap=5ms", "noise,stop-after=x", "stop-receive=-2", "stop-receive",
                            "corrupt-block=0", "corrupt-block=x", "burst=1", "hold-output=yes",
                            "other-program=1"}) {
        simulator::Faults f;
        // A value other than the default: a Parse that cleared the faults before finding the
        // mistake would lose the 9.
        f.gapMs = 9;
        std::string error;
        EXPECT_FALSE(simulator::Faults::Parse(bad, f, &error)) << bad;
        EXPECT_EQ(f.gapMs, 9) << bad;
        EXPECT_NE(error.find('"'), std::string::npos) << bad;
    }
}

// --- answers ---------------------------------------------------------------------

TEST(DeviceAnswers, IdentityReplyNamesTheSequencer) {
    // The bytes are spelled out here because the JACK tests compare against IdentityReply() itself
    // and would not notice a change in it.
    EXPECT_EQ(simulator::IdentityReply(), (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x02, // universal identity reply, to all
                                           0x43,                         // manufacturer
                                           0x00, 0x41,                   // family
                                           0x04, 0x34,                   // member
                                           0x01, 0x00, 0x00, 0x00,       // version
                                           0xF7}));
}

TEST(DeviceAnswers, ListEntriesComeFromTheBlocksHeld) {
    struct Case {
        const char* what;
        std::vector<simulator::Block> blocks;
        bool pattern;
        simulator::ListEntryBytes expected;
    };
    // The X behind the zero byte must not reach the entry: the name ends at the first zero, and
    // the rest of its 8 bytes stay zero.
    uint8_t patternHeader[128] = {'P', 'A', 'T', 0, 'X'};
    // The header stores tempo 1200 as 04 B0, but B0 has bit 7 set and cannot travel in a message.
    // The entry splits the number by 128 instead: 9 * 128 + 48 = 1200, so 09 30. The second header
    // block, LATER, adds to the size and to nothing else.
    const Case cases[] = {
        {"an empty song slot is all zero", {}, false, {}},
        {"a song's name, tempo and time signature come from its first header block",
         {TrackBlock(0x11, 4, 0x00, 0x81), HeaderBlock(4, "NIGHT", 0x04B0, 0x1C), HeaderBlock(4, "LATER", 0x0320, 0x13)},
         false,
         {'N', 'I', 'G', 'H', 'T', 0, 0, 0, // name; a zero byte ended it
          0x00, 0x03,                       // size: 3 blocks
          0x09, 0x30,                       // tempo 1200 as two 7-bit bytes
          0x1C, 0x00, 0x00, 0x00}},         // time signature 4/4
        {"a song without header blocks has a size and no name",
         {TrackBlock(0x11, 4, 0x00, 0x81), TrackBlock(0x11, 4, 0x01, 0x82)},
         false,
         {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0, 0, 0, 0, 0, 0}},
        {"a pattern's name is data bytes 0-7 of its header block",
         {TrackBlock(0x12, 9, 0x00, 0x90), MakeBlock(0x12, 9, 0x7F, patternHeader)},
         true,
         {'P', 'A', 'T', 0, 0, 0, 0, 0, 0x00, 0x02, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.pattern ? simulator::PatternListEntry(c.blocks) : simulator::SongListEntry(c.blocks), c.expected) << c.what;
    }
    // A size past 127 blocks uses both 7-bit bytes.
    std::vector<simulator::Block> big(300, TrackBlock(0x11, 0, 0x00, 0x80));
    // The size counts blocks without looking at their addresses, so 300 copies of one block will
    // do.
    simulator::ListEntryBytes e = simulator::SongListEntry(big);
    EXPECT_EQ(e[8], 0x02);
    EXPECT_EQ(e[9], 0x2C); // 2 * 128 + 44 = 300
}

TEST(DeviceAnswers, SongListReplyIsTheExact331ByteDump) {
    Bytes reply = simulator::SongListReply(FixtureMemory());
    // 9 bytes of head, 20 entries of 16 bytes, the checksum and F7 make 331.
    ASSERT_EQ(reply.size(), 331u);
    Bytes expected = {0xF0, 0x43, 0x00, 0x5F, // bulk dump, device 0
                      0x02, 0x40,             // 320 data bytes
                      0x15, 0x00, 0x00};      // address: song list
    // Entries of empty songs are all zero, so after this line just song 3 is left to fill in.
    expected.resize(9 + 320, 0x00);
    const uint8_t song3[16] = {'A', 'B', ' ', ' ', ' ', ' ', ' ', ' ', // name as the header holds it
                               0x00, 0x09,                             // 3 track blocks + 6 header blocks
                               0x09, 0x30, 0x1C, 0x00, 0x00, 0x00};    // tempo 1200, 4/4
    // Song 3 has index 2, so its entry starts 2 * 16 bytes into the data, at byte 41 of the
    // message.
    std::copy(song3, song3 + 16, expected.begin() + 9 + 2 * 16);
    // 504 is 3 * 128 + 120, and 8 more reach the next multiple, 512.
    expected.push_back(0x08); // checksum: the bytes from 4 on add up to 504
    expected.push_back(0xF7);
    EXPECT_EQ(reply, expected);
    // 329 is the index of the checksum itself, behind 9 bytes of head and 320 of data.
    EXPECT_TRUE(simtest::ChecksumAddsUp(reply, 4, 329));
}

TEST(DeviceAnswers, PatternListHalvesCarryPatterns1To32And33To64) {
    simulator::Memory m = FixtureMemory();
    Bytes first = simulator::PatternListReply(m, 0);
    Bytes second = simulator::PatternListReply(m, 1);
    // 9 bytes of head, 32 entries of 16 bytes, the checksum and F7. The half asked for returns as
    // the last address byte.
    ASSERT_EQ(first.size(), 523u);
    ASSERT_EQ(second.size(), 523u);
    const Bytes head0 = {0xF0, 0x43, 0x00, 0x5F, 0x04, 0x00, 0x15, 0x01, 0x00}; // 512 bytes at 15 01 00
    const Bytes head1 = {0xF0, 0x43, 0x00, 0x5F, 0x04, 0x00, 0x15, 0x01, 0x01}; // 512 bytes at 15 01 01
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 9), head0);
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 9), head1);
    EXPECT_EQ(Bytes(first.begin() + 9, first.begin() + 521), Bytes(512, 0x00)) << "patterns 1-32 are empty";
    const Bytes pattern34 = {'G', 'R', 'O', 'O', 'V', 'E', ' ', ' ', 0x00, 0x02, 0, 0, 0, 0, 0, 0};
    // Pattern 34 is index 33, and 33 - 32 = 1 makes it the second entry of the second half, 16
    // bytes into the data.
    EXPECT_EQ(Bytes(second.begin() + 9 + 16, second.begin() + 9 + 32), pattern34);
    EXPECT_EQ(first[522], 0xF7);
    EXPECT_EQ(second[522], 0xF7);
    EXPECT_TRUE(simtest::ChecksumAddsUp(first, 4, 521));
    EXPECT_TRUE(simtest::ChecksumAddsUp(second, 4, 521));
}

TEST(DeviceAnswers, WholeMemoryDumpSendsSongsThenPatternsInStoredOrder) {
    simulator::Memory m = FixtureMemory();
    // Song 1 is filled in after song 3, yet must come first: the dump goes by slot number and not
    // by the time a slot was filled.
    m.songs[0] = {TrackBlock(0x11, 0, 0x05, 0x11)};
    std::vector<simulator::Block> dump = simulator::DumpAllBlocks(m);
    // Empty slots send nothing, not even a placeholder, so the length is the plain sum of the
    // three items.
    ASSERT_EQ(dump.size(), 1u + 9u + 2u);
    EXPECT_EQ(dump[0], m.songs[0][0]);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(dump[1 + i], m.songs[2][i]);
    EXPECT_EQ(dump[10], m.patterns[33][0]);
    EXPECT_EQ(dump[11], m.patterns[33][1]);
}

TEST(DeviceAnswers, BuiltSongBlocksAreTracksThenSixHeaderBlocksWithValidChecksums) {
    simulator::Memory m = FixtureMemory();
    const auto& song = m.songs[2];
    ASSERT_EQ(song.size(), 9u);
    for (size_t i = 0; i < song.size(); ++i) {
        Bytes b = simtest::ToBytes(song[i]);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, 0x11, 0x02})) << i;
        // All three blocks of track 0 carry the same address. Nothing in it tells the first from
        // the third, so the order of the blocks in memory has to be kept.
        EXPECT_EQ(b[8], i < 3 ? 0x00 : 0x7F) << "block " << i << " address";
        EXPECT_TRUE(simtest::ChecksumAddsUp(b, 4, 156)) << i;
        EXPECT_EQ(b[157], 0xF7);
        EXPECT_TRUE(simulator::IsValidItemBlock(b.data(), b.size()));
    }
    // The header is a new song's header with the given name: the song image
    // reads it back from the blocks.
    SongImage image;
    // Feeding the blocks to the song image checks the simulator against the program's own reading
    // of them, not just against itself.
    for (const auto& b : song) image.AddReceivedBlock(b.data());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.SongHeader() + 10), 8), "AB      ");
    EXPECT_EQ(image.SongHeader()[0], 0x04);
    EXPECT_EQ(image.SongHeader()[1], 0xB0);
    // The size read back is 3 * 128, not the 300 bytes put in: a block does not tell how much of
    // it is used.
    EXPECT_EQ(image.TrackSize(0), 384);
}

TEST(DeviceAnswers, BlockCheckRefusesDamagedBlocks) {
    // 19 is the highest song number, as songs count from 0 to 19; the case with number 20 is the
    // first one past it.
    simulator::Block good = TrackBlock(0x11, 19, 0x00, 0x42);
    ASSERT_TRUE(simulator::IsValidItemBlock(good.data(), good.size()));
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // Bytes 2 and 157 lie outside the checksum, so a wrong value there has to be caught by a check
    // of its own. The changed checksum is masked to 7 bits, which leaves the wrong sum as the
    // reason to refuse it.
    const Case cases[] = {
        {"device number 1", 2, 0x01},          {"count other than 147", 5, 0x12},
        {"list address", 6, 0x15},             {"song number 20", 7, 20},
        {"checksum off by one", 156, static_cast<uint8_t>((good[156] + 1) & 0x7F)},
        {"data byte with bit 7", 50, 0x80},    {"no F7 at the end", 157, 0x00},
    };
    for (const auto& c : cases) {
        simulator::Block b = good;
        b[c.at] = c.value;
        EXPECT_FALSE(simulator::IsValidItemBlock(b.data(), b.size())) << c.what;
    }
    simulator::Block pattern = TrackBlock(0x12, 63, 0x00, 0x42);
    EXPECT_TRUE(simulator::IsValidItemBlock(pattern.data(), pattern.size()));
    pattern[7] = 64;
    // Going from 63 to 64 raises the sum by 1, so the checksum must drop by 1. Adding 127 and
    // masking does that without going below zero, and leaves the number as the one reason to
    // refuse the block.
    pattern[156] = static_cast<uint8_t>((pattern[156] + 127) & 0x7F); // keep the sum right
    EXPECT_FALSE(simulator::IsValidItemBlock(pattern.data(), pattern.size())) << "pattern number 64";
    // The bytes are those of a good block; the length given is one short of 158.
    EXPECT_FALSE(simulator::IsValidItemBlock(good.data(), 157)) << "short block";
}

TEST(DefaultMemory, StartsWithNamedSongsAndPatterns) {
    simulator::Memory m = simulator::DefaultMemory();
    EXPECT_GT(m.UsedBlocks(), 0);
    // Staying below the limit leaves room to receive something into a fresh memory.
    EXPECT_LT(m.UsedBlocks(), simulator::kMemoryBlocks);
    int songs = 0, patterns = 0;
    for (const auto& s : m.songs) {
        if (s.empty()) continue;
        ++songs;
        simulator::ListEntryBytes e = simulator::SongListEntry(s);
        EXPECT_NE(e[0], 0) << "every built-in song has a name";
        for (const auto& b : s) EXPECT_TRUE(simulator::IsValidItemBlock(b.data(), b.size()));
    }
    for (const auto& p : m.patterns) {
        if (p.empty()) continue;
        ++patterns;
        EXPECT_NE(simulator::PatternListEntry(p)[0], 0) << "every built-in pattern has a name";
        for (const auto& b : p) EXPECT_TRUE(simulator::IsValidItemBlock(b.data(), b.size()));
    }
    // Lower bounds are enough here; music_test.cpp pins down the built-in songs one by one.
    EXPECT_GE(songs, 2);
    EXPECT_GE(patterns, 2);
}

// --- the state file ----------------------------------------------------------------

TEST(StateFile, IsABulkFileOfListsAndZeroPaddedRecords) {
    testsupport::TempDir dir;
    // The folder "sub" does not exist yet, so SaveMemory has to create it.
    std::string path = dir.File("sub/state.blk");
    simulator::Memory m = FixtureMemory();
    ASSERT_TRUE(simulator::SaveMemory(path, m));
    Bytes file = testsupport::ReadBytes(path);
    // The lists take 320 + 16 + 512 + 512 + 16 = 1376 bytes; after them comes one record of 208
    // bytes for each of the 11 blocks.
    ASSERT_EQ(file.size(), 1376u + 208u * 11u);
    Bytes songList = simulator::SongListReply(m);
    // The file holds the bare list data: the reply without its 9 bytes of head, its checksum and
    // its F7.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 320), Bytes(songList.begin() + 9, songList.begin() + 329));
    EXPECT_EQ(Bytes(file.begin() + 320, file.begin() + 336), Bytes(16, 0));
    Bytes half1 = simulator::PatternListReply(m, 1);
    EXPECT_EQ(Bytes(file.begin() + 336 + 512, file.begin() + 1360), Bytes(half1.begin() + 9, half1.begin() + 521));
    EXPECT_EQ(Bytes(file.begin() + 1360, file.begin() + 1376), Bytes(16, 0));
    // Songs 1 and 2 are empty, so the first record is the first block of song 3: 158 bytes of
    // message and 50 of zero padding.
    Bytes first(file.begin() + 1376, file.begin() + 1376 + 208);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 158), simtest::ToBytes(m.songs[2][0]));
    EXPECT_EQ(Bytes(first.begin() + 158, first.end()), Bytes(50, 0));

    simulator::Memory back;
    ASSERT_TRUE(simulator::LoadMemory(path, back));
    EXPECT_EQ(back, m);
}

TEST(StateFile, LoadingKeepsValidBlocksInFileOrderAndSkipsOtherRecords) {
    testsupport::TempDir dir;
    std::string path = dir.File("state.blk");
    // The lists are left all zero although records follow. Loading still finds the blocks, so it
    // goes by the records and not by the lists.
    Bytes file(1376, 0);
    auto addRecord = [&](const Bytes& message) {
        Bytes r(208, 0);
        std::copy(message.begin(), message.end(), r.begin());
        file.insert(file.end(), r.begin(), r.end());
    };
    simulator::Block a = TrackBlock(0x11, 5, 0x00, 0x01);
    simulator::Block b = TrackBlock(0x11, 5, 0x01, 0x02);
    simulator::Block damaged = TrackBlock(0x12, 1, 0x00, 0x03);
    // Flips one data bit after the checksum was made. The byte stays within 7 bits, so the sum
    // alone gives the damage away.
    damaged[100] ^= 0x01;
    addRecord(simtest::ToBytes(a));
    addRecord(simulator::IdentityReply());            // another kind of message
    addRecord(simtest::ToBytes(damaged));       // checksum no longer adds up
    addRecord(simtest::ToBytes(b));
    // 100 bytes are too few for a block of 158. The rest of the file still counts, and the load
    // succeeds.
    file.insert(file.end(), a.begin(), a.begin() + 100); // a cut-off last record
    testsupport::WriteBytes(path, file);

    simulator::Memory m;
    ASSERT_TRUE(simulator::LoadMemory(path, m));
    EXPECT_EQ(m.songs[5], (std::vector<simulator::Block>{a, b}));
    // Shows that neither the damaged pattern block nor the identity reply ended up in some other
    // slot.
    EXPECT_EQ(m.UsedBlocks(), 2);
}

TEST(StateFile, LoadingFailsOnAMissingOrShortFile) {
    testsupport::TempDir dir;
    simulator::Memory m = FixtureMemory();
    std::string error;
    EXPECT_FALSE(simulator::LoadMemory(dir.File("none.blk"), m, &error));
    EXPECT_FALSE(error.empty());
    // One byte less than the lists need; a file of 1376 bytes without records would be the
    // shortest whole one.
    testsupport::WriteBytes(dir.File("short.blk"), Bytes(1375, 0));
    EXPECT_FALSE(simulator::LoadMemory(dir.File("short.blk"), m, &error));
    EXPECT_EQ(m, FixtureMemory()) << "a failed load leaves the memory alone";
}

TEST(StateFile, LoadingStopsAtAThousandBlocks) {
    testsupport::TempDir dir;
    Bytes file(1376, 0);
    simulator::Block block = TrackBlock(0x12, 7, 0x00, 0x55);
    // Five blocks more than are kept. The surplus is dropped without making the load fail.
    for (int i = 0; i < 1005; ++i) {
        file.insert(file.end(), block.begin(), block.end());
        file.insert(file.end(), 50, 0x00);
    }
    testsupport::WriteBytes(dir.File("full.blk"), file);
    simulator::Memory m;
    ASSERT_TRUE(simulator::LoadMemory(dir.File("full.blk"), m));
    EXPECT_EQ(m.patterns[7].size(), 1000u);
}

TEST(StateFile, SavingFailsCleanlyWhereNoFileCanBeWritten) {
    testsupport::TempDir dir;
    std::string error;
    // The folder would have to be made inside a plain file.
    testsupport::WriteBytes(dir.File("plain"), Bytes{1, 2, 3});
    EXPECT_FALSE(simulator::SaveMemory(dir.File("plain/state.blk"), FixtureMemory(), &error));
    EXPECT_FALSE(error.empty());
    // The target is a folder: nothing replaces it, and no temporary file stays.
    std::filesystem::create_directory(dir.File("state.blk"));
    // Emptied so that the message of the first failure cannot pass for one from the second.
    error.clear();
    EXPECT_FALSE(simulator::SaveMemory(dir.File("state.blk"), FixtureMemory(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("state.blk")));
    // A temporary file left behind by the failed save would be a third entry.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u) << "only the plain file and the folder";
}

TEST(StateFile, DefaultPathFollowsTheEnvironment) {
    // Restores the variables this test changes.
    struct Saved {
        // The environment belongs to the whole process, so changes left in place would reach the
        // tests that run after this one. An empty optional stands for a variable that was not set,
        // which differs from one set to an empty string.
        std::vector<std::pair<std::string, std::optional<std::string>>> vars;
        explicit Saved(std::initializer_list<const char*> names) {
            for (const char* n : names) {
                // The value is copied at once, because the pointer from getenv may not survive the
                // setenv calls below.
                const char* v = std::getenv(n);
                vars.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
            }
        }
        ~Saved() {
            // Runs however the test ends, and unsets again what was not set before.
            for (const auto& [n, v] : vars) v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
        }
    } saved{"NOVOX_SIM_STATE", "XDG_DATA_HOME", "HOME"};

    ::setenv("NOVOX_SIM_STATE", "/tmp/x/state.blk", 1);
    // A path in NOVOX_SIM_STATE is taken whole and wins over the other two variables, whatever
    // they hold at this point.
    EXPECT_EQ(simulator::DefaultStatePath(), "/tmp/x/state.blk");
    ::unsetenv("NOVOX_SIM_STATE");
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(simulator::DefaultStatePath(), "/data/home/novodesk/simulator.blk");
    ::setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    ::setenv("HOME", "/home/u", 1);
    // A relative XDG_DATA_HOME counts as not set, so the path falls back to .local/share under
    // HOME.
    EXPECT_EQ(simulator::DefaultStatePath(), "/home/u/.local/share/novodesk/simulator.blk");
}
