#pragma once
// The chunks of a Standard MIDI File:
//   "MThd" 00 00 00 06 format(2) trackCount(2) division(2)
//   "MTrk" length(4) events: var-len delta + complete message, repeated
// All numbers big-endian.

#include "midifile/byte_cursor.h"
#include "midifile/item_array.h"
#include "midifile/smf_event.h"
#include "midifile/smf_writer.h"

#include <cstdint>

namespace midifile {

// Chunk ids as big-endian numbers of their four characters.
inline constexpr uint32_t kSmfHeaderId = 0x4D546864; // "MThd"
inline constexpr uint32_t kSmfTrackId = 0x4D54726B;  // "MTrk"

class SmfChunk {
public:
    SmfChunk(uint32_t id, int32_t length) : id_(id), length_(length) {}
    virtual ~SmfChunk() = default;
    SmfChunk(const SmfChunk&) = delete;
    SmfChunk& operator=(const SmfChunk&) = delete;

    // The 8-byte chunk header: id, then the body length. False when fewer
    // than 8 bytes remain (the cursor does not move). A stated length above
    // the largest int32 is kept as that largest value; it is clamped to the
    // bytes that are there by whoever reads the body.
    virtual bool Read(ByteCursor& cursor);
    virtual bool Write(SmfWriter& out);

    uint32_t GetId() const { return id_; }
    int32_t GetLength() const { return length_; }
    void SetLength(int32_t length) { length_ = length; }

protected:
    uint32_t id_;
    int32_t length_;
};

class SmfHeaderChunk : public SmfChunk {
public:
    SmfHeaderChunk(int16_t format, int16_t trackCount, int16_t division)
        : SmfChunk(kSmfHeaderId, 6), format_(format), trackCount_(trackCount), division_(division) {}
    ~SmfHeaderChunk() override = default;

    // False unless the chunk is "MThd" with its three numbers present. The
    // cursor ends 6 bytes after the chunk header, whatever length is stated.
    bool Read(ByteCursor& cursor) override;
    // "MThd", length 6, format, trackCount, division.
    bool Write(SmfWriter& out) override;

    int16_t GetFormat() const { return format_; }
    int16_t GetTrackCount() const { return trackCount_; }
    int16_t GetDivision() const { return division_; }
    void SetFormat(int16_t format) { format_ = format; }
    void SetTrackCount(int16_t trackCount) { trackCount_ = trackCount; }
    void SetDivision(int16_t division) { division_ = division; }

private:
    int16_t format_;
    int16_t trackCount_;
    int16_t division_;
};

class SmfTrackChunk : public SmfChunk {
public:
    explicit SmfTrackChunk(int16_t number) : SmfChunk(kSmfTrackId, 0), number_(number) {}
    // Deletes every event, then the array.
    ~SmfTrackChunk() override;

    // Reads the chunk header and then events while fewer than `length`
    // bytes of the body are consumed (a body of length 0 holds no event).
    // Events never reach past the body or the data: a stated length past
    // the end is cut to the bytes that are there, and the cursor always ends
    // where the chunk ends by its stated length, clamped to the end of the
    // data. A data byte with no channel status before it, a status F1-FE, a
    // delta without an end or an event cut off ends the track, keeping the
    // events read so far. Event times accumulate without overflow (clamped
    // to the largest int32). Afterwards the length is recomputed.
    // False when the chunk header is missing, when the stated body runs past
    // the data, or when an event cannot be stored (out of memory);
    // GetReadEnd() then tells which.
    bool Read(ByteCursor& cursor) override;
    // Read that also converts every event time from `fromDivision` to
    // `toDivision` ticks per quarter note as it goes (times multiplied by
    // to / from, truncated toward zero, kept within 0 .. largest int32, as
    // SmfFile::ConvertDivision does) and takes each delta between the
    // converted times of the event and the one before it. The length is
    // still that of the deltas as the file states them. The loader's path:
    // one pass over the events instead of two. Either division not a
    // positive tick count: a plain Read.
    bool ReadConverting(ByteCursor& cursor, int16_t fromDivision, int16_t toDivision);
    // How the last Read or ReadConverting ended. Cut: the data ended before
    // the chunk header or before the end of the body the chunk states (the
    // events before the cut are kept). NoMemory: an event could not be
    // stored.
    enum class ReadEnd { Whole, Cut, NoMemory };
    ReadEnd GetReadEnd() const { return readEnd_; }
    // "MTrk", the recomputed length, every event with its delta and status.
    // Nothing is appended: the end-of-track event must already be the last.
    bool Write(SmfWriter& out) override;

    int16_t GetNumber() const { return number_; }
    int32_t GetEventCount() const { return events_.GetCount(); }
    SmfEvent* GetEventAt(int32_t index) const { return events_.At<SmfEvent>(index); }
    // The owned array of events: events appended to it belong to the track.
    ItemArray& GetEvents() { return events_; }
    const ItemArray& GetEvents() const { return events_; }
    // Appends an event that the track then owns; false (the caller keeps the
    // event) when the append fails.
    bool AppendEvent(SmfEvent* event) { return events_.Append(event); }
    // The events of `merged` become the track's (the track owns them now);
    // `merged` is left empty. Events the track held before are deleted.
    void TakeEvents(ItemArray& merged);
    // Empties the array without deleting the events.
    void ClearEvents() { events_.Clear(); }
    // Deletes every event, then empties the array.
    void DeleteEvents();

    // Bit c set when a channel message of channel c was read into the track.
    bool UsesChannel(int channel) const { return channel >= 0 && channel < 16 && (channelMask_ >> channel) & 1; }
    uint16_t GetChannelMask() const { return channelMask_; }

    // index -1: every delta from the times (the first against 0); index i:
    // only event i, against event i-1 (or 0). Negative differences (events
    // out of order) give a delta of 0.
    void RecomputeDeltas(int32_t index);
    // length = the sum of every event's delta size and message length.
    void RecomputeLength();

private:
    // The reader's events, made and appended a batch at a time.
    class EventBatch;
    bool ReadEvents(ByteCursor& cursor, bool convert, double ratio);
    // The events of the body from p to end, times taken as Scale says
    // (smf_chunk.cpp); false when an event cannot be stored.
    template <int Scale>
    bool ReadBody(const uint8_t* p, const uint8_t* end, double ratio, int32_t previousTime, int64_t& total);

    int16_t number_;
    ItemArray events_{128};
    uint16_t channelMask_ = 0;
    ReadEnd readEnd_ = ReadEnd::Whole;
};

} // namespace midifile
