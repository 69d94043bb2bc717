#pragma once
// A read position in a buffer that can only fail cleanly: every read checks
// the bytes that remain and leaves the position unchanged when they are not
// there. The MIDI file's chunk and event readers and the conversion's
// variable-length numbers read through it.

#include <cstddef>
#include <cstdint>

namespace midifile {

class ByteCursor {
public:
    ByteCursor() = default;
    ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    size_t Size() const { return size_; }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    bool AtEnd() const { return pos_ >= size_; }
    // The bytes from the position on (Remaining() of them).
    const uint8_t* Here() const { return data_ ? data_ + pos_ : data_; }

    bool Peek(uint8_t& value) const {
        if (pos_ >= size_) return false;
        value = data_[pos_];
        return true;
    }
    bool ReadByte(uint8_t& value) {
        if (!Peek(value)) return false;
        ++pos_;
        return true;
    }
    // Big-endian numbers, as every number of a MIDI file is stored.
    bool ReadU16(uint16_t& value) {
        if (Remaining() < 2) return false;
        value = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
        pos_ += 2;
        return true;
    }
    bool ReadU32(uint32_t& value) {
        if (Remaining() < 4) return false;
        value = (uint32_t{data_[pos_]} << 24) | (uint32_t{data_[pos_ + 1]} << 16) |
                (uint32_t{data_[pos_ + 2]} << 8) | uint32_t{data_[pos_ + 3]};
        pos_ += 4;
        return true;
    }
    // Moves on by `count` bytes; false, and no move, when fewer remain.
    bool Skip(size_t count) {
        if (count > Remaining()) return false;
        pos_ += count;
        return true;
    }
    // Moves on by `count` bytes or to the end, whichever comes first.
    void SkipClamped(size_t count) { pos_ += count < Remaining() ? count : Remaining(); }
    // A cursor over the next min(count, Remaining()) bytes; this one does not move.
    ByteCursor Window(size_t count) const {
        return ByteCursor(Here(), count < Remaining() ? count : Remaining());
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
};

} // namespace midifile
