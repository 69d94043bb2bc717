// MIDI files into the sequencer's song format: the exact track bytes of
// each kind of event, the song's tempo, time signature and name, and what a
// failed conversion leaves.

#include "fromsmf/smf_to_song.h"
#include "song/song_image.h"
#include "song/track_format.h"
#include "support/smf_generator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

using namespace testsupport;
using song::SongImage;
using fromsmf::ConvertSmfToSong;
using fromsmf::CountSongBlocks;
using fromsmf::KindOfSmfFile;
using fromsmf::SmfFileKind;

namespace {

// Bytes as two-digit hex with single spaces between them and none at the ends, so an expected
// track can be written as a readable string and a mismatch prints both sides in full.
std::string Hex(const uint8_t* b, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        // The longest piece, a space and two digits, fills the four characters of `buf` together
        // with its terminating zero.
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
        s += buf;
    }
    return s;
}

// Holds the non-empty tracks only, so comparing the whole map also proves that no other track was
// written: an expected `{}` means all twenty are empty. A track that was started but has no events
// still appears, as F0 00 F2.
std::map<int, std::string> Tracks(const SongImage& image) {
    std::map<int, std::string> out;
    for (int t = 0; t < 20; ++t)
        if (!image.IsTrackEmpty(t)) out[t] = Hex(image.TrackData(t), static_cast<size_t>(image.TrackSize(t)));
    return out;
}

// Leaves everything but the events at the model's defaults. The expected bytes count on 480 ticks
// a quarter, so a test of another division sets it on the returned model.
MidiFileModel Format0(std::vector<MidiEvent> events) {
    MidiFileModel m;
    m.tracks = {std::move(events)};
    return m;
}

// Check compares every field except `what`, which labels failures. A field left out is expected to
// be 0 or empty, not ignored: a case without a tempo asserts that the song's tempo is 0.
struct SongCase {
    const char* what;
    MidiFileModel file;
    std::map<int, std::string> tracks;
    int tempo = 0;
    int numerator = 0, denominator = 0;
    std::string name = "";
};

class SmfToSong : public ::testing::Test {
protected:
    // Each call writes a new file but converts into the same `image_`, so anything an earlier case
    // left there would show in the next comparison. The tables rely on a conversion replacing
    // tracks, tempo, time signature and name.
    int Convert(const MidiFileModel& m, bool runningStatus = false) {
        std::string path = dir_.File("f" + std::to_string(count_++) + ".mid");
        WriteBytes(path, WriteSmf(m, runningStatus));
        return ConvertSmfToSong(path, image_);
    }
    void Check(const std::vector<SongCase>& cases) {
        for (const auto& c : cases) {
            // ASSERT leaves this helper, not the calling test: a failed conversion skips the
            // remaining cases, while a wrong value below is reported and the comparisons go on.
            ASSERT_EQ(Convert(c.file), 1) << c.what;
            EXPECT_EQ(Tracks(image_), c.tracks) << c.what;
            EXPECT_EQ(image_.Tempo(), c.tempo) << c.what;
            EXPECT_EQ(image_.TimeSigNumerator(), c.numerator) << c.what;
            EXPECT_EQ(image_.TimeSigDenominator(), c.denominator) << c.what;
            EXPECT_EQ(std::string(image_.SongName()), c.name) << c.what;
        }
    }
    TempDir dir_;
    int count_ = 0;
    SongImage image_;
};

TEST_F(SmfToSong, NotesTempoAndTimeSignaturesBecomeTheirTracks) {
    const auto note = std::vector<MidiEvent>{NoteOn(0, 0, 60, 100), NoteOff(480, 0, 60)};
    // Adds the events of a case to the one note. They go in before the note and the sort is
    // stable, so at tick 0 they precede the note on and two tempos of the same tick keep their
    // order, which decides the one the song takes.
    auto with = [&](std::vector<MidiEvent> extra) {
        extra.insert(extra.end(), note.begin(), note.end());
        std::stable_sort(extra.begin(), extra.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
        return Format0(extra);
    };
    // Two-byte tempos are tenths of a beat per minute, low seven bits first: 500000 microseconds
    // give 120.0, so 1200 = 9 * 128 + 48 is 30 09. Measure counts are in the signature in force:
    // 2880 ticks are two measures of 3 * 480, hence C0 02. Tick 1000 is no multiple of 1440 and
    // its signature is dropped, while 4320 is three measures after the 3/4, hence C0 03. Both
    // tempos of tick 0 stay in track 18, but the song's own tempo is the last of them.
    Check({
        // gate 480 = 3 * 128 + 96
        {"one note", Format0(note), {{0, "F0 00 D3 60 3C 64 F2"}}},
        {"120.0 beats per minute at tick 0", with({Tempo(0, 500000)}),
         {{0, "F0 00 D3 60 3C 64 F2"}, {18, "F0 00 F5 30 09 F2"}}, 1200},
        {"a lone 4/4 at tick 0 needs no measure track", with({TimeSignature(0, 4, 2)}), {{0, "F0 00 D3 60 3C 64 F2"}}, 0, 4, 4},
        {"3/4 at tick 0", with({TimeSignature(0, 3, 2)}), {{0, "F0 00 D3 60 3C 64 F2"}, {19, "F0 00 F7 14 F2"}}, 0, 3, 4},
        {"3/4, then 6/8 after two measures", with({TimeSignature(0, 3, 2), TimeSignature(2880, 6, 3)}),
         {{0, "F0 00 D3 60 3C 64 F2"}, {19, "F0 00 F7 14 C0 02 F7 2A F2"}}, 0, 3, 4},
        {"a change within a measure is dropped; the next counts from the last one written",
         with({TimeSignature(0, 3, 2), TimeSignature(1000, 2, 2), TimeSignature(4320, 5, 2)}),
         {{0, "F0 00 D3 60 3C 64 F2"}, {19, "F0 00 F7 14 C0 03 F7 24 F2"}}, 0, 3, 4},
        {"a later tempo and the last tempo at tick 0", with({Tempo(0, 400000), Tempo(0, 500000), Tempo(960, 250000)}),
         {{0, "F0 00 D3 60 3C 64 F2"}, {18, "F0 00 F5 5C 0B F5 30 09 A7 40 F5 60 12 F2"}}, 1200},
    });
}

// A note is stored at its start with its gate, so its end must be found first. In the overlap case
// the note offs at 200 and 300 pair with the note ons at 0 and 100, which makes both gates 200 =
// 128 + 72, or D1 48; a note on with velocity 0 counts as a note off. Parameter numbers are stored
// LSB first, as 64 01 shows for MSB 1 and LSB 100. A bank select is used up by the first program
// change after it, so the second one carries zeros.
TEST_F(SmfToSong, ChannelMessagesBecomeTheirEventCodes) {
    Check({
        {"a note on without a note off is dropped and the rest keeps its times",
         Format0({NoteOn(0, 0, 60, 100), NoteOn(100, 0, 62, 100), NoteOff(200, 0, 62)}), {{0, "F0 00 A0 64 D0 64 3E 64 F2"}}},
        {"overlapping notes of one key: the first note on takes the first note off",
         Format0({NoteOn(0, 0, 60, 100), NoteOn(100, 0, 60, 90), NoteOn(200, 0, 60, 0), NoteOff(300, 0, 60)}),
         {{0, "F0 00 D1 48 3C 64 A0 64 D1 48 3C 5A F2"}}},
        {"registered parameter, its null, then a plain data entry",
         Format0({Control(0, 0, 101, 0), Control(0, 0, 100, 0), Control(0, 0, 6, 2), Control(0, 0, 100, 127), Control(0, 0, 6, 5)}),
         {{0, "F0 00 F3 20 00 00 00 02 F3 00 7F 7F 00 00 FB 06 05 F2"}}},
        {"non-registered parameter with its data entry",
         Format0({Control(0, 0, 99, 1), Control(0, 0, 98, 100), Control(0, 0, 6, 70)}), {{0, "F0 00 F3 21 64 01 00 46 F2"}}},
        {"bank select MSB and LSB go with the program change",
         Format0({Control(0, 0, 0, 1), Control(0, 0, 32, 5), Program(0, 0, 10), Program(0, 0, 11)}),
         {{0, "F0 00 FC 01 01 05 0A FC 00 00 00 0B F2"}}},
        {"a lone bank MSB or LSB goes before the program as a control change",
         Format0({Control(0, 0, 0, 1), Program(0, 0, 10), Control(0, 0, 32, 2), Program(0, 0, 11)}),
         {{0, "F0 00 FB 00 01 FC 00 00 00 0A FB 20 02 FC 00 00 00 0B F2"}}},
        {"pressures, pitch bend and other controllers",
         Format0({{0, {0xA0, 0x3C, 0x10}}, {0, {0xD0, 0x22}}, {0, {0xE0, 0x01, 0x40}}, Control(0, 0, 7, 100)}),
         {{0, "F0 00 FA 3C 10 FD 22 FE 01 40 FB 07 64 F2"}}},
        {"only note offs still make a track", Format0({NoteOff(0, 0, 60)}), {{0, "F0 00 F2"}}},
        {"each channel of a format-0 file is its own part",
         Format0({Control(0, 3, 7, 1), Control(0, 15, 7, 2)}), {{3, "F0 00 FB 07 01 F2"}, {15, "F0 00 FB 07 02 F2"}}},
    });
}

// Pins the values at which the rest code changes form. One byte holds up to 31 ticks, two bytes up
// to 31 * 128 + 127 = 4095, and anything longer is a chain: 5000 is 4095 as BF 7F plus 905 = 7 *
// 128 + 9 as A7 09.
TEST_F(SmfToSong, RestsOfEveryLengthAddUpToTheTime) {
    const std::vector<std::pair<uint32_t, std::string>> rests = {
        {31, "9F"}, {32, "A0 20"}, {4095, "BF 7F"}, {4096, "BF 7F 81"}, {5000, "BF 7F A7 09"},
    };
    for (const auto& [ticks, codes] : rests) {
        ASSERT_EQ(Convert(Format0({Control(0, 0, 7, 100), Control(ticks, 0, 7, 100)})), 1);
        EXPECT_EQ(Tracks(image_)[0], "F0 00 FB 07 64 " + codes + " FB 07 64 F2") << ticks;
    }
}

// The channel events are on channel 5 but land in track 0, unlike the format-0 cases, where the
// channel picks the part. The message at tick 240 splits the rest between the two controllers into
// two of 240 = 128 + 112 ticks, each A1 70.
TEST_F(SmfToSong, SystemExclusiveOfTheFirstTrackJoinsPart1BeforeItsEventsOfTheSameTick) {
    MidiFileModel m;
    m.format = 1;
    m.tracks = {{SysEx(0, {0x43, 0x10}), SysEx(240, {0x7E, 0x7F, 0x09, 0x01})},
                {Control(0, 5, 7, 100), Control(480, 5, 7, 100)}};
    Check({{"format 1", m, {{0, "F0 00 F6 43 10 F7 FB 07 64 A1 70 F6 7E 7F 09 01 F7 A1 70 FB 07 64 F2"}}}});
}

// A name alone makes no track, hence the empty maps. Unlike the song's tempo and time signature,
// the name is not bound to tick 0: the one at tick 10 replaces the first.
TEST_F(SmfToSong, TheLastSequenceNameOfAtMostEightCharactersNamesTheSong) {
    Check({
        {"five characters are padded with spaces", Format0({TrackName(0, "Hello")}), {}, 0, 0, 0, "Hello   "},
        {"the last name counts", Format0({TrackName(0, "First"), TrackName(10, "Second")}), {}, 0, 0, 0, "Second  "},
        {"a long name keeps eight characters", Format0({TrackName(0, "A long song title")}), {}, 0, 0, 0, "A long s"},
        {"a control character becomes #", Format0({TrackName(0, "a\tb")}), {}, 0, 0, 0, "a#b     "},
        // 200 characters: the length is the two-byte number 81 48.
        {"a name with a two-byte length", Format0({TrackName(0, "Overture" + std::string(192, 'x'))}), {}, 0, 0, 0, "Overture"},
    });
}

// With the first signature ignored, measures are counted in 4/4: tick 1920 is one measure of 4 *
// 480, hence C0 01 before the 3/4. The song's own signature stays 0/0, because the valid one is
// not at tick 0. In the raw events the byte after F0 is the body's length. Song tracks use bytes
// from 80 up as event codes, so a body has to stop before one; 9D, for example, would read as a
// rest.
TEST_F(SmfToSong, EventsWithoutAUsableValueAreTreatedAsAbsent) {
    Check({
        {"a time signature with numerator 0 at tick 0", Format0({TimeSignature(0, 0, 2), TimeSignature(1920, 3, 2)}),
         {{19, "F0 00 C0 01 F7 14 F2"}}},
        {"a time signature with a denominator beyond 2^10", Format0({TimeSignature(0, 3, 11), TimeSignature(1920, 0, 2)}), {}},
        {"a tempo of 0 microseconds", Format0({Tempo(0, 0), Tempo(480, 0)}), {}},
        {"an empty system-exclusive body", Format0({{0, {0xF0, 0x00}}}), {{0, "F0 00 F6 F7 F2"}}},
        {"a system exclusive ends at its first F7", Format0({{0, {0xF0, 0x05, 0x01, 0xF7, 0x02, 0x03, 0xF7}}}),
         {{0, "F0 00 F6 01 F7 F2"}}},
        {"or at any other status byte in it", Format0({{0, {0xF0, 0x04, 0x01, 0x9D, 0x02, 0xF7}}}), {{0, "F0 00 F6 01 F7 F2"}}},
    });
}

// The longest gate is EF 7F 7F: four bits of the code and two seven-bit bytes give 15 * 16384 +
// 16383 = 262143. Longer measure counts are split over several codes, while gates and tempos are
// cut to the largest value that fits. The track's tempo and the song's own have different limits.
TEST_F(SmfToSong, ValuesBeyondTheSongFormatAreHeldAtItsLimits) {
    Check({
        // 2048 measures of 2/4 need two measure codes: 2047 + 1.
        {"more than 2047 measures", Format0({TimeSignature(0, 2, 2), TimeSignature(2048 * 960, 3, 2)}),
         {{19, "F0 00 F7 0C CF 7F C0 01 F7 14 F2"}}, 0, 2, 4},
        {"a gate beyond 262143 ticks", Format0({NoteOn(0, 0, 60, 100), NoteOff(300000, 0, 60)}),
         {{0, "F0 00 EF 7F 7F 3C 64 F2"}}},
        // 1 microsecond a quarter is 600000000 tenths: 16383 in the track,
        // 300.0 beats per minute for the song.
        {"a tempo beyond 14 bits", Format0({Tempo(0, 1)}), {{18, "F0 00 F5 7F 7F F2"}}, 3000},
    });
}

// Every time is multiplied by 480 / 96 = 5, the start as well as the length: both 96-tick spans
// become 480, the rest as A3 60 and the gate as D3 60.
TEST_F(SmfToSong, OtherDivisionsAreConvertedTo480TicksAQuarter) {
    MidiFileModel m = Format0({NoteOn(96, 0, 60, 100), NoteOff(192, 0, 60)});
    m.division = 96;
    Check({{"division 96", m, {{0, "F0 00 A3 60 D3 60 3C 64 F2"}}}});
}

// The notes end with velocity-0 note ons, so all four events share the status byte 90 and the
// writer can leave out the repeats. The two notes start together, so no rest stands between them.
TEST_F(SmfToSong, RunningStatusInTheFileMakesNoDifference) {
    auto m = Format0({NoteOn(0, 0, 60, 100), NoteOn(0, 0, 64, 100), NoteOn(480, 0, 60, 0), NoteOn(480, 0, 64, 0)});
    ASSERT_EQ(Convert(m, true), 1);
    EXPECT_EQ(Tracks(image_)[0], "F0 00 D3 60 3C 64 D3 60 40 64 F2");
}

TEST_F(SmfToSong, AFileThatCannotBeReadLeavesAnEmptySong) {
    // Fills the tracks, name and tempo first; otherwise the checks after the failure would also
    // pass for an image that was never touched.
    ASSERT_EQ(Convert(Format0({TrackName(0, "Old"), Tempo(0, 500000), NoteOn(0, 0, 60, 1), NoteOff(1, 0, 60)})), 1);
    ASSERT_FALSE(Tracks(image_).empty());
    EXPECT_EQ(ConvertSmfToSong(dir_.File("missing.mid"), image_), 0);
    EXPECT_TRUE(Tracks(image_).empty());
    EXPECT_EQ(image_.Tempo(), 0);
    EXPECT_FALSE(image_.HasSongName());
    EXPECT_EQ(CountSongBlocks(image_), 0);
}

// A result of 1 means only that the file could be read. A caller that must tell this from a MIDI
// file without notes needs KindOfSmfFile.
TEST_F(SmfToSong, AFileThatIsNoMidiFileConvertsToAnEmptySong) {
    std::string path = dir_.File("text.mid");
    WriteBytes(path, {'R', 'I', 'F', 'F', 0, 0});
    EXPECT_EQ(ConvertSmfToSong(path, image_), 1);
    EXPECT_TRUE(Tracks(image_).empty());
}

TEST_F(SmfToSong, AFileCutShortOrCountingATrackTooManyConvertsAsFarAsItIsThere) {
    auto bytes = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<uint8_t> header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0x00, 0x01, 0x00, 0x02, 0x01, 0xE0};
    // format 1, 2 tracks, 480 a quarter
    const std::vector<uint8_t> tempo = {'M', 'T', 'r', 'k', 0, 0, 0, 11,
                                        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 120 beats per minute
                                        0x00, 0xFF, 0x2F, 0x00};                   // end of track
    // The chunk length 17 covers all four events. The cut version keeps that length with 16 bytes
    // present, so the reader has to stop at the end of the file, not at the length the chunk
    // claims.
    const std::vector<uint8_t> notes = {'M', 'T', 'r', 'k', 0, 0, 0, 17,
                                        0x00, 0x90, 0x3C, 0x64,                    // note on C4
                                        0x83, 0x60, 0x80, 0x3C, 0x00,              // 480 later: off
                                        0x00, 0x90, 0x40, 0x64,                    // note on E4
                                        0x83, 0x60, 0x40, 0x00};                   // 480 later: off, running status
    // (the track has no end-of-track event: it ends with its chunk)
    std::vector<uint8_t> whole = bytes({header, tempo, notes});
    std::vector<uint8_t> oneShort = whole;
    oneShort.pop_back();                     // the last note off loses its velocity: E4 has no end
    std::vector<uint8_t> countsThree = whole;
    countsThree[11] = 3;                     // the header counts a third track that is not there

    WriteBytes(dir_.File("whole.mid"), whole);
    ASSERT_EQ(ConvertSmfToSong(dir_.File("whole.mid"), image_), 1);
    // Kept as the reference for the file with the wrong track count. Its two tracks are part 0 and
    // the tempo track 18.
    const auto wholeSong = Tracks(image_);
    ASSERT_EQ(wholeSong.size(), 2u);

    WriteBytes(dir_.File("three.mid"), countsThree);
    ASSERT_EQ(ConvertSmfToSong(dir_.File("three.mid"), image_), 1);
    EXPECT_EQ(Tracks(image_), wholeSong);
    EXPECT_EQ(image_.Tempo(), 1200);

    WriteBytes(dir_.File("short.mid"), oneShort);
    ASSERT_EQ(ConvertSmfToSong(dir_.File("short.mid"), image_), 1);
    EXPECT_EQ(Tracks(image_)[0], "F0 00 D3 60 3C 64 F2") << "C4 stays; E4 lost its note off at the cut";
    EXPECT_EQ(image_.Tempo(), 1200);
    EXPECT_GT(CountSongBlocks(image_), 0);
}

// Each track is rounded up to blocks of 128 bytes by itself: 300 and 10 bytes take 3 + 1 blocks,
// where their sum of 310 would fit in 3, and the six header blocks make 10. A song without tracks
// counts 0, not 6.
TEST(CountSongBlocks, TracksInWholeBlocksPlusSixHeaderBlocks) {
    struct Case {
        std::map<int, int> sizes;
        int blocks;
    };
    const std::vector<Case> cases = {{{}, 0}, {{{0, 1}}, 7}, {{{0, 128}}, 7}, {{{0, 129}}, 8}, {{{0, 300}, {17, 10}}, 10}};
    for (const auto& c : cases) {
        SongImage image;
        for (auto [track, size] : c.sizes) {
            std::vector<uint8_t> bytes(static_cast<size_t>(size), 0x80);
            image.AppendTrackBytes(track, bytes.data(), size);
        }
        EXPECT_EQ(CountSongBlocks(image), c.blocks) << c.sizes.size();
    }
}

} // namespace

namespace {

// Walks a song track event by event: true when it starts with F0 00, every
// event is whole and the track ends with its single F2.
bool TrackIsWellFormed(const SongImage& image, int t) {
    const uint8_t* data = image.TrackData(t);
    const size_t size = static_cast<size_t>(image.TrackSize(t));
    // The shortest valid track is F0 00 F2.
    if (size < 3 || data[0] != 0xF0 || data[1] != 0x00) return false;
    size_t pos = 2;
    while (pos < size) {
        if (data[pos] == song::trackformat::kEndOfTrack) return pos + 1 == size;
        // The measure track gives the same codes other meanings: C0 02 is a two-byte measure count
        // there, but in a part C0 starts a longer note event.
        const size_t n = t == song::trackformat::kMeasureTrack ? song::trackformat::MeasureEventLength(data, size, pos)
                                                         : song::trackformat::EventLength(data, size, pos);
        // A length of 0 marks an event that is unknown or cut off; going on with it would also
        // keep `pos` in place forever.
        if (n == 0) return false;
        // Parameter bytes must stay below 80, or a reader would take them for a new event. The one
        // exception is the F7 that closes a system exclusive.
        for (size_t i = pos + 1; i < pos + n; ++i)
            if (data[i] >= 0x80 && !(data[pos] == song::trackformat::kSysEx && i + 1 == pos + n)) return false;
        pos += n;
    }
    return false;
}

TEST(SmfToSongOfDamagedFiles, AnyFileGivesWellFormedTracksOrAnEmptySong) {
    TempDir dir;
    // A fixed seed repeats the same damage in every run, so the seed number in a failure message
    // is enough to find the file again.
    std::mt19937 random(777);
    for (uint64_t seed = 1; seed <= 200; ++seed) {
        auto bytes = WriteSmf(GenerateSmf(seed), seed % 2 == 0);
        // Damage: a few bytes changed, sometimes the file cut short.
        for (int i = static_cast<int>(random() % 6); i > 0; --i) bytes[14 + random() % (bytes.size() - 14)] = static_cast<uint8_t>(random());
        // Like the changed bytes, the cut leaves the first 14 bytes alone. That is the whole
        // header chunk, so each file still passes as MIDI and the damage reaches the track reader.
        if (random() % 4 == 0) bytes.resize(14 + random() % (bytes.size() - 14));
        const std::string path = dir.File(std::to_string(seed) + ".mid");
        WriteBytes(path, bytes);
        SongImage image;
        const int result = ConvertSmfToSong(path, image);
        for (int t = 0; t < 20; ++t) {
            // An empty image is accepted whatever the result was; a track with content requires a
            // result of 1 and must be whole.
            if (image.IsTrackEmpty(t)) continue;
            EXPECT_EQ(result, 1) << seed;
            EXPECT_TRUE(TrackIsWellFormed(image, t)) << "seed " << seed << " track " << t;
        }
    }
}

} // namespace

TEST_F(SmfToSong, AFileIsAMidiFileOnlyWhenItStartsWithTheHeaderChunk) {
    // The conversion takes any readable file; these are what tells a file
    // that is no MIDI file from a MIDI file without notes.
    MidiFileModel silence;
    silence.tracks = {{}};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes; // none: the file is not there
        bool exists;
        SmfFileKind kind;
    } cases[] = {
        {"a MIDI file without notes", WriteSmf(silence), true, SmfFileKind::Midi},
        {"the header chunk's id alone", {'M', 'T', 'h', 'd'}, true, SmfFileKind::Midi},
        {"a RIFF file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, true, SmfFileKind::NotMidi},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, true, SmfFileKind::NotMidi},
        {"shorter than the id", {'M', 'T', 'h'}, true, SmfFileKind::NotMidi},
        {"an empty file", {}, true, SmfFileKind::NotMidi},
        {"a missing file", {}, false, SmfFileKind::Unreadable},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir_.File("kind" + std::to_string(n++) + ".mid");
        // `exists` is needed because an empty file and a missing one both have no bytes, yet are
        // different kinds.
        if (c.exists) WriteBytes(path, c.bytes);
        EXPECT_EQ(KindOfSmfFile(path), c.kind) << c.what;
    }
    EXPECT_EQ(KindOfSmfFile(dir_.path().string()), SmfFileKind::Unreadable) << "a folder";
}
