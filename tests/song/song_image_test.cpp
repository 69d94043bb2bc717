/*
 * Checks the song bulk format in both directions: 128 data bytes are packed into 147 seven-bit
 * bytes and framed as a message with a checksum, and received blocks are filed by address into a
 * SongImage, under a track or in the song header. SongBlock builds the input for the reception
 * tests, and Track copies out what the image then holds. Later tests append raw bytes to tracks,
 * then check what clearing keeps and how the setters limit their values. The tests share no image
 * or buffer, so their order does not matter.
 */
#include "song/song_image.h"

#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

using song::BlockChecksum;
using song::BuildSongBlockMessage;
using song::BulkBlock;
using song::PackBlockData;
using song::SongImage;
using song::UnpackBlockData;

namespace {

using Data = std::array<uint8_t, BulkBlock::kDataBytes>;
using Packed = std::array<uint8_t, BulkBlock::kPackedBytes>;
using Block = std::array<uint8_t, BulkBlock::kSize>;

Data Filled(uint8_t value) {
    Data d;
    d.fill(value);
    return d;
}

// A song block for `address` carrying `data`, framed like the sequencer's.
Block SongBlock(uint8_t address, const Data& data, int song = 0) {
    // The data goes in before the framing because BuildSongBlockMessage takes its checksum over
    // the packed bytes already in this buffer. Packed afterwards, the data would sit beside a
    // checksum for zeros.
    Block b{};
    PackBlockData(data.data(), b.data() + BulkBlock::kDataStart);
    BuildSongBlockMessage(song, 0, b.data());
    // This replaces the address chosen for track 0 after the checksum was taken, so with any
    // address other than 0 the checksum no longer fits. Reception accepts such blocks because it
    // does not compare the checksum. A test that needs a matching one has to pass the real track
    // to BuildSongBlockMessage instead.
    b[BulkBlock::kAddressLowByte] = address; // raw address, both forms of 16-19 included
    return b;
}

// A cleared track has a null data pointer, which becomes an empty vector here. The result is a
// copy, so it stays usable when a later append moves the track's buffer.
std::vector<uint8_t> Track(const SongImage& image, int track) {
    const uint8_t* p = image.TrackData(track);
    return p ? std::vector<uint8_t>(p, p + image.TrackSize(track)) : std::vector<uint8_t>{};
}

} // namespace

// --- 7-bit packing ---------------------------------------------------------

TEST(BlockPacking, AllOnesPackToSevenBitOnesAndATwoBitTail) {
    Packed packed{};
    Data ones = Filled(0xFF);
    PackBlockData(ones.data(), packed.data());
    // 128 bytes are 1024 bits; 146 packed bytes take 7 each, 1022 in all, which leaves two bits
    // for packed byte 146.
    for (size_t i = 0; i < 146; ++i) ASSERT_EQ(packed[i], 0x7F) << i;
    EXPECT_EQ(packed[146], 0x60); // the last two bits in bits 6 and 5

    Data back{};
    UnpackBlockData(packed.data(), back.data());
    EXPECT_EQ(back, ones);
}

TEST(BlockPacking, ZerosPackToZeros) {
    Packed packed;
    // Starting from 0x55 instead of zeros shows that the packer writes each output byte in full,
    // including the five unused low bits of the last one. A packer that merely ORs bits in would
    // leave some of the 0x55 behind.
    packed.fill(0x55);
    Data zeros = Filled(0);
    PackBlockData(zeros.data(), packed.data());
    EXPECT_EQ(packed, Packed{});
}

// Bit k of the data, counted from the top bit of byte 0, lands in packed byte k / 7. Data byte 6
// holds bits 48 to 55: packed byte 6 ends with bit 48, hence 0x01, and packed byte 7 takes the
// other seven, hence 0x7F.
TEST(BlockPacking, BitsTravelMostSignificantFirstAcrossByteBoundaries) {
    struct Case {
        size_t dataIndex;
        uint8_t value;
        size_t packedIndex;
        uint8_t packedValue;
        size_t packedIndex2; // a second byte the bits spill into (or 999)
        uint8_t packedValue2;
    };
    const Case cases[] = {
        {0, 0x80, 0, 0x40, 999, 0},     // bit 7 of data 0 is bit 6 of packed 0
        {0, 0x01, 1, 0x40, 999, 0},     // bit 0 of data 0 opens packed 1
        {6, 0xFF, 6, 0x01, 7, 0x7F},    // data 6 ends the first group of 8
        {7, 0x80, 8, 0x40, 999, 0},     // the second group starts at packed 8
        {126, 0xFF, 144, 0x7F, 145, 0x40},
        {127, 0x03, 146, 0x60, 999, 0}, // the tail: b127 & 3 in bits 6-5
        {127, 0xFC, 145, 0x3F, 999, 0},
    };
    for (const auto& c : cases) {
        Data d{};
        d[c.dataIndex] = c.value;
        Packed p{};
        PackBlockData(d.data(), p.data());
        // The expected block is zero except for the bytes named by the case, and the whole arrays
        // are compared, so a stray bit anywhere else fails too.
        Packed expected{};
        expected[c.packedIndex] = c.packedValue;
        if (c.packedIndex2 != 999) expected[c.packedIndex2] = c.packedValue2;
        EXPECT_EQ(p, expected) << "data[" << c.dataIndex << "] = " << int(c.value);
        Data back{};
        UnpackBlockData(p.data(), back.data());
        EXPECT_EQ(back, d) << "data[" << c.dataIndex << "]";
    }
}

TEST(BlockPacking, EveryByteValueSurvivesARoundTripAndNoPackedByteHasBit7) {
    // A block holds 128 bytes, so two passes are needed for all 256 values: 0 to 127, then 128 to
    // 255.
    for (int start = 0; start < 256; start += 128) {
        Data d;
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(start + i);
        Packed p{};
        PackBlockData(d.data(), p.data());
        for (uint8_t b : p) ASSERT_LT(b, 0x80);
        Data back{};
        UnpackBlockData(p.data(), back.data());
        EXPECT_EQ(back, d);
    }
}

// --- outgoing blocks ---------------------------------------------------------

TEST(SongBlockMessage, FramesTheBlockAndTracks16To19UseTheHighAddresses) {
    struct Case {
        int track;
        uint8_t address;
    };
    // Tracks 16 to 19 are sent at their number plus 9: 16 + 9 = 25 = 0x19, and 19 + 9 = 28 = 0x1C.
    // Tracks 0 to 15 and the header's 0x7F go out as they are.
    const Case cases[] = {{0, 0x00}, {15, 0x0F}, {16, 0x19}, {17, 0x1A}, {19, 0x1C}, {0x7F, 0x7F}};
    for (const auto& c : cases) {
        Block b{};
        Data d = Filled(0xA5);
        PackBlockData(d.data(), b.data() + BulkBlock::kDataStart);
        BuildSongBlockMessage(2, c.track, b.data());
        // Read as two 7-bit digits, 0x01 0x13 is 1 x 128 + 19 = 147, the number of packed data
        // bytes that follow the address.
        const uint8_t head[9] = {0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, 0x11, 0x02, c.address};
        EXPECT_EQ(0, std::memcmp(b.data(), head, 9)) << "track " << c.track;
        // Count, address, data and checksum add up to a multiple of 128.
        const unsigned sum = std::accumulate(b.begin() + 4, b.begin() + 157, 0u);
        EXPECT_EQ(sum % 128, 0u) << "track " << c.track;
        EXPECT_LT(b[156], 0x80);
        EXPECT_EQ(b[157], 0xF7);
    }
}

// The checksum is the negated sum modulo 128. A sum of 0x80 must therefore give 0, not 128, which
// would not fit in a 7-bit byte; a sum of 1 gives 128 - 1 = 0x7F.
TEST(SongBlockMessage, ChecksumOfBytesSummingToAMultipleOf128IsZero) {
    uint8_t bytes[] = {0x01, 0x13, 0x11, 0x00, 0x5B}; // 0x01 + 0x13 + 0x11 + 0x5B = 0x80
    EXPECT_EQ(BlockChecksum(bytes, 0, 4), 0);
    uint8_t one[] = {0x01};
    EXPECT_EQ(BlockChecksum(one, 0, 0), 0x7F);
}

TEST(SongBlockMessage, ChecksumBringsAnyRangeOfAnyBytesToAMultipleOf128) {
    // Ranges of every alignment and length, over bytes with the high bit set
    // as well as without: the range plus its checksum sums to a multiple of
    // 128, and the checksum is a 7-bit value.
    std::vector<uint8_t> bytes(1200);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151 + (i >> 3) * 7 + 0x80 * (i % 3 == 0));
    struct Range {
        size_t first, last;
    };
    // Both ends are inclusive, so {4, 155} is 152 bytes, the range a song block's checksum covers.
    // The last two ranges are 512 and 513 bytes long, on and just past a multiple of 8, where a
    // loop that works in groups of eight has no remainder or a remainder of one.
    for (const Range r : {Range{0, 0}, Range{4, 155}, Range{1, 8}, Range{3, 10}, Range{5, 1030}, Range{0, 1199},
                          Range{7, 7 + 8 * 64 - 1}, Range{2, 2 + 8 * 64}}) {
        SCOPED_TRACE(testing::Message() << r.first << ".." << r.last);
        const uint8_t checksum = BlockChecksum(bytes.data(), r.first, r.last);
        const unsigned sum = std::accumulate(bytes.begin() + static_cast<ptrdiff_t>(r.first),
                                             bytes.begin() + static_cast<ptrdiff_t>(r.last) + 1, 0u);
        EXPECT_LT(checksum, 0x80);
        EXPECT_EQ((sum + checksum) % 128, 0u);
    }
    std::vector<uint8_t> ff(152, 0xFF); // 152 x 255 = 38760, low byte 0x68
    // 0x68 is 104, already below 128, so the checksum is 128 - 104 = 24 = 0x18.
    EXPECT_EQ(BlockChecksum(ff.data(), 0, 151), 0x18);
}

// --- reception ---------------------------------------------------------------

TEST(SongImageReception, SixHeaderBlocksFillTheHeaderAndASeventhStartsOver) {
    SongImage image;
    for (int n = 0; n < 6; ++n) {
        ASSERT_TRUE(image.AddReceivedBlock(SongBlock(0x7F, Filled(static_cast<uint8_t>(0x10 + n))).data()));
        // The count is the position of the next header block and returns to 0 after the sixth, so
        // 0 can mean either no header block yet or a complete header.
        EXPECT_EQ(image.HeaderBlockCount(), (n + 1) % 6);
    }
    // The pointer is taken once and read again after the seventh block, so the test also relies on
    // the header staying at the same place in memory.
    const uint8_t* h = image.SongHeader();
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(h[128 * n], 0x10 + n);
        EXPECT_EQ(h[128 * n + 127], 0x10 + n);
    }
    // The sixth block gives only its first 14 bytes: 640-653.
    EXPECT_EQ(h[640], 0x15);
    EXPECT_EQ(h[653], 0x15);
    for (int t = 0; t < SongImage::kTrackCount; ++t) EXPECT_TRUE(image.IsTrackEmpty(t));

    ASSERT_TRUE(image.AddReceivedBlock(SongBlock(0x7F, Filled(0x66)).data()));
    EXPECT_EQ(h[0], 0x66);
    EXPECT_EQ(h[127], 0x66);
    // The new first block replaces bytes 0 to 127 alone. Byte 128 still comes from the second
    // block of the previous round, so a header that is being received again mixes old and new data
    // until its sixth block.
    EXPECT_EQ(h[128], 0x11);
    EXPECT_EQ(image.HeaderBlockCount(), 1);
}

// Address 0x10 is track 16 directly, and 0x19 is the same track in the form used for sending.
// Blocks carry no position within their track, so arrival order alone decides where the bytes go.
TEST(SongImageReception, BothAddressFormsOfTrack16AppendInArrivalOrder) {
    SongImage image;
    ASSERT_TRUE(image.AddReceivedBlock(SongBlock(0x10, Filled(0x01)).data()));
    ASSERT_TRUE(image.AddReceivedBlock(SongBlock(0x19, Filled(0x02)).data()));
    ASSERT_TRUE(image.AddReceivedBlock(SongBlock(0x1C, Filled(0x03)).data()));
    ASSERT_TRUE(image.AddReceivedBlock(SongBlock(0x00, Filled(0x04)).data()));

    auto t16 = Track(image, 16);
    ASSERT_EQ(t16.size(), 256u);
    EXPECT_EQ(t16[0], 0x01);
    EXPECT_EQ(t16[127], 0x01);
    EXPECT_EQ(t16[128], 0x02);
    EXPECT_EQ(t16[255], 0x02);
    EXPECT_GE(image.TrackCapacity(16), t16.size()); // room for both blocks; the size above is exact
    EXPECT_EQ(Track(image, 19), std::vector<uint8_t>(128, 0x03));
    EXPECT_EQ(Track(image, 0), std::vector<uint8_t>(128, 0x04));
}

TEST(SongImageReception, ThousandsOfBlocksOfOneTrackKeepEveryByteAndReallocateRarely) {
    // A bulk file made from a long MIDI file can hold thousands of blocks of
    // one track; a buffer grown one block at a time copies the track once
    // per block (quadratic). Each block carries its own number in its bytes.
    constexpr int kBlocks = 3000;
    SongImage image;
    int reallocations = 0;
    size_t capacity = 0;
    for (int n = 0; n < kBlocks; ++n) {
        Data d;
        // The value wraps at 256, and neighbouring blocks differ by 7 at each position, so a block
        // that is lost, doubled or swapped with its neighbour shows up in the comparison below.
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(n * 7 + i);
        ASSERT_TRUE(image.AddReceivedBlock(SongBlock(0x05, d).data()));
        ASSERT_EQ(image.TrackSize(5), 128 * (n + 1));
        ASSERT_GE(image.TrackCapacity(5), static_cast<size_t>(image.TrackSize(5)));
        // Counts changes of capacity, the first allocation included because the count starts from
        // a capacity of 0.
        if (image.TrackCapacity(5) != capacity) ++reallocations;
        capacity = image.TrackCapacity(5);
    }
    EXPECT_LT(reallocations, 40); // half again each time: about 20
    auto bytes = Track(image, 5);
    ASSERT_EQ(bytes.size(), size_t{128} * kBlocks);
    for (int n = 0; n < kBlocks; ++n)
        for (size_t i = 0; i < 128; ++i)
            ASSERT_EQ(bytes[128 * n + i], static_cast<uint8_t>(n * 7 + i)) << "block " << n << " byte " << i;
}

// The addresses are the edges of the two gaps: 0x14 to 0x18 lies between the direct and the high
// track addresses, 0x1D to 0x7E between the high ones and the header. The call still returns true,
// so a caller must not take true to mean that data was stored.
TEST(SongImageReception, BlocksAddressedToNothingChangeNothingAndSucceed) {
    for (uint8_t address : {0x14, 0x18, 0x1D, 0x7E}) {
        SongImage image;
        EXPECT_TRUE(image.AddReceivedBlock(SongBlock(address, Filled(0x33)).data())) << int(address);
        for (int t = 0; t < SongImage::kTrackCount; ++t) EXPECT_TRUE(image.IsTrackEmpty(t));
        EXPECT_EQ(image.HeaderBlockCount(), 0);
        EXPECT_EQ(image.SongHeader()[0], 0);
    }
}

TEST(SongImageReception, OnlyTheAddressAndDataMatterNotPrefixNumberOrChecksum) {
    SongImage image;
    Block b = SongBlock(0x03, Filled(0x42), 7);
    b[1] = 0x00;   // not the manufacturer
    b[7] = 0x55;   // song number
    b[156] ^= 0x7F; // wrong checksum
    ASSERT_TRUE(image.AddReceivedBlock(b.data()));
    EXPECT_EQ(Track(image, 3), std::vector<uint8_t>(128, 0x42));
}

TEST(SongImageReception, AShortBlockIsIgnoredWithoutReadingPastIt) {
    SongImage image;
    Block b = SongBlock(0x01, Filled(0x42));
    // The vector holds exactly 100 bytes, so a read beyond them is an error under the sanitizers.
    // The length is passed here so that the image can tell the block is incomplete.
    std::vector<uint8_t> shortBlock(b.begin(), b.begin() + 100);
    EXPECT_TRUE(image.AddReceivedBlock(shortBlock.data(), shortBlock.size()));
    EXPECT_TRUE(image.IsTrackEmpty(1));
}

// --- appends -----------------------------------------------------------------

TEST(SongImageAppend, CapacityGrowsIn2048ByteStepsAndKeepsTheBytes) {
    SongImage image;
    ASSERT_TRUE(image.AppendTrackBytes(4, nullptr, 0));
    EXPECT_EQ(image.TrackCapacity(4), 0u); // nothing appended, nothing allocated
    EXPECT_TRUE(image.IsTrackEmpty(4));

    std::vector<uint8_t> first(2047);
    for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(i * 7);
    // 2047 bytes leave one byte free in the first 2048-byte step. The next single byte must fill
    // it without an allocation, and the one after that, byte 2049, must force the growth to 4096.
    ASSERT_TRUE(image.AppendTrackBytes(4, first.data(), 2047));
    EXPECT_EQ(image.TrackCapacity(4), 2048u);
    const uint8_t* buffer = image.TrackData(4);

    const uint8_t one = 0xE1, two = 0xE2;
    ASSERT_TRUE(image.AppendTrackBytes(4, &one, 1));
    EXPECT_EQ(image.TrackCapacity(4), 2048u);
    EXPECT_EQ(image.TrackData(4), buffer); // the same buffer, not reallocated

    ASSERT_TRUE(image.AppendTrackBytes(4, &two, 1));
    EXPECT_EQ(image.TrackCapacity(4), 4096u);
    auto bytes = Track(image, 4);
    ASSERT_EQ(bytes.size(), 2049u);
    // The first 2047 bytes went through the reallocation, so this checks that growing copied them.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin()));
    EXPECT_EQ(bytes[2047], 0xE1);
    EXPECT_EQ(bytes[2048], 0xE2);
}

TEST(SongImageAppend, ALongRunOfSmallAppendsKeepsEveryByteAndReallocatesRarely) {
    // The encoder appends a few bytes per event; a track of 600 KB grown one
    // 2048-byte step at a time would be copied about 300 times over.
    constexpr int kAppends = 200000;
    SongImage image;
    int reallocations = 0;
    size_t capacity = 0;
    for (int n = 0; n < kAppends; ++n) {
        // The three bytes spell the append's number, low byte first. 200000 fits in 24 bits, so no
        // two appends are alike and a misplaced one is found at its exact index.
        const uint8_t three[3] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)};
        ASSERT_TRUE(image.AppendTrackBytes(7, three, 3));
        const size_t now = image.TrackCapacity(7);
        ASSERT_GE(now, static_cast<size_t>(image.TrackSize(7)));
        // Growing by half must still round up to the granule, so that the capacity stays a
        // multiple of it however the size was reached.
        ASSERT_EQ(now % SongImage::kAppendGranule, 0u) << now;
        if (now != capacity) ++reallocations;
        capacity = now;
    }
    EXPECT_LT(reallocations, 30); // half again each time: about 14
    auto bytes = Track(image, 7);
    ASSERT_EQ(bytes.size(), size_t{3} * kAppends);
    for (int n = 0; n < kAppends; ++n) {
        ASSERT_EQ(bytes[3 * n], static_cast<uint8_t>(n)) << n;
        ASSERT_EQ(bytes[3 * n + 1], static_cast<uint8_t>(n >> 8)) << n;
        ASSERT_EQ(bytes[3 * n + 2], static_cast<uint8_t>(n >> 16)) << n;
    }
}

TEST(SongImageAppend, AnAppendPastThe32BitSizeFailsWithNotEnoughMemoryAndKeepsTheTrack) {
    // The recorder has to be in place before the failing append, since the failure is reported
    // through a message box as well as by the return value.
    platform::ScopedMessageRecorder messages;
    SongImage image;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(image.AppendTrackBytes(2, bytes, 4));
    // The length is checked before a single byte is read from the source.
    EXPECT_FALSE(image.AppendTrackBytes(2, bytes, INT32_MAX - 1));
    ASSERT_EQ(messages.recorder.calls.size(), 1u);
    EXPECT_EQ(messages.recorder.calls[0].text, "Not enough memory.");
    EXPECT_EQ(messages.recorder.calls[0].caption, "");
    EXPECT_EQ(messages.recorder.calls[0].owner, nullptr);
    EXPECT_EQ(Track(image, 2), std::vector<uint8_t>(bytes, bytes + 4));
}

// Tracks run from 0 to 19. Here -1 is an error, whereas ClearTracks takes it to mean all tracks. A
// negative length is refused, but a length of zero succeeds even with a null pointer.
TEST(SongImageAppend, ATrackOutsideTheSongOrANegativeLengthIsRefused) {
    SongImage image;
    const uint8_t b = 0x90;
    EXPECT_FALSE(image.AppendTrackBytes(20, &b, 1));
    EXPECT_FALSE(image.AppendTrackBytes(-1, &b, 1));
    EXPECT_FALSE(image.AppendTrackBytes(0, &b, -1));
    EXPECT_TRUE(image.IsTrackEmpty(0));
}

// --- clearing and setters ----------------------------------------------------

TEST(SongImageClear, OneTrackOrAllTracksAndTheSongPropertiesButNeverTheHeader) {
    SongImage image;
    const uint8_t b[3] = {0xC0, 0x3C, 0x64};
    for (int t = 0; t < SongImage::kTrackCount; ++t) ASSERT_TRUE(image.AppendTrackBytes(t, b, 3));
    ASSERT_TRUE(image.AddReceivedBlock(SongBlock(0x7F, Filled(0x21)).data()));
    image.SetTempo(1200);
    image.SetTimeSignature(3, 4);
    image.SetSongName("Tune");

    // Clearing a single track drops its bytes and leaves the tempo, time signature and name alone,
    // since those belong to the whole song.
    image.ClearTracks(5);
    EXPECT_TRUE(image.IsTrackEmpty(5));
    EXPECT_EQ(image.TrackData(5), nullptr);
    EXPECT_FALSE(image.IsTrackEmpty(4));
    EXPECT_FALSE(image.IsTrackEmpty(6));
    EXPECT_EQ(image.Tempo(), 1200);
    EXPECT_EQ(image.TimeSigNumerator(), 3);
    EXPECT_STREQ(image.SongName(), "Tune    ");

    // With -1 the song properties go together with the tracks, but the received header and its
    // block count stay. Code that needs an empty header as well has to call ClearAll.
    image.ClearTracks(-1);
    for (int t = 0; t < SongImage::kTrackCount; ++t) EXPECT_TRUE(image.IsTrackEmpty(t));
    EXPECT_EQ(image.Tempo(), 0);
    EXPECT_EQ(image.TimeSigNumerator(), 0);
    EXPECT_EQ(image.TimeSigDenominator(), 0);
    EXPECT_FALSE(image.HasSongName());
    EXPECT_EQ(image.SongHeader()[0], 0x21);
    EXPECT_EQ(image.HeaderBlockCount(), 1);

    image.ClearAll();
    EXPECT_EQ(image.SongHeader()[0], 0);
    EXPECT_EQ(image.HeaderBlockCount(), 0);
}

// Clamping has to come before the conversion to 16 bits. Narrowed first, 40000 would become -25536
// and 65636 would become 100, and both would then be raised to 250 instead of lowered to 3000.
TEST(SongImageSetters, TempoIsClampedTo250Through3000BeforeItIsNarrowed) {
    struct Case {
        int32_t value;
        int16_t stored;
    };
    const Case cases[] = {
        {1200, 1200}, {100, 250}, {4000, 3000}, {250, 250}, {3000, 3000}, {-5, 250}, {0, 250},
        {40000, 3000}, // would be negative in 16 bits
        {65636, 3000}, // would be 100 in 16 bits
    };
    for (const auto& c : cases) {
        SongImage image;
        image.SetTempo(c.value);
        EXPECT_EQ(image.Tempo(), c.stored) << c.value;
    }
}

// Longer text is cut at eight characters, and null counts as empty text. A tab and 0x80 become
// '#', while 0x7F is kept as it is.
TEST(SongImageSetters, TheNameIsEightCharactersPaddedWithSpacesAndUnprintablesBecomeHashes) {
    struct Case {
        const char* text;
        const char* stored;
    };
    const Case cases[] = {
        {"Thirteen char", "Thirteen"},
        {"abc\tdefg", "abc#defg"},
        {"AB", "AB      "},
        {"", "        "},
        {nullptr, "        "},
        {"\x80\x7F~ x", "#\x7F~ x   "},
    };
    for (const auto& c : cases) {
        SongImage image;
        image.SetSongName(c.text);
        EXPECT_EQ(std::string(image.SongName(), 8), c.stored) << (c.text ? c.text : "(null)");
        // The ninth byte is the terminator, which lets the padded name be read as a C string.
        EXPECT_EQ(image.SongName()[8], '\0');
    }
}

// Unlike the tempo, the time signature is not limited in any way, so code that reads it has to
// cope with a zero denominator or a negative numerator.
TEST(SongImageSetters, TimeSignatureIsStoredUnchanged) {
    SongImage image;
    image.SetTimeSignature(7, 8);
    EXPECT_EQ(image.TimeSigNumerator(), 7);
    EXPECT_EQ(image.TimeSigDenominator(), 8);
    image.SetTimeSignature(-3, 0);
    EXPECT_EQ(image.TimeSigNumerator(), -3);
    EXPECT_EQ(image.TimeSigDenominator(), 0);
}
