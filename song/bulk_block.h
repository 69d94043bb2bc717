#pragma once
// The sequencer's bulk dump block, the one message that carries song and
// pattern data in both directions:
//
//   byte 0       F0            start of system exclusive
//   byte 1       43            manufacturer
//   byte 2       0n            bulk dump, device number n (0 here)
//   byte 3       5F            model
//   bytes 4-5    count         data bytes = high * 128 + low (01 13 = 147)
//   byte 6       address high  11 song, 12 pattern, 15 lists; 10-1F all ours
//   byte 7       address mid   song 0-19 or pattern 0-63
//   byte 8       address low   part of the song (track, 7F header)
//   bytes 9..    data          147 seven-bit bytes carrying 128 data bytes
//   byte 156     checksum      see BlockChecksum
//   byte 157     F7
//
// Song and pattern blocks are always 158 bytes long. Everything after byte 0
// up to the final F7 is a 7-bit data byte.

#include <array>
#include <cstddef>
#include <cstdint>

namespace song {

struct BulkBlock {
    static constexpr size_t kSize = 158;          // song or pattern block
    static constexpr size_t kDataBytes = 128;     // song data per block
    static constexpr size_t kPackedBytes = 147;   // the same, as 7-bit bytes
    static constexpr size_t kPrefixLength = 7;    // bytes 0-6

    static constexpr size_t kDeviceByte = 2;
    static constexpr size_t kCountHighByte = 4;
    static constexpr size_t kCountLowByte = 5;
    static constexpr size_t kAddressHighByte = 6;
    static constexpr size_t kNumberByte = 7;      // address mid
    static constexpr size_t kAddressLowByte = 8;
    static constexpr size_t kDataStart = 9;
    static constexpr size_t kChecksumByte = 156;
    static constexpr size_t kEndByte = 157;

    static constexpr uint8_t kAddressSong = 0x11;
    static constexpr uint8_t kAddressPattern = 0x12;
    static constexpr uint8_t kAddressLists = 0x15;
    static constexpr uint8_t kAddressHeader = 0x7F; // address low of a song header block

    // Bytes 0-3 of every bulk dump from this sequencer with device number 0.
    static constexpr std::array<uint8_t, 4> kDumpStart{0xF0, 0x43, 0x00, 0x5F};
    static constexpr std::array<uint8_t, kPrefixLength> kSongPrefix{0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, kAddressSong};
    static constexpr std::array<uint8_t, kPrefixLength> kPatternPrefix{0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, kAddressPattern};

    std::array<uint8_t, kSize> bytes{};
};

// The sum of bytes[first..last] modulo 256, negated and masked with 0x7F: the
// value that makes count, address, data and checksum add up to a multiple of
// 128. A song or pattern block is summed over bytes 4-155 and stores the
// result at byte 156.
uint8_t BlockChecksum(const uint8_t* bytes, size_t first, size_t last);

} // namespace song
