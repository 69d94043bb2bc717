#include "song/bulk_block.h"

#include <cstring>

namespace song {

uint8_t BlockChecksum(const uint8_t* bytes, size_t first, size_t last) {
    // Only the low 8 bits of the sum count. Eight bytes at a time: the even
    // and the odd bytes of a 64-bit word are added into four 16-bit lanes,
    // which cannot overflow within 64 words; the lanes are then summed.
    constexpr uint64_t kLaneMask = 0x00FF00FF00FF00FFull;
    auto fold = [](uint64_t lanes) {
        return (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
    };
    uint64_t sum = 0;
    uint64_t lanes = 0;
    int words = 0;
    size_t i = first;
    for (; i <= last && last - i >= 7; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        lanes += (word & kLaneMask) + ((word >> 8) & kLaneMask);
        if (++words == 64) {
            sum += fold(lanes);
            lanes = 0;
            words = 0;
        }
    }
    sum += fold(lanes);
    for (; i <= last; ++i) sum += bytes[i];
    return static_cast<uint8_t>((0u - (static_cast<unsigned>(sum) & 0xFFu)) & 0x7Fu);
}

} // namespace song
