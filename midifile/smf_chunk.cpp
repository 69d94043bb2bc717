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
    for (int32_t i = 0; i < events_.GetCount(); ++i) delete events_.At<SmfEvent>(i);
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

bool SmfTrackChunk::Read(ByteCursor& cursor) {
    if (!SmfChunk::Read(cursor)) return false;
    // The body is what the chunk states, cut to the bytes that are there;
    // the next chunk starts where this one ends by its stated length.
    const bool complete = static_cast<size_t>(length_) <= cursor.Remaining();
    ByteCursor body = cursor.Window(static_cast<size_t>(length_));
    cursor.SkipClamped(static_cast<size_t>(length_));

    bool stored = true;
    int64_t time = 0;          // wide, so that long runs of deltas cannot overflow
    int64_t skippedDelta = 0;  // deltas of F7 events passed over
    uint8_t runningStatus = 0; // the last channel status
    while (!body.AtEnd()) {
        uint32_t delta = 0;
        if (ReadVarLen(body, delta) == 0) break;
        time += delta;
        uint8_t first = 0;
        if (!body.Peek(first)) break;
        if (first == 0xF7) {
            // F7 count bytes: a continued or escaped system-exclusive piece.
            // It has no place in the event model; pass over it and keep its
            // time in the next event's delta.
            ByteCursor at = body;
            at.Skip(1);
            uint32_t count = 0;
            if (ReadVarLen(at, count) == 0 || !at.Skip(count)) break;
            body = at;
            skippedDelta += delta;
            continue;
        }
        bool statusOmitted = false;
        int32_t size = GetEventSize(body, runningStatus, statusOmitted);
        if (size <= 0 || static_cast<size_t>(size) > body.Remaining()) break;

        uint8_t shortMessage[4];
        const uint8_t* message = body.Here();
        int32_t messageLength = size;
        if (statusOmitted) {
            // Stored messages always start with their status byte.
            shortMessage[0] = runningStatus;
            std::memcpy(shortMessage + 1, body.Here(), static_cast<size_t>(size));
            message = shortMessage;
            messageLength = size + 1;
        }
        if (message[0] < 0xF0) channelMask_ |= static_cast<uint16_t>(1u << (message[0] & 0x0F));

        auto* event = new (std::nothrow) SmfEvent;
        if (!event) {
            stored = false;
            break;
        }
        if (!event->Set(number_, ClampTicks(time), ClampTicks(skippedDelta + delta), message, messageLength) ||
            !events_.Append(event)) {
            delete event;
            stored = false;
            break;
        }
        skippedDelta = 0;
        body.Skip(static_cast<size_t>(size));
    }
    RecomputeLength();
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
