// The song header a converted song is sent with: the new-song header byte
// for byte, its three setters and the header built for a song.

#include "bulkfile/header_template.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using bulkfile::BuildConvertedSongHeader;
using bulkfile::BuildHeaderData;
using bulkfile::NewSongHeader;
using bulkfile::SetHeaderName;
using bulkfile::SetHeaderTempo;
using bulkfile::SetHeaderTimeSignature;
using bulkfile::SongHeaderArea;
using bulkfile::SysExBuffer;
using bulkfile::kSongHeaderBytes;

namespace {

std::string Hex(const uint8_t* b, size_t n) {
    std::string s;
    // Room for a space, two hex digits and the terminating zero. The first byte is printed without
    // the space, so results can be compared with plain text such as "05 4B".
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
        s += buf;
    }
    return s;
}

class HeaderTemplate : public ::testing::Test {
protected:
    // A fresh copy for each test, so setters can change it freely without affecting the others.
    SongHeaderArea songHeaderTemplate = NewSongHeader();
    std::string Bytes(size_t from, size_t count) const { return Hex(songHeaderTemplate.data() + from, count); }
};

TEST_F(HeaderTemplate, TheNewSongHeaderHoldsEveryRunOfTheSequencersLayout) {
    struct Run {
        size_t offset;
        std::vector<uint8_t> bytes; // or one value repeated `count` times
        size_t count;
    };
    // A count of 0 means the bytes are listed literally; any other count repeats the first byte
    // that many times. So {2, {0x00}, 6} stands for six zeros at offsets 2 to 7.
    const std::vector<Run> runs = {
        {0, {0x04, 0xB0}, 0},   {2, {0x00}, 6},   {8, {0xFE, 0xFE}, 0}, {10, {0x20}, 8},
        {18, {0x00, 0x00, 0x7F, 0x7E, 0x00, 0x40, 0x7F, 0x1C, 0xFF, 0x00, 0x00, 0x0C, 0x00, 0x40}, 0},
        {32, {0x00}, 9},        {41, {0x7F}, 1},  {42, {0x00}, 47},     {89, {0x02}, 1},
        {90, {0x00}, 6},        {96, {0x64}, 16}, {112, {0x40}, 16},    {128, {0x7F}, 16},
        {144, {0x00}, 16},      {160, {0x28}, 16}, {176, {0x00}, 16},   {192, {0x40}, 80},
        {272, {0x42}, 16},      {288, {0x7F, 0x7F, 0x00, 0x00}, 0},     {292, {0x40}, 32},
        {324, {0x4F, 0x4B, 0x74, 0x7F, 0x66, 0x7F, 0x5D, 0x7F, 0x6E, 0x7B, 0x5B, 0x5C, 0x60, 0x69, 0x6B, 0x6E}, 0},
        {340, {0x4F, 0x4B, 0x74, 0x7F, 0x66, 0x7F, 0x5D, 0x7F, 0x6E, 0x7B, 0x5B, 0x5C, 0x60, 0x69, 0x6B, 0x6E}, 0},
        {356, {0x40}, 10},      {366, {0x4D, 0x4D, 0x4D, 0x22, 0x2E, 0x2E}, 0},
        {372, {0x40}, 10},      {382, {0x4D, 0x4D, 0x4D, 0x22, 0x2E, 0x2E}, 0},
        {388, {0x7F, 0x7F, 0x20, 0x7F, 0x20, 0x20}, 0}, {394, {0x7F}, 4}, {398, {0x20}, 3},
        {401, {0x7F}, 5},       {406, {0x20, 0x7F, 0x20, 0x20}, 0}, {410, {0x7F}, 4}, {414, {0x20}, 3},
        {417, {0x7F}, 35},      {452, {0x40}, 96},
        {548, {0x01, 0x00, 0x12, 0x0A, 0x08, 0x0D, 0x31, 0x41, 0x00, 0x06, 0x36, 0x4D, 0x6A, 0x00, 0x00, 0x05, 0x00,
               0x00, 0x0D, 0x05, 0x06, 0x83, 0x13, 0x88, 0x13, 0x88, 0x00, 0x4A, 0x00, 0x20, 0x00, 0x00, 0x00, 0x7F}, 0},
        {582, {0x00}, 16},      {598, {0x64}, 32}, {630, {0x00}, 24},
    };
    size_t covered = 0;
    for (const auto& r : runs) {
        std::vector<uint8_t> want = r.count ? std::vector<uint8_t>(r.count, r.bytes[0]) : r.bytes;
        EXPECT_EQ(Hex(NewSongHeader().data() + r.offset, want.size()), Hex(want.data(), want.size())) << "offset " << r.offset;
        // Each run must begin where the one before it ended, which rules out gaps and overlaps in
        // the table. Together with the final check on the total, the last run ending at 630 + 24 =
        // 654, every byte of the header is compared.
        EXPECT_EQ(r.offset, covered) << "runs are contiguous";
        covered = r.offset + want.size();
    }
    EXPECT_EQ(covered, kSongHeaderBytes);
    EXPECT_EQ(songHeaderTemplate, NewSongHeader());
}

TEST_F(HeaderTemplate, TheTimeSignatureByteHoldsNumeratorMinusOneAndTheDenominatorCode) {
    const struct {
        int numerator, denominator, byte;
    } cases[] = {{3, 8, 0x12}, {6, 8, 0x2A}, {4, 4, 0x1C}, {4, 2, 0x1C}, {16, 16, 0x79}, {17, 4, 0x04}, {1, 32, 0x04}};
    for (const auto& c : cases) {
        EXPECT_EQ(SetHeaderTimeSignature(songHeaderTemplate, c.numerator, c.denominator), c.byte) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(songHeaderTemplate[25], c.byte) << c.numerator << "/" << c.denominator;
    }
}

TEST_F(HeaderTemplate, TheNameIsPaddedWithZeroBytesAndCutAtEightCharacters) {
    SetHeaderName(songHeaderTemplate, "AB");
    // The new-song header has 0x20 in these eight bytes, so the zeros show that the setter
    // overwrites the whole field and not just the letters given.
    EXPECT_EQ(Bytes(10, 8), "41 42 00 00 00 00 00 00");
    SetHeaderName(songHeaderTemplate, "ABCDEFGHIJ");
    // Includes one byte on either side of the name, at offsets 9 and 18, to show that a
    // ten-character name does not spill over.
    EXPECT_EQ(Bytes(9, 10), "FE 41 42 43 44 45 46 47 48 00");
}

TEST_F(HeaderTemplate, TheTempoIsStoredHighByteFirst) {
    // 1355 is 5 * 256 + 75, hence 05 4B. These are full eight-bit bytes, unlike the seven-bit
    // halves of the list sizes.
    SetHeaderTempo(songHeaderTemplate, 1355);
    EXPECT_EQ(Bytes(0, 3), "05 4B 00");
}

TEST_F(HeaderTemplate, HeaderDataIsTheWholeTemplateAsHeaderKind) {
    // Moves the tempo away from its default of 04 B0, so the comparison below would notice a
    // buffer built from a fresh header instead of from this template.
    SetHeaderTempo(songHeaderTemplate, 900);
    SysExBuffer data = BuildHeaderData(songHeaderTemplate);
    ASSERT_EQ(data.Length(), 654u);
    EXPECT_EQ(data.GetKind(), SysExBuffer::HeaderData);
    EXPECT_EQ(Hex(data.Bytes(), 654), Bytes(0, 654));
}

TEST_F(HeaderTemplate, AConvertedSongSendsItsOwnFieldsOrTheNewSongDefaults) {
    SetHeaderTempo(songHeaderTemplate, 700); // left from an earlier song
    SetHeaderName(songHeaderTemplate, "OLD");
    // Zeros for tempo and time signature stand for "not given" and bring back 04 B0 and 0x1C. The
    // 700 left in the template must not leak into the next song.
    SysExBuffer plain = BuildConvertedSongHeader(songHeaderTemplate, 0, 0, 0, "");
    EXPECT_EQ(Hex(plain.Bytes(), 654), Hex(NewSongHeader().data(), 654));

    SysExBuffer own = BuildConvertedSongHeader(songHeaderTemplate, 1355, 6, 8, "Song");
    EXPECT_EQ(Hex(own.Bytes(), 2), "05 4B");
    EXPECT_EQ(Hex(own.Bytes() + 10, 8), "53 6F 6E 67 00 00 00 00");
    EXPECT_EQ(own.Bytes()[25], 0x2A);
    // Building the header writes into the template that is passed in, so callers find it changed
    // afterwards.
    EXPECT_EQ(Bytes(0, 2), "05 4B") << "the template keeps the last song's values";
}

} // namespace
