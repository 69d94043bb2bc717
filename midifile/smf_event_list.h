#pragma once
// Event lists: views of a track's events for the MIDI-file-to-song
// converter. A list holds pointers only; the events stay owned by their
// tracks, and clearing or destroying a list never touches them, so a list
// may be emptied after its events are gone.

#include "midifile/item_array.h"
#include "midifile/smf_chunk.h"
#include "midifile/smf_event.h"

#include <cstdint>

namespace midifile {

class SmfEventList {
public:
    SmfEventList() = default;
    virtual ~SmfEventList() = default;
    SmfEventList(const SmfEventList&) = delete;
    SmfEventList& operator=(const SmfEventList&) = delete;

    virtual void Clear() { list_.Clear(); }
    virtual SmfEvent* GetAt(int32_t index) const { return list_.At<SmfEvent>(index); }
    int32_t GetCount() const { return list_.GetCount(); }
    ItemArray& GetList() { return list_; }
    const ItemArray& GetList() const { return list_; }

protected:
    ItemArray list_{128};
};

class SmfSystemEventList : public SmfEventList {
public:
    // Every system-exclusive (F0) and meta event of the track in order,
    // except end of track (FF 2F). False when an append fails.
    virtual bool Collect(const SmfTrackChunk& track);
};

class SmfChannelEventList : public SmfEventList {
public:
    void Clear() override {
        SmfEventList::Clear();
        channel_ = 0;
    }
    // Clears, stores the channel, then takes in order every channel message
    // of the track whose channel is `channel` (any channel with
    // allChannels), and every system-exclusive event when the track's
    // number is not 0. Meta events are never taken. False when an append
    // fails.
    virtual bool Collect(int16_t channel, const SmfTrackChunk& track, bool allChannels);
    int16_t GetChannel() const { return channel_; }

private:
    int16_t channel_ = 0;
};

} // namespace midifile
