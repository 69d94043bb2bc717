/*
 * Builds MIDI files as bytes, loads or parses them, and checks the tracks, the sixteen channel
 * lists and the system list that result. Load also converts times to 480 ticks per quarter note
 * and tolerates damage, reporting it through GetReadResult, whereas Parse keeps the file's
 * division and returns false for a damaged file while holding what it could read. Further tests
 * compare the two paths event by event, save a file and load it back, and make saving fail.
 */
#include "midifile/smf_file.h"
#include "smf_bytes.h"
#include "support/smf_generator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using midifile::SmfEvent;
using midifile::SmfEventList;
using midifile::SmfFile;
using midifile::SmfReadResult;
using midifile::SmfTrackChunk;
using midifile::kSmfDivision;

namespace {

using smftest::Bytes;
using smftest::Cat;
using smftest::Header;
using smftest::Track;

// Each test gets a fresh folder and a fresh SmfFile. Tests that load several files in a loop use a
// local SmfFile instead, so that nothing carries over from one case to the next.
class SmfFileTest : public ::testing::Test {
protected:
    // Writes the bytes to a file and loads it; the load's result.
    bool LoadBytes(const Bytes& bytes) {
        testsupport::WriteBytes(dir.File("in.mid"), bytes);
        return smf.Load(dir.File("in.mid"));
    }
    static std::vector<int32_t> Times(const SmfTrackChunk& track) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < track.GetEventCount(); ++i) out.push_back(track.GetEventAt(i)->GetTime());
        return out;
    }
    static std::vector<int> Statuses(const SmfEventList& list) {
        std::vector<int> out;
        for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(list.GetAt(i)->GetStatus());
        return out;
    }
    // Bit c stands for channel list c. Events in lists 0 and 9 alone give 1 + 512 = 513, so one
    // comparison also shows that the other fourteen lists are empty.
    int NonEmptyChannelLists() {
        int mask = 0;
        for (int c = 0; c < 16; ++c)
            if (smf.GetChannelList(c).GetCount() > 0) mask |= 1 << c;
        return mask;
    }

    testsupport::TempDir dir;
    SmfFile smf;
};

// Format 1: a tempo track, then one track per part.
const Bytes kTempoTrack = Track({
    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // tempo 120
    0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,  // 3/4
    0x00, 0xFF, 0x2F, 0x00});                        // end of track

// In format 1 the position of a track picks its list: track 1 fills list 0, track 2 list 1, and so
// on. The channel 5 notes of track 1 therefore land in list 0, and the last track keeps channels 0
// and 1 together in list 2. End of track events are left out.
TEST_F(SmfFileTest, AFormat1FileFillsChannelListsFromTracksOneOnWhateverTheirChannels) {
    ASSERT_TRUE(LoadBytes(Cat({Header(1, 4, 480), kTempoTrack,
                               Track({0x00, 0x95, 0x3C, 0x64, 0x60, 0x85, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}), // channel 5
                               Track({0x00, 0xF0, 0x02, 0x7E, 0xF7,                                       // sysex
                                      0x00, 0xC9, 0x10, 0x00, 0xFF, 0x2F, 0x00}),                          // channel 9
                               Track({0x00, 0xB0, 0x07, 0x64, 0x00, 0xB1, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00})})));
    EXPECT_EQ(smf.GetTrackCount(), 4);
    EXPECT_EQ(Statuses(smf.GetChannelList(0)), (std::vector<int>{0x95, 0x85}));
    EXPECT_EQ(Statuses(smf.GetChannelList(1)), (std::vector<int>{0xF0, 0xC9})); // with the track's sysex
    EXPECT_EQ(Statuses(smf.GetChannelList(2)), (std::vector<int>{0xB0, 0xB1}));
    EXPECT_EQ(NonEmptyChannelLists(), 0b111);
    EXPECT_EQ(smf.GetChannelList(2).GetChannel(), 2);
    // Tempo and time signature of the first track, in file order, without end of track.
    ASSERT_EQ(smf.GetSystemList().GetCount(), 2);
    // Neither event is in a channel list: the first track feeds the system list alone.
    EXPECT_TRUE(smf.GetSystemList().GetAt(0)->Matches(0xFF, 0x51));
    EXPECT_TRUE(smf.GetSystemList().GetAt(1)->Matches(0xFF, 0x58));
}

// With a single track the channel of each message picks the list. The system exclusive message
// goes to the system list and not to list 0, although the low half of its status is 0. In a format
// 1 file such a message stays with its part's track.
TEST_F(SmfFileTest, AFormat0FileFillsExactlyTheListsOfTheChannelsItUses) {
    ASSERT_TRUE(LoadBytes(Cat({Header(0, 1, 480),
                               Track({0x00, 0xF0, 0x02, 0x7E, 0xF7,       // sysex
                                      0x00, 0x90, 0x3C, 0x64,             // channel 0
                                      0x00, 0x99, 0x24, 0x64,             // channel 9
                                      0x60, 0x80, 0x3C, 0x00,
                                      0x00, 0x89, 0x24, 0x00,
                                      0x00, 0xFF, 0x2F, 0x00})})));
    EXPECT_EQ(NonEmptyChannelLists(), (1 << 0) | (1 << 9));
    EXPECT_EQ(Statuses(smf.GetChannelList(0)), (std::vector<int>{0x90, 0x80}));
    EXPECT_EQ(Statuses(smf.GetChannelList(9)), (std::vector<int>{0x99, 0x89}));
    EXPECT_EQ(Statuses(smf.GetSystemList()), (std::vector<int>{0xF0})); // only there
}

TEST_F(SmfFileTest, OtherDivisionsAreConvertedTo480TicksPerQuarterNote) {
    struct Case {
        uint16_t division;
        std::vector<int32_t> times;
    };
    const Bytes body = {0x00, 0x90, 0x3C, 0x64,   // 0
                        0x03, 0x80, 0x3C, 0x00,   // 3
                        0x60, 0xFF, 0x2F, 0x00};  // 99
    // A time becomes time * 480 / division, rounded down. At 96 ticks, 3 becomes 15 and 99 becomes
    // 495. At 960 they would be 1.5 and 49.5, and give 1 and 49.
    const Case cases[] = {{96, {0, 15, 495}}, {960, {0, 1, 49}}, {480, {0, 3, 99}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.division);
        SmfFile file;
        testsupport::WriteBytes(dir.File("d.mid"), Cat({Header(0, 1, c.division), Track(body)}));
        ASSERT_TRUE(file.Load(dir.File("d.mid")));
        EXPECT_EQ(file.GetHeader().GetDivision(), 480);
        EXPECT_EQ(Times(*file.GetTrack(0)), c.times);
        // The delta must equal the difference of the converted times, or adding up deltas would
        // drift away from the times through rounding.
        EXPECT_EQ(file.GetTrack(0)->GetEventAt(2)->GetDelta(), c.times[2] - c.times[1]);
    }
}

// In file ticks the note after the F7 piece lies at 5 + 7 + 128 = 140, and the delta 8F FF 7F is
// 262143. A loader that rounded deltas one by one instead of the running time would part from the
// parsed file here.
TEST_F(SmfFileTest, LoadingConvertsEveryTrackExactlyAsConvertDivisionDoesAfterAParse) {
    // The loader converts times while it reads; the result must be the one
    // of reading first and converting afterwards: the same times, deltas,
    // messages and track lengths (the lengths of the file's own deltas).
    const Bytes handmade = Track({
        0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7,        // system exclusive
        0x05, 0x90, 0x3C, 0x64,                    // note on at 5
        0x07, 0xF7, 0x02, 0x01, 0x02,              // F7 piece: its 7 ticks go to the next delta
        0x81, 0x00, 0x3E, 0x50,                    // running status, 128 ticks later
        0x00, 0xFF, 0x01, 0x01, 0x41,              // text between running-status notes
        0x8F, 0xFF, 0x7F, 0x3C, 0x00,              // running status again, a 3-byte delta
        0x01, 0xC3, 0x05,                          // program change, 2 bytes
        0x00, 0xFF, 0x2F, 0x00});                  // end of track
    std::vector<Bytes> files;
    // 96 and 120 divide 480 evenly, 7, 384 and 1000 leave fractions to round, and 480 needs no
    // conversion. With one handmade and four generated files for each division, 30 files are
    // compared.
    for (uint16_t division : {96, 120, 7, 1000, 384, 480}) {
        files.push_back(Cat({Header(1, 1, division), handmade}));
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            testsupport::MidiFileModel model = testsupport::GenerateSmf(seed);
            model.division = division;
            files.push_back(testsupport::WriteSmf(model, seed % 2 == 0));
        }
    }
    for (size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(f);
        SmfFile loaded;
        testsupport::WriteBytes(dir.File("c.mid"), files[f]);
        ASSERT_TRUE(loaded.Load(dir.File("c.mid")));
        SmfFile parsed;
        ASSERT_TRUE(parsed.Parse(files[f].data(), files[f].size()));
        // A file already at 480 is compared just as it was parsed.
        if (parsed.GetHeader().GetDivision() != kSmfDivision) {
            ASSERT_TRUE(parsed.ConvertDivision(kSmfDivision));
        }

        EXPECT_EQ(loaded.GetHeader().GetDivision(), kSmfDivision);
        ASSERT_EQ(loaded.GetTrackCount(), parsed.GetTrackCount());
        for (int32_t t = 0; t < loaded.GetTrackCount(); ++t) {
            const SmfTrackChunk& a = *loaded.GetTrack(t);
            const SmfTrackChunk& b = *parsed.GetTrack(t);
            // The length is that of the track as read. Converted deltas may need more or fewer
            // bytes, but they must not change it.
            EXPECT_EQ(a.GetLength(), b.GetLength()) << "track " << t;
            EXPECT_EQ(a.GetChannelMask(), b.GetChannelMask()) << "track " << t;
            ASSERT_EQ(a.GetEventCount(), b.GetEventCount()) << "track " << t;
            for (int32_t i = 0; i < a.GetEventCount(); ++i) {
                const SmfEvent& x = *a.GetEventAt(i);
                const SmfEvent& y = *b.GetEventAt(i);
                ASSERT_EQ(x.GetTime(), y.GetTime()) << "track " << t << " event " << i;
                ASSERT_EQ(x.GetDelta(), y.GetDelta()) << "track " << t << " event " << i;
                ASSERT_EQ(x.GetTrack(), y.GetTrack());
                ASSERT_EQ(x.GetChannel(), y.GetChannel());
                ASSERT_EQ(Bytes(x.GetBytes(), x.GetBytes() + x.GetLength()), Bytes(y.GetBytes(), y.GetBytes() + y.GetLength()))
                    << "track " << t << " event " << i;
            }
        }
    }
}

TEST_F(SmfFileTest, ADivisionOf0OrATimeCodeDivisionDoesNotLoad) {
    // A set top bit marks a time code division, which has no ticks per quarter note to scale from.
    // 0xE728 and 0x8000 both have it, and 0 would mean dividing by zero.
    for (uint16_t division : {0x0000, 0xE728, 0x8000}) {
        SCOPED_TRACE(division);
        SmfFile file;
        testsupport::WriteBytes(dir.File("d.mid"), Cat({Header(0, 1, division), Track({0x10, 0x90, 0x3C, 0x64})}));
        EXPECT_FALSE(file.Load(dir.File("d.mid")));
        EXPECT_EQ(file.GetChannelList(0).GetCount(), 0);
        // Converting after the failed load is refused too, since the division still gives no
        // scale.
        EXPECT_FALSE(file.ConvertDivision(480));
    }
}

TEST_F(SmfFileTest, ConvertedTimesThatWouldOverflowStayAtTheLargestTick) {
    ASSERT_TRUE(LoadBytes(Cat({Header(0, 1, 1),                                // 1 tick per quarter
                               Track({0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64})})));  // at 2^28-1
    // The delta is 268435455, and 480 times that is about 1.3 * 10^11, far beyond int32_t. The
    // time is held at the limit instead of wrapping to a wrong or negative value.
    EXPECT_EQ(smf.GetTrack(0)->GetEventAt(0)->GetTime(), INT32_MAX);
}

// Foreign content counts as a successful load with no tracks and the default division. A caller
// that must tell it from a real but empty MIDI file has to ask GetReadResult.
TEST_F(SmfFileTest, AFileThatDoesNotStartWithMThdLoadsAsAnEmptyFile) {
    ASSERT_TRUE(LoadBytes({'R', 'I', 'F', 'F', 0x00, 0x00, 0x00, 0x04, 'R', 'M', 'I', 'D'}));
    EXPECT_EQ(smf.GetTrackCount(), 0);
    EXPECT_EQ(smf.GetHeader().GetDivision(), 480);
    EXPECT_EQ(smf.GetSystemList().GetCount(), 0);
    EXPECT_EQ(NonEmptyChannelLists(), 0);
}

TEST_F(SmfFileTest, AMissingOrEmptyFileDoesNotLoad) {
    // Unlike foreign content, a path that gives no bytes at all makes Load return false.
    EXPECT_FALSE(smf.Load(dir.File("none.mid")));
    EXPECT_FALSE(LoadBytes({}));
    EXPECT_FALSE(smf.Load(dir.path().string())); // a folder
}

TEST_F(SmfFileTest, TheHeaderEndsSixBytesInWhateverLengthItStates) {
    Bytes header = Header(0, 1, 480);
    // The track chunk still starts at offset 14. Skipping the stated 10 bytes would start at 18,
    // inside that chunk, and miss its id.
    header[7] = 0x0A; // states 10
    ASSERT_TRUE(smf.Parse(nullptr, 0) == false);
    const Bytes bytes = Cat({header, Track({0x00, 0x90, 0x3C, 0x64})});
    ASSERT_TRUE(smf.Parse(bytes.data(), bytes.size()));
    ASSERT_EQ(smf.GetTrackCount(), 1);
    EXPECT_EQ(smf.GetTrack(0)->GetEventCount(), 1);
}

struct HostileCase {
    const char* what;
    Bytes bytes;
    // The return value of Parse. False does not mean that nothing is held: several cases below
    // return false and still keep a track.
    bool parsed;
    int tracks;       // tracks held after the parse
    int firstEvents;  // events of the first track, -1 when there is none
};

// The number of tracks held follows the chunks found, not the count in the header, so 0xFFFF with
// one chunk gives one track. In the case with the oversized length the body ends in a lone delta
// byte, which makes no event. A chunk header that breaks off still leaves a track, but an empty
// one.
const HostileCase kHostileCases[] = {
    {"a header cut off", {'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06, 0x00}, false, 0, -1},
    {"a track count past the chunks that are there",
     Cat({Header(1, 3, 480), Track({0x00, 0x90, 0x3C, 0x64})}), false, 1, 1},
    {"the largest track count with one track",
     Cat({Header(1, 0xFFFF, 480), Track({0x00, 0x90, 0x3C, 0x64})}), false, 1, 1},
    {"a chunk length past the end",
     Cat({Header(0, 1, 480), Track({0x00, 0x90, 0x3C, 0x64, 0x00}, 0xFFFFFFFF)}), false, 1, 1},
    {"a chunk header cut off", Cat({Header(0, 1, 480), Bytes{'M', 'T', 'r', 'k', 0x00}}), false, 1, 0},
    {"a track of length 0 followed by a second track",
     Cat({Header(1, 2, 480), Track({}), Track({0x00, 0x90, 0x3C, 0x64})}), true, 2, 0},
    {"a chunk of another id is taken as a track",
     Cat({Header(0, 1, 480), Bytes{'X', 'Y', 'Z', 'W', 0x00, 0x00, 0x00, 0x04, 0x00, 0x90, 0x3C, 0x64}}), true, 1, 1},
    {"no track at all", Header(0, 0, 480), true, 0, -1},
};

TEST_F(SmfFileTest, MalformedFilesParseWhatIsThereAndNoMore) {
    for (const auto& c : kHostileCases) {
        SCOPED_TRACE(c.what);
        SmfFile file;
        EXPECT_EQ(file.Parse(c.bytes.data(), c.bytes.size()), c.parsed);
        EXPECT_EQ(file.GetTrackCount(), c.tracks);
        // GetTrack gives null when there is no such track, which the table writes as -1.
        EXPECT_EQ(file.GetTrack(0) ? file.GetTrack(0)->GetEventCount() : -1, c.firstEvents);
        // Loading the same bytes never fails on them (the division is fine).
        testsupport::WriteBytes(dir.File("h.mid"), c.bytes);
        SmfFile loaded;
        // None of the cases is empty, so all of them must load, even those for which Parse
        // returned false.
        EXPECT_EQ(loaded.Load(dir.File("h.mid")), c.bytes.size() > 0);
    }
}

// Format 1: the tempo track, then a note on channel 0 and one on channel 1.
const Bytes kPartOne = Track({0x00, 0x90, 0x3C, 0x64,        // note on C4, channel 0
                              0x83, 0x60, 0x80, 0x3C, 0x00,  // 480 later: note off
                              0x00, 0xFF, 0x2F, 0x00});      // end of track
// The delta 83 60 is 3 * 128 + 96 = 480, one quarter note.
const Bytes kPartTwo = Track({0x00, 0x91, 0x40, 0x64,        // note on E4, channel 1
                              0x83, 0x60, 0x81, 0x40, 0x00,  // 480 later: note off
                              0x00, 0xFF, 0x2F, 0x00});      // end of track

// The bytes come in by value, so the caller's copy stays whole. `count` must not exceed the size,
// or the unsigned subtraction wraps round.
Bytes WithoutLast(Bytes bytes, size_t count) {
    bytes.resize(bytes.size() - count);
    return bytes;
}

// Dropping six bytes from the end leaves 83 60 81 of the last note off: a delta and a status
// without data. That event is discarded, while the note on before it stays. A header that counts
// too many tracks is reported as Cut as well, even though every chunk present is whole.
TEST_F(SmfFileTest, ADamagedFileKeepsEveryCompleteTrackAndACutTracksEventsUpToTheCut) {
    const Bytes whole = Cat({Header(1, 3, 480), kTempoTrack, kPartOne, kPartTwo});
    const struct {
        const char* what;
        Bytes bytes;
        SmfReadResult result;
        std::vector<int> part1, part2; // statuses of channel lists 0 and 1
    } cases[] = {
        {"the whole file", whole, SmfReadResult::Complete, {0x90, 0x80}, {0x91, 0x81}},
        {"cut short by one byte (in the last end of track)", WithoutLast(whole, 1), SmfReadResult::Cut,
         {0x90, 0x80}, {0x91, 0x81}},
        {"cut inside the last note off (... 83 60 81 | 40 00 00 FF 2F 00)", WithoutLast(whole, 6),
         SmfReadResult::Cut, {0x90, 0x80}, {0x91}},
        {"a header that counts one track more than there are",
         Cat({Header(1, 4, 480), kTempoTrack, kPartOne, kPartTwo}), SmfReadResult::Cut, {0x90, 0x80}, {0x91, 0x81}},
        {"cut in the last chunk's header ('M' 'T' 'r')",
         Cat({Header(1, 3, 480), kTempoTrack, kPartOne, {'M', 'T', 'r'}}), SmfReadResult::Cut, {0x90, 0x80}, {}},
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0x00, 0x00, 0x00, 0x04, 'R', 'M', 'I', 'D'}, SmfReadResult::NotMidi,
         {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SmfFile file;
        testsupport::WriteBytes(dir.File("damaged.mid"), c.bytes);
        // Load succeeds in all these cases, so damage shows only in the read result.
        ASSERT_TRUE(file.Load(dir.File("damaged.mid")));
        EXPECT_EQ(file.GetReadResult(), c.result);
        EXPECT_EQ(Statuses(file.GetChannelList(0)), c.part1);
        EXPECT_EQ(Statuses(file.GetChannelList(1)), c.part2);
        // The tempo track was read whole in every MIDI file.
        EXPECT_EQ(file.GetSystemList().GetCount(), c.result == SmfReadResult::NotMidi ? 0 : 2);
    }
}

TEST_F(SmfFileTest, ASavedFileHasTheHeaderAndEveryTrackAndLoadsBackTheSame) {
    // The test keeps the bare pointer just to fill the track and never deletes it after handing it
    // to the file.
    auto* track = new SmfTrackChunk(0);
    ASSERT_TRUE(smf.GetTracks().Append(track));
    const Bytes messages[] = {{0xFF, 0x03, 0x02, 'N', 'X'}, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}, {0xFF, 0x2F, 0x00}};
    // These are absolute times, and the events are set with a delta of 0.
    const int32_t times[] = {0, 0, 1920, 1920};
    for (int i = 0; i < 4; ++i) {
        auto* e = new SmfEvent;
        ASSERT_TRUE(e->Set(0, times[i], 0, messages[i].data(), static_cast<int32_t>(messages[i].size())));
        ASSERT_TRUE(track->AppendEvent(e));
    }
    // The saved bytes carry deltas, not times, so this has to come before Save. It turns 0, 0,
    // 1920, 1920 into 0, 0, 1920, 0. Without it the note off would be written at the same tick as
    // the note on.
    track->RecomputeDeltas(-1);
    ASSERT_TRUE(smf.Save(dir.File("out.mid")));
    // The header was never filled in by the test: format 0 and 480 ticks are what a new SmfFile
    // has, and the track count comes from the one track appended. 1920 is 15 * 128, hence 8F 00.
    const Bytes expected = Cat({Header(0, 1, 480),
                                Track({0x00, 0xFF, 0x03, 0x02, 'N', 'X',   // sequence name
                                       0x00, 0x90, 0x3C, 0x64,             // note on
                                       0x8F, 0x00, 0x80, 0x3C, 0x00,       // delta 1920, note off
                                       0x00, 0xFF, 0x2F, 0x00})});         // end of track
    EXPECT_EQ(testsupport::ReadBytes(dir.File("out.mid")), expected);

    SmfFile back;
    ASSERT_TRUE(back.Load(dir.File("out.mid")));
    ASSERT_EQ(back.GetTrackCount(), 1);
    EXPECT_EQ(Times(*back.GetTrack(0)), (std::vector<int32_t>{0, 0, 1920, 1920}));
    EXPECT_EQ(back.GetSystemList().GetCount(), 1); // the name; not the end of track
}

TEST_F(SmfFileTest, AFailedSaveReportsFailureAndLeavesNoFile) {
    // The folder does not exist, so the file cannot be created, and Save must not leave anything
    // at that path.
    EXPECT_FALSE(smf.Save(dir.File("missing-folder/out.mid")));
    EXPECT_FALSE(platform::FileExists(dir.File("missing-folder/out.mid")));

    platform::File full;
    if (!full.Open("/dev/full", platform::File::Mode::ReadWrite)) GTEST_SKIP() << "no /dev/full";
    // Here opening succeeds and the writing fails, so the error has to travel back from the writer
    // to the result.
    EXPECT_FALSE(smf.SaveHandle(full));
}

TEST_F(SmfFileTest, DeleteAllEventsEmptiesTheTracksAndEveryList) {
    ASSERT_TRUE(LoadBytes(Cat({Header(0, 1, 480), Track({0x00, 0xFF, 0x01, 0x01, 0x41, 0x00, 0x92, 0x3C, 0x64})})));
    // Shows that the list held something before, without which the zero below would prove nothing.
    ASSERT_EQ(smf.GetChannelList(2).GetCount(), 1);
    smf.DeleteAllEvents();
    // The track itself stays in the file, since GetTrack(0) is still used here. Only its events
    // are gone, and the lists are emptied along with it.
    EXPECT_EQ(smf.GetTrack(0)->GetEventCount(), 0);
    EXPECT_EQ(smf.GetSystemList().GetCount(), 0);
    EXPECT_EQ(smf.GetChannelList(2).GetCount(), 0);
}

} // namespace
