// Song properties: what the decoded tracks of a song say about its tempo,
// time signature, length and tracks.

#include "library/song_properties.h"

#include "simulator/simulator.h"
#include "song/song_image.h"

#include <gtest/gtest.h>

using library::DescribeSong;
using library::SignatureMark;
using library::SongNotes;
using library::SongProperties;
using song::trackformat::TimeSignature;
using song::SongImage;

namespace {

using Tracks = std::array<std::vector<uint8_t>, 20>;

// The song as the sequencer would hold it: the tracks' blocks, then the six
// header blocks with this tempo and time-signature code.
void LoadSong(SongImage& image, const Tracks& tracks, int tempo = 1200, uint8_t signatureCode = 0x1C) {
    image.ClearAll();
    for (const auto& block : simulator::BuildSongBlocks(0, tracks, "TEST", tempo, signatureCode))
        ASSERT_TRUE(image.AddReceivedBlock(block.data(), block.size()));
}

SongProperties Describe(const SongImage& image, SongNotes* notes = nullptr) {
    SongProperties p;
    EXPECT_TRUE(DescribeSong(image, p, notes));
    return p;
}

TEST(SongProperties, TheSimulatorsSongsShowTheTempoSignatureLengthAndTracksTheyWereWrittenWith) {
    struct Case {
        int number;
        int tempo;
        TimeSignature signature;
        int measures;
        std::string tracks;
    };
    // Each built-in song plays a melody on channel 1, a bass on channel 2
    // and a beat on channel 10 for a whole number of measures; its last note
    // ends inside its last measure.
    const std::vector<Case> cases = {
        {0, 1200, {4, 4}, 8, "1,2,10"},
        {1, 840, {4, 4}, 16, "1,2,10"},
        {2, 1500, {3, 4}, 12, "1,2,10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("song " + std::to_string(c.number + 1));
        SongImage image;
        for (const auto& block : simulator::BuiltInSong(c.number)) ASSERT_TRUE(image.AddReceivedBlock(block.data(), block.size()));
        const SongProperties p = Describe(image);
        EXPECT_TRUE(p.hasHeader);
        EXPECT_EQ(p.tempo, c.tempo);
        EXPECT_EQ(p.signature, c.signature);
        EXPECT_EQ(p.measures, c.measures);
        EXPECT_EQ(p.TrackList(), c.tracks);
        EXPECT_EQ(p.TrackCount(), 3);
    }
}

TEST(SongProperties, TheTracksOwnTempoAndSignatureAtTickZeroOverrideTheHeaderAndLaterOnesAreMarked) {
    Tracks tracks;
    // Track 18: tempo 90.0 (F5 lo hi: 900 = 7 * 128 + 4) at 0, a rest of
    // 1920 (AF 00: 15 * 128), then tempo 140.0 (1400 = 10 * 128 + 120).
    tracks[18] = {0xF5, 0x04, 0x07, 0xAF, 0x00, 0xF5, 0x78, 0x0A};
    // Track 19: 3/4 (F7 14) at 0, two measures (C0 02), then 6/8 (F7 2A).
    tracks[19] = {0xF7, 0x14, 0xC0, 0x02, 0xF7, 0x2A};
    // Track 0: one note, key 3C, gate 0, at 0.
    tracks[0] = {0xC0, 0x3C, 0x64};
    SongImage image;
    LoadSong(image, tracks, 1200, 0x1C);
    const SongProperties p = Describe(image);
    EXPECT_EQ(p.tempo, 900);
    EXPECT_EQ(p.signature, (TimeSignature{3, 4}));
    ASSERT_EQ(p.tempos.size(), 2u);
    EXPECT_EQ(p.tempos[1], (library::TempoMark{1920, 1400}));
    ASSERT_EQ(p.signatures.size(), 2u);
    // Two measures of 3/4 are 2880 ticks.
    EXPECT_EQ(p.signatures[1], (SignatureMark{2880, {6, 8}}));
    // The song ends where the 6/8 begins: its two 3/4 measures.
    EXPECT_EQ(p.lengthTicks, 2880);
    EXPECT_EQ(p.measures, 2);
    EXPECT_EQ(p.TrackList(), "1");
}

TEST(SongProperties, TheLengthCountsTrailingRestsAndEveryNotesEnd) {
    struct Case {
        const char* what;
        std::vector<uint8_t> track0;
        int32_t ticks;
        int measures;
    };
    const std::vector<Case> cases = {
        {"an empty song has no length", {}, 0, 0},
        {"a note of gate 0 at tick 0 takes no time", {0xC0, 0x3C, 0x64}, 0, 0},
        {"a rest of 1920 after the note ends the song on the bar line", {0xC0, 0x3C, 0x64, 0xAF, 0x00}, 1920, 1},
        {"one tick more begins a second measure", {0xC0, 0x3C, 0x64, 0xAF, 0x01}, 1921, 2},
        {"a note's gate past the last rest makes the song longer",
         {0xA7, 0x00, 0xE0, 0x1E, 0x00, 0x3C, 0x64}, 896 + 3840, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tracks tracks;
        tracks[0] = c.track0;
        SongImage image;
        LoadSong(image, tracks);
        const SongProperties p = Describe(image);
        EXPECT_EQ(p.lengthTicks, c.ticks);
        EXPECT_EQ(p.measures, c.measures);
    }
}

TEST(SongProperties, MeasuresAreCountedUnderEachTimeSignatureAndAPartMeasureCounts) {
    struct Case {
        const char* what;
        int32_t ticks;
        std::vector<SignatureMark> signatures;
        int measures;
        int measureStart3; // tick where measure 3 (0-based) begins
    };
    const std::vector<Case> cases = {
        {"4/4 before any signature", 1920 * 8, {}, 8, 5760},
        {"3/4 from the start", 1440 * 12, {{0, {3, 4}}}, 12, 4320},
        {"4/4, then 3/4 after two measures", 3840 + 1440 * 2, {{0, {4, 4}}, {3840, {3, 4}}}, 4, 3840 + 1440},
        {"a change inside a measure leaves that measure short but counted", 960 + 1440,
         {{0, {4, 4}}, {960, {3, 4}}}, 2, 960 + 1440 * 2},
        {"7/8 measures are 1680 ticks", 1680 * 3 + 1, {{0, {7, 8}}}, 4, 5040},
        {"a denominator of 0 counts as 4", 1920, {{0, {4, 0}}}, 1, 5760},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(library::MeasuresIn(c.ticks, c.signatures), c.measures);
        EXPECT_EQ(library::MeasureStart(3, c.signatures), c.measureStart3);
    }
}

TEST(SongProperties, NotesComeWithTheirStartEndKeyAndVelocity) {
    Tracks tracks;
    // Track 2 (channel 3): key 3C gate 100 at 0; a rest of 480 (A3 60);
    // key 3C again with gate 200 (D1 48) at 480, overlapping nothing; key
    // 40 velocity 20 gate 5 at 480.
    tracks[2] = {0xC0 | 0x0F, 0x3C, 0x64, 0xA3, 0x60, 0xD1, 0x48, 0x3C, 0x50, 0xC5, 0x40, 0x14};
    SongImage image;
    LoadSong(image, tracks);
    SongNotes notes;
    const SongProperties p = Describe(image, &notes);
    EXPECT_EQ(p.notes, 3);
    EXPECT_EQ(notes.tracks[2], (std::vector<library::Note>{{0, 15, 0x3C, 0x64}, {480, 680, 0x3C, 0x50}, {480, 485, 0x40, 0x14}}));
    for (int t = 0; t < 16; ++t)
        if (t != 2) {
            EXPECT_TRUE(notes.tracks[static_cast<size_t>(t)].empty());
        }
}

TEST(SongProperties, ASongWithoutItsHeaderBlocksSaysSo) {
    SongImage image;
    auto blocks = simulator::BuiltInSong(0);
    // The six header blocks come last.
    blocks.resize(blocks.size() - 6);
    for (const auto& block : blocks) ASSERT_TRUE(image.AddReceivedBlock(block.data(), block.size()));
    const SongProperties p = Describe(image);
    EXPECT_FALSE(p.hasHeader);
    // The song's own tempo in track 18 still holds, and the sequencer's 4/4
    // stands in for the header's signature.
    EXPECT_EQ(p.tempo, 1200);
    EXPECT_EQ(p.signature, (TimeSignature{4, 4}));
    EXPECT_EQ(p.measures, 8);
}

} // namespace
