#include "song/bulk_block.h"

uint8_t BlockChecksum(const uint8_t* bytes, size_t first, size_t last) {
    unsigned sum = 0;
    for (size_t i = first; i <= last; ++i) sum += bytes[i];
    return static_cast<uint8_t>((0u - (sum & 0xFFu)) & 0x7Fu);
}
