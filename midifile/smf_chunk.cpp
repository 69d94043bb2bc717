#include "midifile/smf_chunk.h"

#include <climits>
#include <cstring>

bool SmfChunk::Read(ByteCursor& cursor) {
    if (cursor.Remaining() < 8) return false;
    uint32_t id = 0;
    uint32_t length = 0;
    cursor.ReadU32(id);
    cursor.ReadU32(length);
    id_ = id;
    length_ = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
    return true;
}

bool SmfChunk::Write(SmfWriter& out) {
    return out.WriteU32(id_) && out.WriteU32(static_cast<uint32_t>(length_));
}

bool SmfHeaderChunk::Read(ByteCursor& cursor) {
    ByteCursor at = cursor;
    if (!SmfChunk::Read(at) || id_ != kSmfHeaderId) return false;
    uint16_t format = 0, trackCount = 0, division = 0;
    if (!at.ReadU16(format) || !at.ReadU16(trackCount) || !at.ReadU16(division)) return false;
    format_ = static_cast<int16_t>(format);
    trackCount_ = static_cast<int16_t>(trackCount);
    division_ = static_cast<int16_t>(division);
    cursor = at;
    return true;
}

bool SmfHeaderChunk::Write(SmfWriter& out) {
    length_ = 6;
    return SmfChunk::Write(out) && out.WriteU16(static_cast<uint16_t>(format_)) &&
           out.WriteU16(static_cast<uint16_t>(trackCount_)) && out.WriteU16(static_cast<uint16_t>(division_));
}

SmfTrackChunk::~SmfTrackChunk() { DeleteEvents(); }

void SmfTrackChunk::DeleteEvents() {
    // All at once, so that the pool takes its lock once per batch rather
    // than once per event.
    void* const* items = events_.Items();
    const int32_t count = events_.GetCount();
    SmfEvent* batch[1024];
    for (int32_t i = 0; i < count;) {
        int32_t n = 0;
        while (n < 1024 && i < count) batch[n++] = static_cast<SmfEvent*>(items[i++]);
        SmfEvent::DeleteMany(batch, n);
    }
    events_.Clear();
}

void SmfTrackChunk::TakeEvents(ItemArray& merged) {
    DeleteEvents();
    events_.Swap(merged);
    merged.Clear();
}

namespace {
int32_t ClampTicks(int64_t ticks) { return ticks > INT32_MAX ? INT32_MAX : ticks < 0 ? 0 : static_cast<int32_t>(ticks); }
} // namespace

bool SmfTrackChunk::Read(ByteCursor& cursor) { return ReadEvents(cursor, false, 1.0); }

bool SmfTrackChunk::ReadConverting(ByteCursor& cursor, int16_t fromDivision, int16_t toDivision) {
    if (fromDivision <= 0 || toDivision <= 0) return ReadEvents(cursor, false, 1.0);
    return ReadEvents(cursor, true, static_cast<double>(toDivision) / static_cast<double>(fromDivision));
}

// Events made while a track is read, a batch at a time: memory for up to
// 256 events is taken from the pool at once, the events are built in it,
// and the batch is appended to the track in one go. Memory left unused goes
// back to the pool.
class SmfTrackChunk::EventBatch {
public:
    explicit EventBatch(ItemArray& events) : events_(events) {}
    EventBatch(const EventBatch&) = delete;
    EventBatch& operator=(const EventBatch&) = delete;
    ~EventBatch() { SmfEvent::ReleaseSlots(slots_ + made_, taken_ - made_); }

    // Memory for the next event, or null when memory runs out or the batch
    // could not be appended. `hint`: about how many more events may follow.
    void* Next(size_t hint) {
        if (made_ == taken_) {
            if (!Flush()) return nullptr;
            const int32_t want = hint < static_cast<size_t>(kSize) ? static_cast<int32_t>(hint) + 1 : kSize;
            taken_ = SmfEvent::TakeSlots(slots_, want);
            if (taken_ == 0) return nullptr;
        }
        return slots_[made_];
    }
    // The event now built in the memory Next gave.
    void Made() { ++made_; }
    // Appends the events made so far to the track; false (and those events
    // deleted) when the array cannot grow.
    bool Flush() {
        bool ok = true;
        if (made_ > 0 && !events_.AppendMany(slots_, made_)) {
            SmfEvent* made[kSize];
            for (int32_t i = 0; i < made_; ++i) made[i] = static_cast<SmfEvent*>(slots_[i]);
            SmfEvent::DeleteMany(made, made_);
            ok = false;
        }
        SmfEvent::ReleaseSlots(slots_ + made_, taken_ - made_);
        made_ = taken_ = 0;
        return ok;
    }

private:
    static constexpr int32_t kSize = 256;
    ItemArray& events_;
    void* slots_[kSize];
    int32_t taken_ = 0;
    int32_t made_ = 0;
};

void SmfTrackChunk::ReserveEvents(size_t bytes) {
    // An event takes at least two bytes of a file (a delta and a data byte
    // in running status): room for that many pointers means the array's
    // block is never moved while the rest is read. Memory reserved and not
    // used is never touched.
    const size_t most = static_cast<size_t>(events_.GetCount()) + bytes / 2 + 1;
    events_.Reserve(most < static_cast<size_t>(INT32_MAX / 8) ? static_cast<int32_t>(most) : INT32_MAX / 8);
}

bool SmfTrackChunk::ReadEvents(ByteCursor& cursor, bool convert, double ratio) {
    if (!SmfChunk::Read(cursor)) return false;
    // The body is what the chunk states, cut to the bytes that are there;
    // the next chunk starts where this one ends by its stated length.
    const bool complete = static_cast<size_t>(length_) <= cursor.Remaining();
    ByteCursor body = cursor.Window(static_cast<size_t>(length_));
    cursor.SkipClamped(static_cast<size_t>(length_));

    // The length is summed as the events are read, from the deltas the file
    // states (any events held before are counted too).
    int64_t total = 0;
    for (int32_t i = 0; i < events_.GetCount(); ++i) {
        const SmfEvent* e = events_.At<SmfEvent>(i);
        total += e->GetDeltaSize() + e->GetLength();
    }
    // Converted times: each delta runs from the converted time before it.
    int32_t previousTime = 0;
    if (convert && events_.GetCount() > 0) previousTime = events_.At<SmfEvent>(events_.GetCount() - 1)->GetTime();

    bool stored = true;
    bool reserved = false;
    uint16_t mask = channelMask_;
    int64_t time = 0;          // wide, so that long runs of deltas cannot overflow
    int64_t skippedDelta = 0;  // deltas of F7 events passed over
    uint8_t runningStatus = 0; // the last channel status (80-EF), 0 before the first
    // The bytes are walked with a bare pointer: every read below checks
    // against `end` first.
    const uint8_t* p = body.Here();
    const uint8_t* const end = p + body.Remaining();
    // The time of an event as stored, and its delta from the event before.
    // A whole-number ratio (96 to 480 is 5) multiplies exactly in integers,
    // giving what the double product truncated gives.
    const int64_t factor = convert && ratio == static_cast<double>(static_cast<int64_t>(ratio)) ? static_cast<int64_t>(ratio) : 0;
    auto timing = [&](int32_t& eventTime, int32_t& eventDelta, int32_t fileDelta) {
        eventTime = ClampTicks(time);
        eventDelta = fileDelta;
        if (factor > 0) {
            eventTime = ClampTicks(int64_t{eventTime} * factor);
            eventDelta = ClampTicks(int64_t{eventTime} - previousTime);
            previousTime = eventTime;
        } else if (convert) {
            const double scaled = static_cast<double>(eventTime) * ratio;
            // Truncated toward zero; a time that would not fit stays at the end of the range.
            eventTime = scaled >= static_cast<double>(INT32_MAX) ? INT32_MAX : scaled <= 0 ? 0 : static_cast<int32_t>(scaled);
            eventDelta = ClampTicks(int64_t{eventTime} - previousTime);
            previousTime = eventTime;
        }
    };
    {
        EventBatch batch(events_);
        while (p < end) {
            uint32_t delta;
            if (*p < 0x80) {
                // Most deltas are a single byte.
                delta = *p++;
            } else {
                ByteCursor at(p, static_cast<size_t>(end - p));
                const int n = ReadVarLen(at, delta);
                if (n == 0) break;
                p += n;
            }
            time += delta;
            if (p >= end) break;
            const uint8_t first = *p;
            const size_t remaining = static_cast<size_t>(end - p);

            if (first < 0xF0 && (first >= 0x80 || runningStatus != 0)) {
                // A channel message, with its status or in running status.
                // The stored message always starts with its status byte.
                const bool statusOmitted = first < 0x80;
                if (!statusOmitted) runningStatus = first;
                // Data bytes by the status's high nibble: one for Cn and Dn.
                const int32_t count = 2 - ((0x3000 >> (runningStatus >> 4)) & 1);
                const uint8_t* data = statusOmitted ? p : p + 1;
                if (data + count > end) break;
                void* slot = batch.Next(remaining / 2);
                if (!slot) {
                    stored = false;
                    break;
                }
                const int32_t fileDelta = ClampTicks(skippedDelta + delta);
                int32_t eventTime, eventDelta;
                timing(eventTime, eventDelta, fileDelta);
                mask |= static_cast<uint16_t>(1u << (runningStatus & 0x0F));
                ::new (slot) SmfEvent(number_, eventTime, eventDelta, runningStatus, data, count);
                batch.Made();
                total += GetVarLenSize(static_cast<uint32_t>(fileDelta)) + count + 1;
                skippedDelta = 0;
                p = data + count;
            } else if (first == 0xF7) {
                // F7 count bytes: a continued or escaped system-exclusive
                // piece. It has no place in the event model; pass over it and
                // keep its time in the next event's delta.
                ByteCursor at(p + 1, remaining - 1);
                uint32_t count = 0;
                if (ReadVarLen(at, count) == 0 || !at.Skip(count)) break;
                p = at.Here();
                skippedDelta += delta;
                continue;
            } else {
                // System exclusive (F0) or meta (FF); anything else ends the track.
                bool statusOmitted = false;
                const int32_t size = GetEventSize(ByteCursor(p, remaining), runningStatus, statusOmitted);
                if (size <= 0 || static_cast<size_t>(size) > remaining) break;
                void* slot = batch.Next(remaining / 2);
                if (!slot) {
                    stored = false;
                    break;
                }
                auto* event = ::new (slot) SmfEvent;
                batch.Made();
                const int32_t fileDelta = ClampTicks(skippedDelta + delta);
                int32_t eventTime, eventDelta;
                timing(eventTime, eventDelta, fileDelta);
                if (!event->Set(number_, eventTime, eventDelta, p, size)) {
                    stored = false;
                    break;
                }
                total += GetVarLenSize(static_cast<uint32_t>(fileDelta)) + size;
                skippedDelta = 0;
                p += size;
            }
            if (!reserved && events_.GetCount() == 0) {
                // The first event of the track: once it is in, the array
                // has room made for the rest.
                if (!batch.Flush()) {
                    stored = false;
                    break;
                }
                ReserveEvents(static_cast<size_t>(end - p));
                reserved = true;
            }
        }
        if (!batch.Flush()) stored = false;
    }
    channelMask_ = mask;
    length_ = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
    return stored && complete;
}

bool SmfTrackChunk::Write(SmfWriter& out) {
    RecomputeLength();
    if (!SmfChunk::Write(out)) return false;
    for (int32_t i = 0; i < events_.GetCount(); ++i)
        if (!events_.At<SmfEvent>(i)->Write(out)) return false;
    return true;
}

void SmfTrackChunk::RecomputeDeltas(int32_t index) {
    auto deltaOf = [this](int32_t i) {
        int64_t previous = i > 0 ? events_.At<SmfEvent>(i - 1)->GetTime() : 0;
        return ClampTicks(int64_t{events_.At<SmfEvent>(i)->GetTime()} - previous);
    };
    if (index < 0) {
        for (int32_t i = 0; i < events_.GetCount(); ++i) events_.At<SmfEvent>(i)->SetDelta(deltaOf(i));
    } else if (index < events_.GetCount()) {
        events_.At<SmfEvent>(index)->SetDelta(deltaOf(index));
    }
}

void SmfTrackChunk::RecomputeLength() {
    int64_t total = 0;
    for (int32_t i = 0; i < events_.GetCount(); ++i) {
        const SmfEvent* e = events_.At<SmfEvent>(i);
        total += e->GetDeltaSize() + e->GetLength();
    }
    length_ = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}
