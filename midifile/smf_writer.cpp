/*
 * Gathers small writes in a 64 KiB buffer that goes to the file when the next write would not fit;
 * the destructor does not flush, so callers must end with Flush().
 */
#include "midifile/smf_writer.h"

#include <cstring>

namespace midifile {

namespace {
constexpr size_t kBufferSize = 64 * 1024;
}

SmfWriter::SmfWriter(platform::File& file) : file_(file) { buffer_.reserve(kBufferSize); }

bool SmfWriter::Write(const void* bytes, size_t count) {
    if (failed_) return false;
    // With 65530 bytes buffered, 6 more still fit but 7 flush first, which also keeps a directly
    // written block behind earlier bytes.
    if (buffer_.size() + count > kBufferSize) {
        if (!Flush()) return false;
        if (count > kBufferSize) {
            // A long system-exclusive body goes straight to the file.
            if (!file_.Write(bytes, count)) failed_ = true;
            return !failed_;
        }
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    buffer_.insert(buffer_.end(), p, p + count);
    return true;
}

bool SmfWriter::WriteU16(uint16_t value) {
    // Shifting gives the same order on any host: 0x0180 becomes 01 80.
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Write(bytes, sizeof bytes);
}

bool SmfWriter::WriteU32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Write(bytes, sizeof bytes);
}

bool SmfWriter::Flush() {
    if (failed_) return false;
    if (!buffer_.empty() && !file_.Write(buffer_.data(), buffer_.size())) failed_ = true;
    // Emptied after a failure too; those bytes are not retried.
    buffer_.clear();
    return !failed_;
}

} // namespace midifile
