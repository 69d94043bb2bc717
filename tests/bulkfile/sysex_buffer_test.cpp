// SysExBuffer and the clear messages.

#include "bulkfile/sysex_buffer.h"

#include <gtest/gtest.h>

#include <vector>

using bulkfile::BuildPatternClear;
using bulkfile::BuildSongClear;
using bulkfile::SysExBuffer;

namespace {

TEST(SysExBuffer, AssignCopiesTheBytesAndCopiesAreIndependent) {
    const uint8_t bytes[] = {0xF0, 0x01, 0xF7};
    SysExBuffer a;
    a.Assign(bytes, 3, SysExBuffer::ParameterChange);
    SysExBuffer b;
    b.CopyFrom(a);
    // Changed after the copy was made: if both shared storage, b would now show 0x02. The copy c
    // is likewise taken before b is released and must keep its three bytes.
    a.Bytes()[1] = 0x02;
    EXPECT_EQ(b.Vector(), (std::vector<uint8_t>{0xF0, 0x01, 0xF7}));
    EXPECT_EQ(b.GetKind(), SysExBuffer::ParameterChange);
    SysExBuffer c = b;
    b.Release();
    EXPECT_EQ(b.Length(), 0u);
    EXPECT_EQ(b.Bytes(), nullptr);
    EXPECT_EQ(b.GetKind(), SysExBuffer::None);
    EXPECT_EQ(c.Length(), 3u);
}

TEST(SysExBuffer, AssignWithoutSourceOrLengthGivesZerosOrNothing) {
    SysExBuffer b;
    // A null source is allowed and gives a zeroed buffer of the requested length.
    b.Assign(nullptr, 4, SysExBuffer::HeaderData);
    EXPECT_EQ(b.Vector(), std::vector<uint8_t>(4, 0));
    const uint8_t one = 0x7F;
    // The buffer holds four bytes at this point, so a length of 0 has to drop them, even with a
    // valid source.
    b.Assign(&one, 0, SysExBuffer::HeaderData);
    EXPECT_EQ(b.Bytes(), nullptr);
    EXPECT_EQ(b.Length(), 0u);
}

TEST(ClearMessages, CarryTheSongOrPatternNumberInByte7) {
    // Byte 5 is 0 for a song and 1 for a pattern. The number goes in unchanged, counted from zero:
    // 19 becomes 0x13 and 63 becomes 0x3F.
    EXPECT_EQ(BuildSongClear(19).Vector(), (std::vector<uint8_t>{0xF0, 0x43, 0x10, 0x5F, 0x18, 0x00, 0x00, 0x13, 0xF7}));
    EXPECT_EQ(BuildSongClear(0).Vector(), (std::vector<uint8_t>{0xF0, 0x43, 0x10, 0x5F, 0x18, 0x00, 0x00, 0x00, 0xF7}));
    EXPECT_EQ(BuildPatternClear(63).Vector(), (std::vector<uint8_t>{0xF0, 0x43, 0x10, 0x5F, 0x18, 0x01, 0x00, 0x3F, 0xF7}));
    EXPECT_EQ(BuildSongClear(5).GetKind(), SysExBuffer::ParameterChange);
}

} // namespace
