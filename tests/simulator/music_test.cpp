// The built-in songs are real music: MIDI files converted by the program's
// own conversion, whose tracks decode back into notes on the parts, with the
// name, tempo and time signature in the song header.

#include "midifile/smf_event.h"
#include "simulator/simulator.h"
#include "song/song_image.h"
#include "tosmf/song_to_smf.h"

#include <gtest/gtest.h>

#include <string>

using midifile::ItemArray;
using midifile::SmfEvent;
using song::SongImage;
using tosmf::DecodeMeasureTrack;
using tosmf::DecodePartTrack;

namespace {

struct Decoded {
    int noteOns = 0;
    int32_t lastTime = 0;
    int numerator = 0; // of a time signature at tick 0 (track 19)
};

Decoded Decode(const SongImage& song, int track) {
    ItemArray events(128);
    Decoded d;
    if (song.IsTrackEmpty(track)) return d;
    bool ok = track == 19 ? DecodeMeasureTrack(song.TrackData(track), song.TrackSize(track), events)
                          : DecodePartTrack(song.TrackData(track), song.TrackSize(track), events, track);
    EXPECT_TRUE(ok);
    for (int32_t i = 0; i < events.GetCount(); ++i) {
        SmfEvent* e = events.At<SmfEvent>(i);
        if ((e->GetStatus() & 0xF0) == 0x90) ++d.noteOns;
        int n = 0, dd = 0;
        if (e->GetTime() == 0 && e->Matches(0xFF, 0x58) && e->GetTimeSignature(n, dd)) d.numerator = n;
        d.lastTime = std::max(d.lastTime, e->GetTime());
        delete e;
    }
    return d;
}

} // namespace

TEST(DefaultMemory, BuiltInSongsDecodeIntoNotesWithTheirNameTempoAndTimeSignature) {
    struct Expected {
        const char* name;
        int tempo;
        uint8_t timeSignature; // header byte 25
        int beats;
        int measures;
    };
    const Expected songs[] = {{"WELCOME ", 1200, 0x1C, 4, 8}, {"EVENING ", 840, 0x1C, 4, 16}, {"WALTZ   ", 1500, 0x14, 3, 12}};
    simulator::Memory m = simulator::DefaultMemory();
    for (int n = 0; n < 3; ++n) {
        const Expected& x = songs[n];
        ASSERT_FALSE(m.songs[n].empty()) << x.name;
        SongImage song;
        for (const auto& b : m.songs[n]) ASSERT_TRUE(song.AddReceivedBlock(b.data()));
        const uint8_t* header = song.SongHeader();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(header + 10), 8), x.name);
        EXPECT_EQ(header[0] * 256 + header[1], x.tempo) << x.name;
        EXPECT_EQ(header[25], x.timeSignature) << x.name;

        Decoded melody = Decode(song, 0), bass = Decode(song, 1), drums = Decode(song, 9);
        int beats = x.beats * x.measures;
        EXPECT_EQ(melody.noteOns, beats) << x.name;
        EXPECT_EQ(bass.noteOns, (beats + 1) / 2) << x.name;
        EXPECT_EQ(drums.noteOns, 2 * beats) << x.name;
        // The last melody note starts on the last beat and lasts 400 ticks.
        EXPECT_EQ(melody.lastTime, (beats - 1) * 480 + 400) << x.name;
        if (x.beats != 4) {
            EXPECT_EQ(Decode(song, 19).numerator, x.beats) << x.name << ": measures in track 19";
        }
    }
    for (int n = 3; n < simulator::kSongCount; ++n) EXPECT_TRUE(m.songs[n].empty());
}
