#pragma once
// Bulk files built by hand for the novox tests: the two list areas, then
// 208-byte records (a 158-byte block, zero padded).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace clitest {

using Bytes = std::vector<uint8_t>;

constexpr size_t kHeader = 1376;  // song list area 336 + pattern list area 1040
constexpr size_t kPatterns = 336; // offset of the pattern list
constexpr size_t kRecord = 208;

// A bulk file under construction: list sizes and 208-byte records.
struct Backup {
    Bytes bytes = Bytes(kHeader, 0);

    // List entry: name, then the size in blocks as two 7-bit bytes.
    Backup& Listed(bool isPattern, int number, const std::string& name, int blocks) {
        const size_t at = (isPattern ? kPatterns : 0) + 16 * static_cast<size_t>(number - 1);
        for (size_t i = 0; i < name.size() && i < 8; ++i) bytes[at + i] = static_cast<uint8_t>(name[i]);
        bytes[at + 8] = static_cast<uint8_t>(blocks >> 7);
        bytes[at + 9] = static_cast<uint8_t>(blocks & 0x7F);
        return *this;
    }
    // A 158-byte block with a correct checksum, zero padded to 208:
    //   F0 43 00 5F | 01 13 (147 data bytes) | 11 song / 12 pattern, number, address low
    //   | data 9-155 | checksum 156 | F7 157
    Backup& Block(bool isPattern, int number, uint8_t fill = 0x15) {
        Bytes r(kRecord, 0);
        const uint8_t head[9] = {0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, static_cast<uint8_t>(isPattern ? 0x12 : 0x11),
                                 static_cast<uint8_t>(number - 1), 0x00};
        std::copy(head, head + 9, r.begin());
        for (size_t i = 9; i <= 155; ++i) r[i] = static_cast<uint8_t>((fill + i) & 0x7F);
        unsigned sum = 0;
        for (size_t i = 4; i <= 155; ++i) sum += r[i];
        r[156] = static_cast<uint8_t>(-sum & 0x7F);
        r[157] = 0xF7;
        bytes.insert(bytes.end(), r.begin(), r.end());
        return *this;
    }
    // Another maker's message, as a busy cable leaves in a dump.
    Backup& Foreign() {
        Bytes r(kRecord, 0);
        const uint8_t m[] = {0xF0, 0x7D, 0x10, 0x01, 0x02, 0x03, 0xF7};
        std::copy(std::begin(m), std::end(m), r.begin());
        bytes.insert(bytes.end(), r.begin(), r.end());
        return *this;
    }
    // A list size without a name.
    Backup& Listed(bool isPattern, int number, int blocks) { return Listed(isPattern, number, "", blocks); }
    // `count` blocks of one song or pattern, each with other data bytes.
    Backup& Blocks(bool isPattern, int number, int count) {
        for (int i = 0; i < count; ++i) Block(isPattern, number, static_cast<uint8_t>(i));
        return *this;
    }
    // Byte `offset` of record `record` (counted from 1).
    uint8_t& At(int record, size_t offset) { return bytes[kHeader + kRecord * static_cast<size_t>(record - 1) + offset]; }
};

} // namespace clitest
