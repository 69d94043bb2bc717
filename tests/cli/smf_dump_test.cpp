// novox smf-dump: a MIDI file's header and events as the model loads them.

#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using testsupport::RunProgram;
using Bytes = std::vector<uint8_t>;

// Appends the parts in order, so a test can write each chunk of a MIDI file as a piece of its own;
// the lengths inside the chunks are not worked out here and must be right in the bytes given.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Each Dump overwrites the same in.mid and runs novox anew, so a test can call it several times.
class SmfDump : public ::testing::Test {
protected:
    testsupport::ProcessResult Dump(const Bytes& bytes) {
        testsupport::WriteBytes(dir.File("in.mid"), bytes);
        return RunProgram("novox", {"smf-dump", dir.File("in.mid")});
    }
    testsupport::TempDir dir;
};

TEST_F(SmfDump, PrintsTheHeaderAt480TicksThenEveryEventWithItsStatus) {
    auto r = Dump(Join({
        {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0x00, 0x01, 0x00, 0x02, 0x00, 0x60},  // format 1, 2 tracks, division 96
        {'M', 'T', 'r', 'k', 0, 0, 0, 11,
         0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                             // tempo
         0x00, 0xFF, 0x2F, 0x00},                                              // end of track
        {'M', 'T', 'r', 'k', 0, 0, 0, 14,
         0x00, 0x91, 0x3C, 0x64,                                               // note on, channel 1
         0x60, 0x3C, 0x00,                                                     // 96 later, running status
         0x00, 0xF0, 0x02, 0x7E, 0xF7,                                         // system exclusive
         0x00, 0x3E},                                                          // cut off: ends the track
    }));
    EXPECT_EQ(r.status, 0) << r.err;
    // The columns are track, tick, ticks since the previous event, and the bytes. Division 96 is
    // scaled to 480, a factor of 5, so the delta 0x60 = 96 becomes 480. The note with running
    // status is printed with its 91 restored, and the event that is cut off leaves no line.
    EXPECT_EQ(r.out,
              "format 1 tracks 2 division 480\n"
              "0 0 0 FF 51 03 07 A1 20\n"
              "0 0 0 FF 2F 00\n"
              "1 0 0 91 3C 64\n"
              "1 480 480 91 3C 00\n"
              "1 480 0 F0 02 7E F7\n");
}

TEST_F(SmfDump, AFileThatIsNotAMidiFileIsRefusedAsInput) {
    // RMID marks a RIFF file that wraps MIDI data, and even that is refused. Status 2 stands for
    // bad input, unlike the 1 of a load that fails.
    auto r = Dump({'R', 'I', 'F', 'F', 0, 0, 0, 4, 'R', 'M', 'I', 'D'});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "novox: " + dir.File("in.mid") + " is not a MIDI file\n");
}

TEST_F(SmfDump, AFileCutShortIsShownAsFarAsItWasRead) {
    auto r = Dump(Join({
        {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0x00, 0x01, 0x00, 0x03, 0x01, 0xE0},  // format 1, 3 tracks (one too many)
        {'M', 'T', 'r', 'k', 0, 0, 0, 4,
         0x00, 0xFF, 0x2F, 0x00},                                              // end of track
        {'M', 'T', 'r', 'k', 0, 0, 0, 12,
         0x00, 0x90, 0x3C, 0x64,                                               // note on
         0x60, 0x80, 0x3C, 0x00,                                               // note off
         0x00, 0xFF, 0x2F},                                                    // cut one byte short
    }));
    EXPECT_EQ(r.status, 0) << r.err;
    // The track count is that of the tracks read, 2, not the 3 of the header. Division 0x01E0 is
    // already 480, so tick 96 stays 96. The second track promises 12 bytes and has 11: its whole
    // events are shown, the incomplete end of track is not, and the status stays 0 with a warning
    // on stderr.
    EXPECT_EQ(r.out,
              "format 1 tracks 2 division 480\n"
              "0 0 0 FF 2F 00\n"
              "1 0 0 90 3C 64\n"
              "1 96 96 80 3C 00\n");
    EXPECT_NE(r.err.find("is cut short"), std::string::npos) << r.err;
}

TEST_F(SmfDump, AnUnreadableOrEmptyFileIsAnInputError) {
    auto missing = RunProgram("novox", {"smf-dump", dir.File("none.mid")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "Can't open the file.\nnovox: " + dir.File("none.mid") + ": No such file or directory\n");
    EXPECT_EQ(missing.out, "");
    // A file that exists but has no bytes gets the same status as a missing one.
    auto empty = Dump({});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.out, "");
}

TEST_F(SmfDump, ADivisionThatIsNotTicksPerQuarterNoteFailsTheLoad) {
    // Zero leaves nothing to scale to 480 ticks by. 0xE728 has its top bit set, which in a MIDI
    // file means time code: 0xE7 is -25, for 25 frames a second, with 0x28 = 40 ticks a frame. The
    // track that follows is whole, so only the division can fail the load.
    for (Bytes division : {Bytes{0x00, 0x00}, Bytes{0xE7, 0x28}}) {
        auto r = Dump(Join({{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0x00, 0x00, 0x00, 0x01}, division,
                            {'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x10, 0x90, 0x3C, 0x64}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("division"), std::string::npos) << r.err;
    }
}

TEST_F(SmfDump, AnythingButOneFileIsAUsageError) {
    EXPECT_EQ(RunProgram("novox", {"smf-dump"}).status, 2);
    EXPECT_EQ(RunProgram("novox", {"smf-dump", "a.mid", "b.mid"}).status, 2);
    // Asking for help is no error: the usage goes to stdout with status 0, while a wrong count of
    // files gives 2.
    auto help = RunProgram("novox", {"smf-dump", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: novox smf-dump FILE.mid"), std::string::npos);
}

} // namespace
