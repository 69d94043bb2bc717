#pragma once
// SysExBuffer: one built system-exclusive message, owned, with the kind tag
// that the send path carries along (3 parameter change, 2 song header data).
// The clear builders produce the sequencer's parameter-change messages that
// erase one song or one pattern.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bulkfile {

class SysExBuffer {
public:
    enum Kind : int32_t { None = 0, HeaderData = 2, ParameterChange = 3 };

    SysExBuffer() = default;
    SysExBuffer(const SysExBuffer& other) { CopyFrom(other); }
    SysExBuffer& operator=(const SysExBuffer& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    SysExBuffer(SysExBuffer&& other) noexcept;
    SysExBuffer& operator=(SysExBuffer&& other) noexcept;
    ~SysExBuffer() = default;

    // Empty, without a message: the initial state.
    void Reset();
    // Replaces the message with a copy of `length` bytes of `source`; a null
    // source leaves `length` zero bytes, a zero length no bytes at all.
    void Assign(const uint8_t* source, uint32_t length, int32_t kind);
    // An independent copy of the other buffer's bytes, length and kind.
    void CopyFrom(const SysExBuffer& other);
    // Frees the bytes and zeroes every field.
    void Release();

    const uint8_t* Bytes() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    uint8_t* Bytes() { return bytes_.empty() ? nullptr : bytes_.data(); }
    uint32_t Length() const { return static_cast<uint32_t>(bytes_.size()); }
    int32_t GetKind() const { return kind_; }
    const std::vector<uint8_t>& Vector() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int32_t kind_ = None;
};

// F0 43 10 5F 18 00 00 nn F7: parameter change at 18 00 00 = song nn (0-19).
SysExBuffer BuildSongClear(int song);
// F0 43 10 5F 18 01 00 nn F7: parameter change at 18 01 00 = pattern nn (0-63).
SysExBuffer BuildPatternClear(int pattern);

} // namespace bulkfile
