#include "midifile/smf_event_list.h"

// Both walk the track's array of pointers directly: a list of a big file is
// collected from hundreds of thousands of events.

bool SmfSystemEventList::Collect(const SmfTrackChunk& track) {
    Clear();
    void* const* items = track.GetEvents().Items();
    const int32_t count = track.GetEventCount();
    for (int32_t i = 0; i < count; ++i) {
        auto* e = static_cast<SmfEvent*>(items[i]);
        bool take = e->GetStatus() == 0xF0 || (e->GetStatus() == 0xFF && e->GetMetaType() != 0x2F);
        if (take && !list_.Append(e)) return false;
    }
    return true;
}

bool SmfChannelEventList::Collect(int16_t channel, const SmfTrackChunk& track, bool allChannels) {
    Clear();
    channel_ = channel;
    void* const* items = track.GetEvents().Items();
    const int32_t count = track.GetEventCount();
    const bool takeSysEx = track.GetNumber() != 0;
    for (int32_t i = 0; i < count; ++i) {
        auto* e = static_cast<SmfEvent*>(items[i]);
        const uint8_t status = e->GetStatus();
        bool take = status < 0xF0 ? (allChannels || e->GetChannel() == channel) : status == 0xF0 && takeSysEx;
        if (take && !list_.Append(e)) return false;
    }
    return true;
}
