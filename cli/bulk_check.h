#pragma once
// Checks of a bulk file's records that novox blk-info and novox verify
// share. A record holds one message as the sequencer sent it:
//
//   F0 43 0n 5F  count-high count-low  address (3)  data (count)  checksum  F7
//
// The checksum makes count, address, data and checksum add up to a multiple
// of 128 (BlockChecksum). Messages of other makers and models are kept in a
// backup as they came and are not checked here.

#include "devicelink/bulk_file.h"
#include "song/bulk_block.h"

#include <cstddef>
#include <cstdint>

namespace cli {

enum class RecordCheck {
    NotABlock, // not a bulk dump of this sequencer
    TooLong,   // a dump message longer than a record: cut when it was stored
    Good,
    Bad,       // checksum wrong, or no F7 where the count says the block ends
};

inline RecordCheck CheckRecord(const BulkRecord& r) {
    if (r[0] != 0xF0 || r[1] != 0x43 || (r[2] & 0xF0) != 0x00 || r[3] != 0x5F) return RecordCheck::NotABlock;
    const size_t count = static_cast<size_t>(r[BulkBlock::kCountHighByte] & 0x7F) * 128 + (r[BulkBlock::kCountLowByte] & 0x7F);
    const size_t checksumAt = BulkBlock::kDataStart + count; // after 3 address bytes and the data
    if (checksumAt + 1 >= r.size()) return RecordCheck::TooLong;
    const bool good = r[checksumAt] == BlockChecksum(r.data(), BulkBlock::kCountHighByte, checksumAt - 1) &&
                      r[checksumAt + 1] == 0xF7;
    return good ? RecordCheck::Good : RecordCheck::Bad;
}

} // namespace cli
