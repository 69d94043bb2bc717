// The round trip as a property over generated files: MIDI file -> song ->
// the blocks the song is sent as -> a song received from those blocks ->
// MIDI file keeps what the song format holds.

#include "fromsmf/smf_to_song.h"
#include "fromsmf/song_blocks.h"
#include "song/song_image.h"
#include "support/smf_generator.h"
#include "support/temp_dir.h"
#include "tosmf/song_to_smf.h"

#include <gtest/gtest.h>

using namespace testsupport;
using song::SongImage;
using tosmf::ConvertSongToSmfFile;
using fromsmf::BuildConvertedSongBlocks;
using fromsmf::ConvertSmfToSong;
using fromsmf::CountSongBlocks;

namespace {

// MIDI file -> song -> blocks -> song -> MIDI file; the file read back.
MidiFileModel RoundTripOf(const MidiFileModel& source, TempDir& dir, const std::string& name, std::vector<std::string>& written) {
    const std::string in = dir.File(name + ".mid"), out = dir.File(name + ".out.mid");
    WriteBytes(in, WriteSmf(source));
    SongImage sent, received;
    EXPECT_EQ(ConvertSmfToSong(in, sent), 1);
    for (const auto& block : BuildConvertedSongBlocks(sent, 0)) received.AddReceivedBlock(block.data(), block.size());
    EXPECT_EQ(platform::Tell(nullptr, ConvertSongToSmfFile(received, 0, out)).Code(), 1);
    written.insert(written.end(), {in, out});
    MidiFileModel result;
    EXPECT_TRUE(ReadSmf(ReadBytes(out), result));
    return result;
}

TEST(RoundTrip, TheConversionExamplesComeBackAsTheSongFormatHoldsThem) {
    MidiFileModel format1;
    format1.format = 1;
    // The system exclusive at tick 240 is in the first track and falls between the second track's
    // controllers at 0 and 480, so its place in the result depends on merging the two tracks by
    // time.
    format1.tracks = {{SysEx(240, {0x7E, 0x7F, 0x09, 0x01})}, {Control(0, 0, 7, 100), Control(480, 0, 7, 90)}};
    const std::vector<std::pair<const char*, MidiFileModel>> examples = {
        {"one note", {0, 480, {{NoteOn(0, 0, 60, 100), NoteOff(480, 0, 60)}}}},
        {"one note at 120.0", {0, 480, {{Tempo(0, 500000), NoteOn(0, 0, 60, 100), NoteOff(480, 0, 60)}}}},
        {"overlapping notes of one key",
         {0, 480, {{NoteOn(0, 0, 60, 100), NoteOn(100, 0, 60, 90), NoteOff(200, 0, 60), NoteOff(300, 0, 60)}}}},
        {"a note on without its note off", {0, 480, {{NoteOn(0, 2, 60, 100), NoteOn(100, 2, 62, 100), NoteOff(200, 2, 62)}}}},
        {"pitch-bend range and its null",
         {0, 480, {{Control(0, 1, 101, 0), Control(0, 1, 100, 0), Control(0, 1, 6, 2), Control(5, 1, 101, 127), Control(5, 1, 100, 127)}}}},
        {"bank select and program", {0, 480, {{Control(0, 0, 0, 1), Control(0, 0, 32, 5), Program(0, 0, 10), Program(40, 0, 11)}}}},
        {"system exclusive among the first part's events", format1},
        {"a gate beyond 262143 ticks", {0, 480, {{NoteOn(0, 0, 60, 100), NoteOff(300000, 0, 60)}}}},
    };
    // The directory has to live until MidoReads has read the files at the end of the test.
    TempDir dir;
    std::vector<std::string> written;
    // Each call adds two paths to written, so its size gives the distinct names 0, 2, 4 and so on.
    for (const auto& [what, source] : examples)
        EXPECT_EQ(ContentOf(RoundTripOf(source, dir, std::to_string(written.size()), written)), ExpectedAfterRoundTrip(source))
            << what;
    // Where mido is not available this check is skipped and the test still passes on the
    // comparisons above.
    auto mido = MidoReads(written);
    if (mido.available) {
        EXPECT_EQ(mido.errors, "");
    }
}

TEST(RoundTrip, AGeneratedMidiFileComesBackWithEverythingTheSongFormatHolds) {
    TempDir dir;
    std::vector<std::string> written;
    int withNotes = 0;
    for (uint64_t seed = 1000; seed < 1400; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const MidiFileModel source = GenerateSmf(seed);
        const std::string in = dir.File(std::to_string(seed) + ".mid"), out = dir.File(std::to_string(seed) + ".out.mid");
        WriteBytes(in, WriteSmf(source, seed % 2 == 0));
        SongImage sent;
        ASSERT_EQ(ConvertSmfToSong(in, sent), 1);
        const int number = static_cast<int>(seed % 20);
        const auto blocks = BuildConvertedSongBlocks(sent, number);
        ASSERT_EQ(static_cast<int>(blocks.size()), CountSongBlocks(sent));
        SongImage received;
        for (const auto& block : blocks) {
            ASSERT_EQ(block[7], number);
            ASSERT_TRUE(received.AddReceivedBlock(block.data(), block.size()));
        }
        ASSERT_EQ(platform::Tell(nullptr, ConvertSongToSmfFile(received, 0, out)).Code(), 1);
        written.insert(written.end(), {in, out});
        MidiFileModel result;
        ASSERT_TRUE(ReadSmf(ReadBytes(out), result));
        ASSERT_EQ(result.format, 0);
        ASSERT_EQ(result.division, 480);
        ASSERT_EQ(result.tracks.size(), 1u);
        const SongContent want = ExpectedAfterRoundTrip(source), got = ContentOf(result);
        ASSERT_EQ(got.notes, want.notes);
        ASSERT_EQ(got.channelEvents, want.channelEvents);
        ASSERT_EQ(got.tempos, want.tempos);
        ASSERT_EQ(got.sysex, want.sysex);
        withNotes += !want.notes.empty();
    }
    EXPECT_GT(withNotes, 300); // the generator really makes songs with notes
    auto mido = MidoReads(written);
    if (mido.available) {
        EXPECT_EQ(mido.errors, "");
    }
}

TEST(RoundTrip, TheSentHeaderCarriesTheSongsTempoTimeSignatureAndName) {
    TempDir dir;
    MidiFileModel m;
    // 600000 microseconds a quarter are 100 quarters a minute, or 1000 tenths. The last argument
    // of TimeSignature is a power of two, so 6 and 3 mean 6/8.
    m.tracks = {{Tempo(0, 600000), TimeSignature(0, 6, 3), TrackName(0, "Round"), NoteOn(0, 0, 60, 100), NoteOff(10, 0, 60)}};
    const std::string in = dir.File("a.mid");
    WriteBytes(in, WriteSmf(m));
    SongImage sent;
    ASSERT_EQ(ConvertSmfToSong(in, sent), 1);
    SongImage received;
    for (const auto& block : BuildConvertedSongBlocks(sent, 4)) received.AddReceivedBlock(block.data(), block.size());
    const uint8_t* h = received.SongHeader();
    EXPECT_EQ(h[0] << 8 | h[1], 1000); // 100.0 beats per minute
    EXPECT_EQ(h[25], 0x2A);            // 6/8
    // The name field is eight characters without a terminator, filled up with spaces.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 10), 8), "Round   ");
    // An empty song gives no blocks at all, not even its header blocks.
    EXPECT_TRUE(BuildConvertedSongBlocks(SongImage(), 4).empty());
}

} // namespace
