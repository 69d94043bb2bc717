/*
 * Keeps a message's bytes and kind tag in step: copying, moving and emptying change both together.
 * The clear builders share one helper that copies a constant message and patches the number in the
 * copy.
 */
#include "bulkfile/sysex_buffer.h"

#include <algorithm>
#include <utility>

namespace bulkfile {

SysExBuffer::SysExBuffer(SysExBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)), kind_(other.kind_) {
    other.Release();
}

SysExBuffer& SysExBuffer::operator=(SysExBuffer&& other) noexcept {
    // Without this test a self-move would end in Release and lose the message.
    if (this != &other) {
        bytes_ = std::move(other.bytes_);
        kind_ = other.kind_;
        other.Release();
    }
    return *this;
}

void SysExBuffer::Reset() {
    bytes_.clear();
    kind_ = None;
}

void SysExBuffer::Assign(const uint8_t* source, uint32_t length, int32_t kind) {
    // Built before bytes_ is replaced, so source may point into this buffer's own bytes.
    std::vector<uint8_t> fresh(length, 0);
    if (source && length) std::copy(source, source + length, fresh.begin());
    bytes_ = std::move(fresh);
    kind_ = kind;
}

void SysExBuffer::CopyFrom(const SysExBuffer& other) {
    bytes_ = other.bytes_;
    kind_ = other.kind_;
}

void SysExBuffer::Release() {
    // clear() would keep the capacity; the swap gives the memory back.
    std::vector<uint8_t>().swap(bytes_);
    kind_ = None;
}

namespace {

// The stored forms carry FF in the number byte; the builder puts the number
// there, so the stored message itself never changes.
constexpr uint8_t kSongClear[9] = {0xF0, 0x43, 0x10, 0x5F, 0x18, 0x00, 0x00, 0xFF, 0xF7};
constexpr uint8_t kPatternClear[9] = {0xF0, 0x43, 0x10, 0x5F, 0x18, 0x01, 0x00, 0xFF, 0xF7};

SysExBuffer BuildClear(const uint8_t (&stored)[9], int number) {
    SysExBuffer b;
    b.Assign(stored, sizeof stored, SysExBuffer::ParameterChange);
    // The mask keeps a 7-bit data byte: 19 becomes 13 hex, 128 wraps to 0.
    b.Bytes()[7] = static_cast<uint8_t>(number & 0x7F);
    return b;
}

} // namespace

SysExBuffer BuildSongClear(int song) { return BuildClear(kSongClear, song); }
SysExBuffer BuildPatternClear(int pattern) { return BuildClear(kPatternClear, pattern); }

} // namespace bulkfile
