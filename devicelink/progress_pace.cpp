#include "devicelink/progress_pace.h"

#include "bulkfile/bulk_file.h"
#include "devicelink/transfer.h"
#include "song/bulk_block.h"

#include <algorithm>

using song::BulkBlock;
using bulkfile::kBulkRecordSize;

namespace devicelink {

namespace {
uint64_t MessageMicros(uint64_t pauseMs, uint32_t length) { return std::max(pauseMs, WireTimeMs(length)) * 1000; }
} // namespace

ProgressPace SentBlockPace() { return {MessageMicros(kBlockPauseMs, BulkBlock::kSize)}; }

ProgressPace SentFileBytePace() {
    // Whole microseconds a byte, rounded up: a 208-byte record takes 67 ms.
    const uint64_t record = MessageMicros(kBlockPauseMs, static_cast<uint32_t>(kBulkRecordSize));
    // 67000 microseconds over 208 bytes give 323; plain division would give 322 and make the
    // estimate fall short.
    return {(record + kBulkRecordSize - 1) / kBulkRecordSize};
}

ProgressPace ReceivedBlockPace() { return {WireTimeMs(BulkBlock::kSize) * 1000}; }

} // namespace devicelink
