// The built-in songs are real music for the song-to-MIDI-file conversion:
// their tracks decode into notes on the parts and measures on track 19.

#include "midifile/smf_event.h"
#include "simulator/simulator.h"
#include "song/song_image.h"
#include "tosmf/song_to_smf.h"

#include <gtest/gtest.h>

namespace {

struct Decoded {
    int noteOns = 0;
    int32_t lastTime = 0;
};

Decoded Decode(const SongImage& song, int track) {
    ItemArray events(128);
    Decoded d;
    bool ok = track == 19 ? DecodeMeasureTrack(song.TrackData(track), song.TrackSize(track), events)
                          : DecodePartTrack(song.TrackData(track), song.TrackSize(track), events, track);
    EXPECT_TRUE(ok);
    for (int32_t i = 0; i < events.GetCount(); ++i) {
        SmfEvent* e = events.At<SmfEvent>(i);
        if ((e->GetStatus() & 0xF0) == 0x90) ++d.noteOns;
        d.lastTime = std::max(d.lastTime, e->GetTime());
        delete e;
    }
    return d;
}

} // namespace

TEST(DefaultMemory, BuiltInSongsDecodeIntoNotesOnThePartsAndMeasures) {
    sim::Memory m = sim::DefaultMemory();
    int songs = 0;
    for (const auto& blocks : m.songs) {
        if (blocks.empty()) continue;
        ++songs;
        SongImage song;
        for (const auto& b : blocks) ASSERT_TRUE(song.AddReceivedBlock(b.data()));
        Decoded melody = Decode(song, 0), bass = Decode(song, 1), drums = Decode(song, 9);
        EXPECT_GT(melody.noteOns, 8);
        EXPECT_GT(bass.noteOns, 4);
        EXPECT_GT(drums.noteOns, 8);
        // The parts end in the last measure that track 19 counts, in the
        // song's time signature (header byte 25).
        const uint8_t* bars = song.TrackData(19);
        ASSERT_NE(bars, nullptr);
        ASSERT_EQ(bars[0] & 0xF0, 0xC0);
        int measures = (bars[0] & 0x0F) * 128 + bars[1];
        int numerator = ((song.SongHeader()[25] >> 3) & 0x0F) + 1;
        int32_t length = measures * numerator * 480;
        for (const Decoded* part : {&melody, &bass, &drums}) {
            EXPECT_LT(part->lastTime, length);
            EXPECT_GE(part->lastTime, length - numerator * 480);
        }
    }
    EXPECT_GE(songs, 2);
}
