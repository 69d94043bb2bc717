#include "midifile/smf_event_list.h"

bool SmfSystemEventList::Collect(const SmfTrackChunk& track) {
    Clear();
    for (int32_t i = 0; i < track.GetEventCount(); ++i) {
        SmfEvent* e = track.GetEventAt(i);
        bool take = e->GetStatus() == 0xF0 || (e->GetStatus() == 0xFF && e->GetMetaType() != 0x2F);
        if (take && !list_.Append(e)) return false;
    }
    return true;
}

bool SmfChannelEventList::Collect(int16_t channel, const SmfTrackChunk& track, bool allChannels) {
    Clear();
    channel_ = channel;
    for (int32_t i = 0; i < track.GetEventCount(); ++i) {
        SmfEvent* e = track.GetEventAt(i);
        bool take = e->GetStatus() < 0xF0 ? (allChannels || e->GetChannel() == channel)
                                          : e->GetStatus() == 0xF0 && track.GetNumber() != 0;
        if (take && !list_.Append(e)) return false;
    }
    return true;
}
