#include "midifile/smf_event_list.h"

namespace midifile {

namespace {

// Appends the events of `track` that `take` picks to `list`, in order. The
// track's pointers are walked directly and the picked ones appended in
// batches: a list of a big file is collected from hundreds of thousands of
// events. Room for the rest of the track is made once the first is in, so
// that the list's block is not moved again (memory not used is never
// touched). False when an append fails.
template <class Take>
bool CollectFrom(ItemArray& list, const SmfTrackChunk& track, Take take) {
    void* const* items = track.GetEvents().Items();
    const int32_t count = track.GetEventCount();
    void* batch[256];
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        auto* e = static_cast<SmfEvent*>(items[i]);
        if (!take(*e)) continue;
        batch[n++] = e;
        if (n == 256 || list.GetCount() == 0) {
            const bool first = list.GetCount() == 0;
            if (!list.AppendMany(batch, n)) return false;
            n = 0;
            if (first) list.Reserve(list.GetCount() + (count - i));
        }
    }
    const bool ok = list.AppendMany(batch, n);
    list.ReleaseSpare();
    return ok;
}

} // namespace

bool SmfSystemEventList::Collect(const SmfTrackChunk& track) {
    Clear();
    return CollectFrom(list_, track, [](const SmfEvent& e) {
        return e.GetStatus() == 0xF0 || (e.GetStatus() == 0xFF && e.GetMetaType() != 0x2F);
    });
}

bool SmfChannelEventList::Collect(int16_t channel, const SmfTrackChunk& track, bool allChannels) {
    Clear();
    channel_ = channel;
    const bool takeSysEx = track.GetNumber() != 0;
    return CollectFrom(list_, track, [&](const SmfEvent& e) {
        const uint8_t status = e.GetStatus();
        return status < 0xF0 ? (allChannels || e.GetChannel() == channel) : status == 0xF0 && takeSysEx;
    });
}

} // namespace midifile
