#include "midifile/smf_chunk.h"

#include <climits>
#include <cstring>
#include <utility>

namespace midifile {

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
    SmfEvent::DeleteItems(events_.Items(), events_.GetCount());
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
    // `most`: the most events the array can end up with, reserved for
    // once the first batch is in.
    EventBatch(ItemArray& events, int32_t most) : events_(events), most_(most) {}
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
        if (made_ > 0) {
            const bool first = events_.GetCount() == 0;
            if (!events_.AppendMany(slots_, made_)) {
                SmfEvent::DeleteItems(slots_, made_);
                ok = false;
            } else if (first) {
                events_.Reserve(most_);
            }
        }
        SmfEvent::ReleaseSlots(slots_ + made_, taken_ - made_);
        made_ = taken_ = 0;
        return ok;
    }

private:
    static constexpr int32_t kSize = 256;
    ItemArray& events_;
    int32_t most_;
    void* slots_[kSize];
    int32_t taken_ = 0;
    int32_t made_ = 0;
};

namespace {
// How event times are taken from a file's times: as they are, multiplied by
// a whole number (96 to 480 is 5: exact in integers, what the double
// product truncated gives), or by any other ratio in double precision.
enum class TimeScale { Same, Whole, Ratio };
} // namespace

template <int Scale>
bool SmfTrackChunk::ReadBody(const uint8_t* p, const uint8_t* const end, double ratio, int32_t previousTime,
                             int64_t& totalLength) {
    constexpr TimeScale kScale = static_cast<TimeScale>(Scale);
    int64_t total = totalLength;
    const int64_t factor = static_cast<int64_t>(ratio);
    const int16_t number = number_;
    // The time of an event as stored, from its time in the file.
    auto scale = [=](int32_t fileTime) -> int32_t {
        if constexpr (kScale == TimeScale::Whole) return ClampTicks(int64_t{fileTime} * factor);
        if constexpr (kScale == TimeScale::Ratio) {
            const double scaled = static_cast<double>(fileTime) * ratio;
            // Truncated toward zero; a time that would not fit stays at the end of the range.
            return scaled >= static_cast<double>(INT32_MAX) ? INT32_MAX : scaled <= 0 ? 0 : static_cast<int32_t>(scaled);
        }
        return fileTime;
    };

    bool stored = true;
    uint16_t mask = channelMask_;
    int64_t time = 0;          // wide, so that long runs of deltas cannot overflow
    int64_t skippedDelta = 0;  // deltas of F7 events passed over
    uint8_t runningStatus = 0; // the last channel status (80-EF), 0 before the first
    // An event's stored time and delta: the file's delta as it is when
    // times are not scaled, else the distance from the previous stored time.
    auto stamp = [&](int32_t fileDelta) -> std::pair<int32_t, int32_t> {
        const int32_t eventTime = scale(ClampTicks(time));
        if constexpr (kScale == TimeScale::Same) {
            return {eventTime, fileDelta};
        } else {
            const int32_t eventDelta = ClampTicks(int64_t{eventTime} - previousTime);
            previousTime = eventTime;
            return {eventTime, eventDelta};
        }
    };

    // An event takes at least two bytes of a file (a delta and a data byte
    // in running status): the array gets room for that many once the first
    // batch is in, so that its block is not moved again. Memory reserved and
    // not used is never touched.
    const size_t most = static_cast<size_t>(events_.GetCount()) + static_cast<size_t>(end - p) / 2 + 1;
    EventBatch batch(events_, most < static_cast<size_t>(INT32_MAX / 8) ? static_cast<int32_t>(most) : INT32_MAX / 8);
    // The bytes are walked with a bare pointer: every read below checks
    // against `end` first.
    while (p < end) {
        uint32_t delta = *p;
        if (delta < 0x80) {
            // Most deltas are a single byte.
            ++p;
        } else {
            ByteCursor at(p, static_cast<size_t>(end - p));
            const int n = ReadVarLen(at, delta);
            if (n == 0) break;
            p += n;
        }
        time += delta;
        if (p >= end) break;
        const uint8_t first = *p;

        if (first < 0xF0 && (first >= 0x80 || runningStatus != 0)) [[likely]] {
            // A channel message, with its status or in running status. The
            // stored message always starts with its status byte.
            const uint8_t* data = p;
            if (first >= 0x80) {
                runningStatus = first;
                ++data;
            }
            // Data bytes by the status's high nibble: one for Cn and Dn.
            const int32_t count = 2 - ((0x3000 >> (runningStatus >> 4)) & 1);
            if (data + count > end) break;
            void* slot = batch.Next(static_cast<size_t>(end - p) / 2);
            if (!slot) [[unlikely]] {
                stored = false;
                break;
            }
            int32_t fileDelta = static_cast<int32_t>(delta); // at most 28 bits
            if (skippedDelta != 0) [[unlikely]] {
                fileDelta = ClampTicks(skippedDelta + delta);
                skippedDelta = 0;
            }
            const auto [eventTime, eventDelta] = stamp(fileDelta);
            mask |= static_cast<uint16_t>(1u << (runningStatus & 0x0F));
            ::new (slot) SmfEvent(number, eventTime, eventDelta, runningStatus, data, count);
            batch.Made();
            total += (fileDelta < 0x80 ? 1 : GetVarLenSize(static_cast<uint32_t>(fileDelta))) + count + 1;
            p = data + count;
            continue;
        }

        const size_t remaining = static_cast<size_t>(end - p);
        if (first == 0xF7) {
            // F7 count bytes: a continued or escaped system-exclusive piece.
            // It has no place in the event model; pass over it and keep its
            // time in the next event's delta.
            ByteCursor at(p + 1, remaining - 1);
            uint32_t count = 0;
            if (ReadVarLen(at, count) == 0 || !at.Skip(count)) break;
            p = at.Here();
            skippedDelta += delta;
            continue;
        }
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
        skippedDelta = 0;
        const auto [eventTime, eventDelta] = stamp(fileDelta);
        if (!event->Set(number, eventTime, eventDelta, p, size)) {
            stored = false;
            break;
        }
        total += GetVarLenSize(static_cast<uint32_t>(fileDelta)) + size;
        p += size;
    }
    if (!batch.Flush()) stored = false;
    channelMask_ = mask;
    totalLength = total;
    return stored;
}

bool SmfTrackChunk::ReadEvents(ByteCursor& cursor, bool convert, double ratio) {
    readEnd_ = ReadEnd::Cut;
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

    const uint8_t* p = body.Here();
    const uint8_t* end = p + body.Remaining();
    bool stored;
    if (!convert)
        stored = ReadBody<static_cast<int>(TimeScale::Same)>(p, end, 1.0, previousTime, total);
    else if (ratio == static_cast<double>(static_cast<int64_t>(ratio)))
        stored = ReadBody<static_cast<int>(TimeScale::Whole)>(p, end, ratio, previousTime, total);
    else
        stored = ReadBody<static_cast<int>(TimeScale::Ratio)>(p, end, ratio, previousTime, total);
    events_.ReleaseSpare();
    length_ = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
    readEnd_ = !stored ? ReadEnd::NoMemory : complete ? ReadEnd::Whole : ReadEnd::Cut;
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

} // namespace midifile
