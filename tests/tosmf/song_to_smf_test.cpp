// Whole songs into MIDI files: the header events, the order of the sources
// at one tick, the file's bytes, and files that other programs read.

#include "tosmf_fixture.h"

#include "bulkfile/header_template.h"
#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <random>

using namespace tosmftest;
using song::SongImage;
using bulkfile::NewSongHeader;
using bulkfile::SongHeaderArea;
using tosmf::ConvertSongToSmfFile;

namespace {

// Converts whole song images into MIDI files on disk and compares what an independent reader finds
// there, as "tick: hex" lines or raw bytes. The fixture starts with a new-song header and empty
// tracks; a test fills tracks directly, or edits header_ and calls UseHeader to carry the change
// into the song, and then calls Convert. Paths of the files Convert has written collect in
// written_, which TearDown hands to mido as a second reader. A separate test uses random bytes as
// header and tracks and checks that the files are still well formed.
class SongToSmf : public ::testing::Test {
protected:
    void SetUp() override {
        header_ = NewSongHeader();
        LoadHeader(song_, header_.data());
    }
    // Runs after a failed test body too, and fails a test whose lines all match if mido rejects
    // the file. A test that calls ConvertSongToSmfFile itself has to add the path to written_ to
    // be covered.
    void TearDown() override {
        auto r = testsupport::MidoReads(written_);
        if (r.available) {
        EXPECT_EQ(r.errors, "");
    }
    }
    // A change to header_ does not reach song_ until this runs. The 20 tracks are copied aside,
    // the song is cleared and given its header blocks anew, and the tracks are put back, so it can
    // be called before or after SetTrack.
    void UseHeader() {
        SongImage fresh;
        for (int t = 0; t < 20; ++t)
            if (!song_.IsTrackEmpty(t))
                fresh.AppendTrackBytes(t, song_.TrackData(t), song_.TrackSize(t));
        song_.ClearAll();
        LoadHeader(song_, header_.data());
        for (int t = 0; t < 20; ++t)
            if (!fresh.IsTrackEmpty(t)) song_.AppendTrackBytes(t, fresh.TrackData(t), fresh.TrackSize(t));
    }
    // When the conversion or the reading fails, the result is a single line such as "conversion
    // failed" instead of events, which a comparison with expected lines then reports. `raw` is
    // filled before the file is parsed, so it holds the bytes even of a file the reader rejects.
    std::vector<std::string> Convert(bool ambit = false, std::vector<uint8_t>* raw = nullptr) {
        return ConvertAndRead(song_, ambit, dir_, written_, raw);
    }

    SongHeaderArea header_;
    SongImage song_;
    testsupport::TempDir dir_;
    std::vector<std::string> written_;
};

TEST_F(SongToSmf, AnEmptySongIsAValidFileWithTheHeaderEventsAndAnEndOfTrack) {
    std::vector<uint8_t> raw;
    Convert(false, &raw);
    // The track length counts each event with its delta byte: 7 + 8 + 12 + 4 = 31. The tempo 1200
    // is in tenths of a beat per minute: 60,000,000 / 120 = 500,000 = 07 A1 20.
    const std::vector<uint8_t> expected = {
        'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06, // header chunk, 6 bytes
        0x00, 0x00,                                 // format 0
        0x00, 0x01,                                 // one track
        0x01, 0xE0,                                 // 480 ticks a quarter
        'M', 'T', 'r', 'k', 0x00, 0x00, 0x00, 0x1F, // track chunk, 31 bytes
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,   // tempo 500000 us (header 04 B0 = 1200)
        0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, // 4/4 (header byte 25 = 1C)
        0x00, 0xFF, 0x03, 0x08, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, // name: eight spaces
        0x00, 0xFF, 0x2F, 0x00,                     // end of track
    };
    EXPECT_EQ(Hex(raw), Hex(expected));
}

TEST_F(SongToSmf, TheNameEventHoldsTheLeadingNonZeroBytesOfTheHeaderName) {
    // The name fills header bytes 10 to 17 and ends at the first zero: 41 42 43 00 gives length 3,
    // eight nonzero bytes need no terminator, and a zero in front gives no event at all, even with
    // letters behind it.
    const std::vector<std::pair<std::vector<uint8_t>, std::vector<std::string>>> cases = {
        {{0x41, 0x42, 0x43, 0, 0, 0, 0, 0}, {"0: FF 03 03 41 42 43"}},
        {{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}, {"0: FF 03 08 41 42 43 44 45 46 47 48"}},
        {{0, 0x41, 0x42, 0, 0, 0, 0, 0}, {}},
    };
    for (const auto& [name, events] : cases) {
        std::copy(name.begin(), name.end(), header_.begin() + 10);
        UseHeader();
        auto lines = Convert();
        std::vector<std::string> names;
        for (const auto& l : lines)
            if (l.rfind("0: FF 03", 0) == 0) names.push_back(l);
        EXPECT_EQ(names, events) << Hex(name);
    }
}

TEST_F(SongToSmf, TheHeaderTempoAppliesFromTickZeroUnlessTrack18StartsThere) {
    struct Case {
        const char* what;
        std::vector<uint8_t> track18;
        std::vector<std::string> tempos;
    };
    // A tempo event holds tenths of a beat per minute, low 7 bits first: 36 07 is 54 + 7 x 128 =
    // 950, and 60,000,000 / 95 cut to 631,578 is 09 A3 1A. The second case shows that any event at
    // tick 0 counts, not just a tempo: the header's tempo is dropped and nothing takes its place.
    const std::vector<Case> cases = {
        {"tempo event at tick 0 (95.0)", {0xF5, 0x36, 0x07}, {"0: FF 51 03 09 A3 1A"}},
        {"another event at tick 0", {0xF6, 0x01, 0xF7}, {}},
        {"first event at tick 10", {0x8A, 0xF5, 0x36, 0x07}, {"0: FF 51 03 07 A1 20", "10: FF 51 03 09 A3 1A"}},
        {"empty track 18", {}, {"0: FF 51 03 07 A1 20"}},
    };
    for (const auto& c : cases) {
        // SetTrack clears the track first, so the cases do not pile up in it.
        SetTrack(song_, 18, c.track18);
        std::vector<std::string> tempos;
        for (const auto& l : Convert())
            if (l.find("FF 51") != std::string::npos) tempos.push_back(l);
        EXPECT_EQ(tempos, c.tempos) << c.what;
    }
}

TEST_F(SongToSmf, AHeaderTempoOfZeroWritesNoTempo) {
    // The first two header bytes are the tempo, high byte first. Zero gives no quarter-note
    // length, since 60,000,000 would be divided by it, so no event can be written.
    header_[0] = header_[1] = 0;
    UseHeader();
    for (const auto& l : Convert()) EXPECT_EQ(l.find("FF 51"), std::string::npos) << l;
}

TEST_F(SongToSmf, AtOneTickTrack18ComesFirstThenTrack19ThenTheHeaderThenParts1To16) {
    // The tracks are filled in an order unlike the expected one, so the result cannot simply
    // follow the order in which they were set.
    SetTrack(song_, 15, {0xC0, 0x30, 0x40});
    SetTrack(song_, 0, {0xC0, 0x31, 0x41});
    SetTrack(song_, 19, {0xF7, 0x13});
    SetTrack(song_, 18, {0xF5, 0x30, 0x09});
    SetTrack(song_, 17, {0xC0, 0x32, 0x42}); // not converted
    // The header has a tempo and a time signature too, but tracks 18 and 19 start at tick 0 and
    // replace them. F5 30 09 is 48 + 9 x 128 = 1200, the header's own tempo, so only the single
    // tempo line shows the replacement; the signature shows it by being 3/4, not 4/4.
    EXPECT_EQ(Convert(), (std::vector<std::string>{
                             "0: FF 51 03 07 A1 20",                         // track 18
                             "0: FF 58 04 03 02 18 08",                      // track 19
                             "0: FF 03 08 20 20 20 20 20 20 20 20",          // header name
                             "0: 90 31 41", "0: 80 31 00", "0: 9F 30 40", "0: 8F 30 00", // parts 1 and 16
                             "0: FF 2F 00",
                         }));
}

TEST_F(SongToSmf, TheEndOfTrackFallsOnTheLastEventsTick) {
    SetTrack(song_, 2, {0xA1, 0x00, 0xD3, 0x60, 0x40, 0x50, 0xF2});
    auto lines = Convert();
    // 608 is 480 + 128, on neither a beat nor a measure: the end of track is not padded out to
    // one.
    EXPECT_EQ(lines.back(), "608: FF 2F 00");
}

TEST_F(SongToSmf, AFileThatCannotBeCreatedIsReportedAndLeavesNothing) {
    // The recorder has to be in place before Tell runs in order to catch the message.
    platform::ScopedMessageRecorder messages;
    std::string path = dir_.File("missing-folder/out.mid");
    EXPECT_EQ(platform::Tell(nullptr, ConvertSongToSmfFile(song_, 0, path)).Code(), 0);
    EXPECT_EQ(messages.recorder.Texts(), std::vector<std::string>{"Can't open the file."});
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SongToSmf, AFileThatCannotBeCreatedIsShownByTheCallerNotByTheConversion) {
    platform::ScopedMessageRecorder messages;
    const platform::Outcome written = ConvertSongToSmfFile(song_, 0, dir_.File("missing-folder/out.mid"));
    // Nothing is shown without Tell; the text stays in the Outcome until a caller passes it on.
    EXPECT_TRUE(messages.recorder.calls.empty());
    EXPECT_FALSE(written.Succeeded());
    EXPECT_EQ(written.Message(), "Can't open the file.");
}

TEST_F(SongToSmf, ConvertingOverAnExistingFileReplacesItWhole) {
    std::string path = dir_.File("old.mid");
    // The old content is far longer than the new file, so a tail left behind by writing over its
    // start would show in the size.
    testsupport::WriteBytes(path, std::vector<uint8_t>(5000, 0x55));
    ASSERT_EQ(platform::Tell(nullptr, ConvertSongToSmfFile(song_, 0, path)).Code(), 1);
    written_.push_back(path);
    // 14 bytes of header chunk, 8 of track chunk header and 31 of events, as in the empty song's
    // file above.
    EXPECT_EQ(testsupport::ReadBytes(path).size(), 53u);
}

} // namespace

namespace {

// Songs received from a device or a bulk file may hold anything: the file
// written for them must still be a valid MIDI file.
TEST(SongToSmfOfArbitraryData, AnyTrackBytesGiveAValidMidiFile) {
    // A fixed seed and plain modulo, without a distribution class, give the same 200 songs with
    // any standard library, so a failing round can be repeated from its number.
    std::mt19937 random(4242);
    testsupport::TempDir dir;
    std::vector<std::string> written;
    for (int round = 0; round < 200; ++round) {
        SongImage song;
        std::vector<uint8_t> header(654);
        for (auto& b : header) b = static_cast<uint8_t>(random());
        LoadHeader(song, header.data());
        for (int t = 0; t < 20; ++t) {
            if (random() % 3 == 0) continue;
            std::vector<uint8_t> bytes(random() % 400);
            // Mostly event codes and data bytes of every value.
            for (auto& b : bytes) b = static_cast<uint8_t>(random() % 4 ? 0x80 | random() : random());
            song.AppendTrackBytes(t, bytes.data(), static_cast<int32_t>(bytes.size()));
        }
        const std::string path = dir.File(std::to_string(round) + ".mid");
        // Odd rounds ask for the voice data header, so that random header bytes go through the
        // setup section as well.
        ASSERT_EQ(platform::Tell(nullptr, ConvertSongToSmfFile(song, static_cast<int32_t>(round % 2), path)).Code(), 1) << round;
        written.push_back(path);
        testsupport::MidiFileModel m;
        ASSERT_TRUE(testsupport::ReadSmf(testsupport::ReadBytes(path), m)) << round;
        ASSERT_EQ(m.tracks.size(), 1u);
        for (const auto& e : m.tracks[0]) {
            // Meta events are passed over because their bodies may hold full 8-bit values, such as
            // the A1 in the tempo 07 A1 20.
            if (e.bytes[0] == 0xFF) continue;
            // Every byte of a channel message after its status, and of a
            // system exclusive between its byte count and its F7, is a
            // data byte.
            size_t from = 1, to = e.bytes.size();
            if (e.bytes[0] == 0xF0) {
                while (e.bytes[from] & 0x80) ++from;
                // Steps over the last count byte, the one without the high bit. For F0 05 7E 7F 09
                // 01 F7, `from` becomes 2 and `to` 6, so 7E 7F 09 01 are checked.
                ++from;
                --to;
                ASSERT_EQ(e.bytes.back(), 0xF7);
            }
            for (size_t i = from; i < to; ++i) {
                ASSERT_LT(e.bytes[i], 0x80) << round << " at " << e.time;
            }
        }
        EXPECT_EQ(Hex(m.tracks[0].back().bytes), "FF 2F 00");
    }
    auto r = testsupport::MidoReads(written);
    if (r.available) {
        EXPECT_EQ(r.errors, "");
    }
}

} // namespace
