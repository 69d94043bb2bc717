// Note pairing of the encoder against the rule it implements: each note on
// takes the first later note off of its key (note off or note on with
// velocity 0, any channel) that no earlier note on has taken; a note on
// without one is dropped.

#include "fromsmf/smf_to_song.h"
#include "midifile/smf_event.h"
#include "song/song_image.h"
#include "tosmf/song_to_smf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

using midifile::ItemArray;
using midifile::SmfEvent;
using song::SongImage;
using tosmf::DecodePartTrack;
using tosmf::DeleteArrayEvents;
using fromsmf::EncodeTrack;

namespace {

struct Note {
    int key, velocity;
    int32_t on, gate;
    auto operator<=>(const Note&) const = default;
};

struct Source {
    int32_t time;
    uint8_t status, key, velocity;
};

bool IsOn(const Source& s) { return (s.status & 0xF0) == 0x90 && s.velocity > 0; }
bool IsOff(const Source& s) { return (s.status & 0xF0) == 0x80 || ((s.status & 0xF0) == 0x90 && s.velocity == 0); }

// The rule as stated: a forward search from every note on.
std::vector<Note> PairByForwardSearch(const std::vector<Source>& list) {
    std::vector<Note> notes;
    std::vector<bool> taken(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        if (!IsOn(list[i])) continue;
        for (size_t j = i + 1; j < list.size(); ++j)
            if (!taken[j] && IsOff(list[j]) && list[j].key == list[i].key) {
                taken[j] = true;
                notes.push_back({list[i].key, list[i].velocity, list[i].time, list[j].time - list[i].time});
                break;
            }
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

// Encodes the list into a song track, decodes the track again and reads the
// notes back from its note ons and note offs.
std::vector<Note> RoundTrip(const std::vector<Source>& list) {
    std::vector<std::unique_ptr<SmfEvent>> events;
    ItemArray array;
    for (const auto& s : list) {
        events.push_back(std::make_unique<SmfEvent>());
        const uint8_t bytes[3] = {s.status, s.key, s.velocity};
        events.back()->Set(0, s.time, 0, bytes, 3);
        array.Append(events.back().get());
    }
    SongImage image;
    EXPECT_EQ(EncodeTrack(array, image, 0), 1);
    ItemArray decoded;
    EXPECT_TRUE(DecodePartTrack(image.TrackData(0), image.TrackSize(0), decoded, 0));
    // The decoder writes each note's off at on + gate: pair them the same way.
    std::vector<Source> back;
    for (int32_t i = 0; i < decoded.GetCount(); ++i) {
        auto* e = decoded.At<SmfEvent>(i);
        back.push_back({e->GetTime(), e->GetStatus(), static_cast<uint8_t>(e->GetData1()), static_cast<uint8_t>(e->GetData2())});
    }
    DeleteArrayEvents(decoded);
    return PairByForwardSearch(back);
}

TEST(NotePairing, EveryNoteOnTakesTheFirstFreeNoteOffOfItsKey) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 300; ++round) {
        std::vector<Source> list;
        int32_t time = 0;
        const int count = static_cast<int>(random() % 60) + 1;
        for (int i = 0; i < count; ++i) {
            time += static_cast<int32_t>(random() % 4 == 0 ? 0 : random() % 300);
            const uint8_t key = static_cast<uint8_t>(60 + random() % 3);
            const uint8_t channel = static_cast<uint8_t>(random() % 2);
            switch (random() % 4) {
            case 0: case 1: list.push_back({time, static_cast<uint8_t>(0x90 | channel), key, static_cast<uint8_t>(1 + random() % 127)}); break;
            case 2: list.push_back({time, static_cast<uint8_t>(0x80 | channel), key, 64}); break;
            default: list.push_back({time, static_cast<uint8_t>(0x90 | channel), key, 0}); break;
            }
        }
        ASSERT_EQ(RoundTrip(list), PairByForwardSearch(list)) << "round " << round;
    }
}

} // namespace
