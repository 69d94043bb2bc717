#pragma once
// One timed MIDI event, and the byte codec of a track: variable-length
// quantities, event sizes and running status.
//
// Message bytes are always held complete, status byte first, exactly as a
// Standard MIDI File carries the event:
//   8n/9n/An/Bn/En  status, data1, data2                     (3 bytes)
//   Cn/Dn           status, data1                            (2 bytes)
//   F0              F0, var-len count, count bytes (..F7)    (1 + size of count + count)
//   FF              FF, type, var-len count, count bytes     (2 + size of count + count)
// Channel messages live inside the event; system-exclusive and meta
// messages in one owned block each.

#include "midifile/byte_cursor.h"
#include "midifile/smf_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace midifile {

// Variable-length quantity: 7 bits a byte, most significant group first,
// bit 7 set on every byte but the last. A MIDI file allows at most 4 bytes
// (28 bits).
//
// Reads one quantity at the cursor: the number of bytes read (1-4), or 0
// when the quantity does not end within 4 bytes or within the data; the
// cursor moves only on success.
int ReadVarLen(ByteCursor& cursor, uint32_t& value);
// Writes the low 28 bits of `value` into `buffer` (room for 4 bytes);
// returns the number of bytes written, 1 to 4. 0 is the single byte 00.
int WriteVarLen(uint32_t value, uint8_t* buffer);
// The number of bytes WriteVarLen writes for `value`.
inline int GetVarLenSize(uint32_t value) {
    value &= 0x0FFFFFFF;
    return value < (1u << 7) ? 1 : value < (1u << 14) ? 2 : value < (1u << 21) ? 3 : 4;
}

// The number of file bytes of the event at the cursor (after its delta).
// A byte with bit 7 set is the status (statusOmitted = false); a data byte
// continues `runningStatus` (statusOmitted = true) and the size counts one
// byte less. Only channel statuses (80-EF) become the running status: a
// system-exclusive or meta event in between leaves it as it was, so a note
// run continues after a text event.
// Returns 0 when no event can be read there: a status F1-FE (none of them
// carries a length in a file), a data byte with no channel status before
// it, a length that is missing or does not end. The size may exceed the
// bytes that remain; the caller checks that.
int32_t GetEventSize(const ByteCursor& cursor, uint8_t& runningStatus, bool& statusOmitted);

class SmfEvent {
public:
    SmfEvent() = default;
    // Inline, so that releasing a track's events in bulk costs no call each.
    virtual ~SmfEvent() { FreeBlock(); }
    SmfEvent(const SmfEvent&) = delete;
    SmfEvent& operator=(const SmfEvent&) = delete;

    // Stores the event: status = bytes[0], channel = its low nibble for a
    // channel message and 0 otherwise, mark = 0. Channel messages (1-4
    // bytes) are kept in place, F0 and above in an owned block. False, with
    // the event left empty, when length < 1, a channel message is longer
    // than 4 bytes or the block cannot be had.
    virtual bool Set(int16_t track, int32_t time, int32_t delta, const uint8_t* bytes, int32_t length);
    // Set for a channel message whose status byte and data bytes lie apart,
    // as a file in running status holds them: `status` (80-EF), then
    // `count` (0-3) data bytes from `data`. The file reader's path, inline
    // and without assembling the message first. False, with the event left
    // empty, for a status outside 80-EF or a count outside 0-3.
    bool SetChannelMessage(int16_t track, int32_t time, int32_t delta, uint8_t status, const uint8_t* data,
                           int32_t count) {
        Release();
        track_ = track;
        time_ = time;
        delta_ = delta;
        mark = 0;
        if (status < 0x80 || status >= 0xF0 || count < 0 || count > 3) return false;
        data_.inPlace[0] = status;
        for (int32_t i = 0; i < count; ++i) data_.inPlace[1 + i] = data[i];
        status_ = status;
        channel_ = status & 0x0F;
        length_ = static_cast<uint16_t>(count + 1);
        return true;
    }
    // The delta, then every message byte with its status (running status is
    // never used on output). False when a write fails.
    virtual bool Write(SmfWriter& out) const;
    virtual bool WriteDelta(SmfWriter& out) const;

    int16_t GetTrack() const { return track_; }
    int32_t GetTime() const { return time_; }
    int32_t GetDelta() const { return delta_; }
    uint8_t GetStatus() const { return status_; }
    uint8_t GetChannel() const { return channel_; }
    int32_t GetLength() const { return length_ != kLongLength ? length_ : LongLength(); }
    void SetTime(int32_t time) { time_ = time; }
    void SetDelta(int32_t delta) { delta_ = delta; }
    void SetTrack(int16_t track) { track_ = track; }

    // status & F0 for a channel message; the whole status (F0, FF) otherwise.
    int GetKind() const { return status_ < 0xF0 ? (status_ & 0xF0) : status_; }
    // 1-4, the size of the delta's variable-length form.
    int GetDeltaSize() const { return GetVarLenSize(static_cast<uint32_t>(delta_)); }
    // The message bytes (GetLength() of them), status first; null when empty.
    const uint8_t* GetBytes() const {
        if (length_ == 0) return nullptr;
        return status_ >= 0xF0 ? data_.block : data_.inPlace;
    }
    // Copies the first min(length, capacity) message bytes; returns that count.
    int32_t CopyData(uint8_t* destination, int32_t capacity) const;
    // Second and third message byte of a channel message (0 when absent).
    int GetData1() const { return length_ > 1 ? GetBytes()[1] : 0; }
    int GetData2() const { return length_ > 2 ? GetBytes()[2] : 0; }
    // data1 + 128 x data2: the 14-bit pitch-bend value, 8192 at the centre.
    int GetValue14() const { return GetData1() + 128 * GetData2(); }
    // The type byte of a meta event (0 when absent).
    int GetMetaType() const { return status_ == 0xFF && length_ > 1 ? GetBytes()[1] : 0; }
    // FF 58 04 nn dd cc bb: numerator nn, denominator 2^dd. False (outputs
    // untouched) when the event is too short to hold them or dd is beyond
    // any real denominator.
    bool GetTimeSignature(int& numerator, int& denominator) const;
    // FF 51 03 tt tt tt: 600000000 / microseconds per quarter, the tempo in
    // tenths of a beat per minute (500000 -> 1200). 0 when the event is too
    // short or the microseconds are 0.
    int32_t GetTempo() const;
    // False when kind differs from GetKind(); true for sub = -1; for control
    // change (B0) true only when sub is the controller number, for a meta
    // event (FF) only when sub is the meta type; true for every other kind.
    bool Matches(int kind, int sub) const;

    uint16_t GetMark() const { return mark; }
    void SetMark(uint16_t value) { mark = value; }

    // Events come from a pool of large slabs instead of one heap allocation
    // each: a file of a million events loads and releases in linear time.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p, size_t size) noexcept;
    // Up to `count` new (empty) events into `events`, taken from the pool
    // under one lock instead of one each; returns how many were made (fewer
    // only when memory runs out). Each is deleted as usual or by DeleteMany.
    static int32_t NewMany(SmfEvent** events, int32_t count) noexcept;
    // Deletes `count` events (null entries are skipped), their memory given
    // back to the pool under one lock.
    static void DeleteMany(SmfEvent* const* events, int32_t count) noexcept;

private:
    friend class SmfTrackChunk;
    // The file reader's way to make events. TakeSlots: memory for up to
    // `count` events in one go (fewer only when memory runs out); each slot
    // is then made an event with placement new, after which the event is
    // deleted as any other, or handed back unused with ReleaseSlots.
    static int32_t TakeSlots(void** slots, int32_t count) noexcept;
    static void ReleaseSlots(void* const* slots, int32_t count) noexcept;
    // DeleteMany over an array of pointers as an ItemArray holds them.
    static void DeleteItems(void* const* items, int32_t count) noexcept;
    // A channel message in one step: `status` 80-EF and `count` (0-3) data
    // bytes from `data`, as SetChannelMessage stores them, unchecked.
    SmfEvent(int16_t track, int32_t time, int32_t delta, uint8_t status, const uint8_t* data, int32_t count) noexcept
        : time_(time), delta_(delta), length_(static_cast<uint16_t>(count + 1)), track_(track), status_(status),
          channel_(status & 0x0F) {
        data_.inPlace[0] = status;
        for (int32_t i = 0; i < count; ++i) data_.inPlace[1 + i] = data[i];
    }

    // A message of this many bytes or more keeps its length in the four
    // bytes in front of its block (native order); length_ then holds this
    // value. Every shorter message has its length in length_ alone, so the
    // event stays 32 bytes: a file of a million events is a million of them.
    static constexpr uint16_t kLongLength = 0xFFFF;
    int32_t LongLength() const;
    // Frees a system-exclusive or meta block (and its length in front of a
    // long one).
    void FreeBlock() {
        if (status_ >= 0xF0 && data_.block) std::free(length_ == kLongLength ? data_.block - sizeof(uint32_t) : data_.block);
    }
    // Frees the block and leaves the event empty.
    void Release() {
        FreeBlock();
        status_ = 0;
        channel_ = 0;
        length_ = 0;
        data_.block = nullptr;
    }

    // Laid out without padding: 8 bytes of virtual table pointer, then 24.
    union {
        uint8_t inPlace[8];
        uint8_t* block;
    } data_{};
    int32_t time_ = 0;
    int32_t delta_ = 0;
    uint16_t length_ = 0;
    int16_t track_ = 0;

public:
    // Work mark of the MIDI-file-to-song converter (a note off already paired
    // with a note on); cleared by Set.
    uint16_t mark = 0;

private:
    uint8_t status_ = 0;
    uint8_t channel_ = 0;
};

} // namespace midifile
