// The safety copy end to end through novox and the NovoX simulator: what a
// restore, a clear or a song sent into a number replaces is saved first into
// the user's data folder (here the test's own), a copy that fails or is
// cancelled stops the command with the sequencer's memory untouched, and
// the folder keeps the newest twenty copies.

#include "faults/nearly_full_memory.h"
#include "simulator/simulator.h"
#include "support/run_process.h"
#include "support/running_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::ReadBytes;
using testsupport::RunningProgram;
using testsupport::RunProgram;
using testsupport::TempDir;

const char* const kReceiveError = "The bulk file cannot be properly received.";

// Songs 1-3 of 10, 12 and 14 blocks and pattern 5: a memory that dumps in
// well under a second of the program's clock.
simulator::Memory SmallMemory() {
    // Arrays count from 0 and novox from 1, so songs[0] is song 1 and patterns[4] is pattern 5.
    // Track 0 gets 512, 768 and 1024 bytes filled with 1, 2 and 3: the songs differ in length and
    // in content, so one landing in the wrong place makes a comparison fail.
    simulator::Memory m;
    for (int n = 0; n < 3; ++n) {
        std::array<std::vector<uint8_t>, 20> tracks;
        tracks[0].assign(static_cast<size_t>(4 + 2 * n) * 128, static_cast<uint8_t>(n + 1));
        m.songs[static_cast<size_t>(n)] = simulator::BuildSongBlocks(n, tracks, "SAFE" + std::to_string(n + 1), 1200, 0x1C);
    }
    m.patterns[4] = simulator::BuildPatternBlocks(4, "GROOVE", std::vector<uint8_t>(200, 0x22));
    return m;
}

// The device is the file state.blk in the test's own folder: PutInDevice writes it, a novox
// process works on it through the simulator, and DeviceMemory reads it back. Set it before novox
// starts and read it after novox has ended.
class SafetyCopy : public testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so no test starts novox without the
    // library.
    void SetUp() override {
        if (!fs::exists(testsupport::BuildDir() + "/libportlynx.so"))
            GTEST_SKIP() << "libportlynx.so is not part of this build";
    }
    // Everything novox reads or keeps is pointed into the test's folder, so the user's own
    // settings and copies stay out of it. Folder() builds on the same data path as XDG_DATA_HOME
    // here; change the two together.
    std::vector<std::string> Env(const std::string& faults = "", const std::string& scale = "10") const {
        return {"NOVOX_TIME_SCALE=" + scale, "NOVOX_SIM_STATE=" + dir.File("state.blk"),
                "NOVOX_SIM_FAULTS=" + faults, "XDG_CONFIG_HOME=" + dir.File("config"),
                "XDG_DATA_HOME=" + dir.File("data")};
    }
    // The arguments are taken by value, so adding --simulator leaves the caller's list as it was
    // and a table of commands can be run again. Tests that start the program another way must pass
    // --simulator themselves.
    ProcessResult Novox(std::vector<std::string> args, const std::string& faults = "") const {
        args.push_back("--simulator");
        return RunProgram("novox", args, Env(faults));
    }
    // The assertion needs a function returning void, and its failure ends this helper only, not
    // the test that called it.
    void PutInDevice(const simulator::Memory& memory) const {
        std::string error;
        ASSERT_TRUE(simulator::SaveMemory(dir.File("state.blk"), memory, &error)) << error;
    }
    // Reads the saved state directly and not through a novox command, so the check does not depend
    // on the program under test. It returns a value, which rules out ASSERT here: a failed load is
    // recorded and the test goes on.
    simulator::Memory DeviceMemory() const {
        simulator::Memory m;
        std::string error;
        EXPECT_TRUE(simulator::LoadMemory(dir.File("state.blk"), m, &error)) << error;
        return m;
    }
    // A bulk file is written by the same function as the device's state, so a Memory can serve as
    // the file to restore and as the result to expect.
    std::string WriteBulk(const std::string& name, const simulator::Memory& memory) const {
        std::string error;
        EXPECT_TRUE(simulator::SaveMemory(dir.File(name), memory, &error)) << error;
        return dir.File(name);
    }
    std::string Folder() const { return dir.File("data/novodesk/safety-copies"); }
    // Every file of the copies' folder, hidden ones too.
    std::set<std::string> Copies() const {
        std::set<std::string> names;
        // With an error code, a folder that does not exist gives an empty set and no exception.
        // The tests count on that before the first copy is made, and while they poll the folder as
        // novox is changing it.
        std::error_code ec;
        for (fs::directory_iterator it(Folder(), ec), end; !ec && it != end; it.increment(ec))
            names.insert(it->path().filename().string());
        return names;
    }
    // The path named by "novox: safety copy: PATH"; empty when none.
    static std::string CopyNamed(const std::string& err) {
        const std::string mark = "novox: safety copy: ";
        const size_t at = err.find(mark);
        if (at == std::string::npos) return {};
        // For "novox: safety copy: /t/a.BLK" and a line end at index 28, at is 0 and the mark is
        // 20 long, so 28 - 0 - 20 = 8 characters are taken: "/t/a.BLK". Without a line end the
        // count is huge and substr stops at the end of the text.
        return err.substr(at + mark.size(), err.find('\n', at) - at - mark.size());
    }
    TempDir dir;
};

} // namespace

TEST_F(SafetyCopy, AWholeRestoreFirstSavesACopyEqualToABackupAndRestoringTheCopyBringsTheMemoryBack) {
    PutInDevice(SmallMemory());
    // This backup is the reference for the copy, so it has to be taken before the restore changes
    // the memory.
    ASSERT_EQ(Novox({"backup", dir.File("before.blk")}).status, 0);
    simulator::Memory other;
    // Only song 8 is filled. After a whole restore songs 1-3 and pattern 5 must be gone, which
    // shows that the memory was replaced and not added to.
    other.songs[7] = NearlyFullMemory().songs[7];
    const std::string file = WriteBulk("other.blk", other);

    const ProcessResult restore = Novox({"restore", file, "--yes", "--log", dir.File("restore.log")});
    ASSERT_EQ(restore.status, 0) << restore.err;
    // The transfer log names the copy's receive as its own step, before the
    // send that erases the memory.
    const std::vector<uint8_t> logBytes = ReadBytes(dir.File("restore.log"));
    const std::string log(logBytes.begin(), logBytes.end());
    const size_t copied = log.find(" end safety-copy ok\n");
    EXPECT_NE(copied, std::string::npos) << log;
    EXPECT_LT(copied, log.find(" begin send-all\n")) << log;
    // The whole of stdout is compared: the copy is announced on stderr, so scripts that read
    // stdout see no difference.
    EXPECT_EQ(restore.out, "Transmission complete.\n") << "the completion is as it was";
    const std::string copy = CopyNamed(restore.err);
    ASSERT_FALSE(copy.empty()) << restore.err;
    EXPECT_EQ(fs::path(copy).parent_path(), fs::path(Folder()));
    EXPECT_TRUE(fs::path(copy).filename().string().ends_with("-all.BLK")) << copy;
    EXPECT_EQ(ReadBytes(copy), ReadBytes(dir.File("before.blk"))) << "the copy is the backup taken before";
    EXPECT_TRUE(DeviceMemory() == other);

    // Restoring the copy is an ordinary restore; told not to, it makes none.
    const ProcessResult back = Novox({"restore", copy, "--yes", "--no-safety-copy"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(CopyNamed(back.err), "") << back.err;
    EXPECT_TRUE(DeviceMemory() == SmallMemory());
    // The one file is the copy made by the first restore: the second added none and did not remove
    // the one it read.
    EXPECT_EQ(Copies().size(), 1u);
}

TEST_F(SafetyCopy, OnlyACommandThatReplacesDataMakesACopyAndItsNameSaysWhat) {
    const std::string file = WriteBulk("small.blk", SmallMemory());
    // No memory has been put in the device yet, so this is song 1 of what the simulator starts
    // with. The cases below need just a MIDI file that converts, not a certain song.
    ASSERT_EQ(Novox({"get-song", "1", dir.File("one.mid"), "--no-voice-header"}).status, 0);
    // A copy is expected when the target number holds data, whatever is sent there: pattern 5 over
    // an identical pattern 5 still makes one. The ending names the target, not the source, in two
    // digits, so song 1 sent to 2 gives "-song-02.BLK".
    const struct Case {
        const char* what;
        simulator::Memory device;
        std::vector<std::string> args;
        int status;
        const char* copyEnds; // null: no copy
    } cases[] = {
        {"whole restore onto an empty memory", simulator::Memory{}, {"restore", file, "--yes"}, 0, nullptr},
        {"one song into an empty number", SmallMemory(), {"restore", file, "--song", "2", "--to", "9"}, 0, nullptr},
        {"one song over song 2", SmallMemory(), {"restore", file, "--song", "1", "--to", "2"}, 0, "-song-02.BLK"},
        {"one pattern over pattern 5", SmallMemory(), {"restore", file, "--pattern", "5", "--to", "5"}, 0,
         "-pattern-05.BLK"},
        {"a MIDI file into an empty song", SmallMemory(), {"put-song", dir.File("one.mid"), "20"}, 0, nullptr},
        {"a MIDI file over song 3", SmallMemory(), {"put-song", dir.File("one.mid"), "3"}, 0, "-song-03.BLK"},
        {"clear of an empty song (refused)", SmallMemory(), {"clear", "--song", "12"}, 1, nullptr},
        {"clear of song 1", SmallMemory(), {"clear", "--song", "1"}, 0, "-song-01.BLK"},
        {"clear of pattern 5", SmallMemory(), {"clear", "--pattern", "5"}, 0, "-pattern-05.BLK"},
        {"clear of all songs", SmallMemory(), {"clear", "--all-songs", "--yes"}, 0, "-all-songs.BLK"},
        {"clear of all patterns", SmallMemory(), {"clear", "--all-patterns", "--yes"}, 0, "-all-patterns.BLK"},
        {"clear of all songs, turned off", SmallMemory(), {"clear", "--all-songs", "--yes", "--no-safety-copy"}, 0,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copies pile up from one case to the next; with the folder gone, what Copies() finds was
        // made by this case.
        fs::remove_all(Folder());
        PutInDevice(c.device);
        const ProcessResult r = Novox(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string copy = CopyNamed(r.err);
        if (!c.copyEnds) {
            EXPECT_EQ(copy, "") << r.err;
            EXPECT_TRUE(Copies().empty());
            continue;
        }
        ASSERT_FALSE(copy.empty()) << r.err;
        EXPECT_TRUE(copy.ends_with(c.copyEnds)) << copy;
        // Comparing the whole set also shows that no hidden unfinished file was left beside the
        // copy.
        EXPECT_EQ(Copies(), std::set<std::string>{fs::path(copy).filename().string()});
        // Whatever the command replaced, the copy holds the whole memory as
        // it was: restored, it brings everything back.
        ASSERT_EQ(Novox({"restore", copy, "--yes", "--no-safety-copy"}).status, 0);
        EXPECT_TRUE(DeviceMemory() == c.device);
    }
}

TEST_F(SafetyCopy, ACopyThatFailsStopsTheCommandWithTheReceiveErrorAndTheMemoryUntouched) {
    const std::string file = WriteBulk("small.blk", SmallMemory());
    ASSERT_EQ(Novox({"get-song", "1", dir.File("one.mid")}).status, 0);
    // Each command aims at something SmallMemory holds. With an empty target no copy would be
    // made, and the fault would not meet the receive this test is about.
    const std::vector<std::vector<std::string>> commands = {
        {"restore", file, "--yes"},
        {"restore", file, "--song", "1", "--to", "1"},
        {"clear", "--all-songs", "--yes"},
        {"clear", "--pattern", "5"},
        {"put-song", dir.File("one.mid"), "2"},
    };
    // The dump stops after two blocks, loses its third, or brings its second
    // damaged: each a receive that fails.
    for (const char* faults : {"stop-after=2", "drop-block=3", "corrupt-block=2"}) {
        for (const auto& args : commands) {
            SCOPED_TRACE(std::string(faults) + ": " + args[0] + " " + args[1]);
            // Set anew for each of the 15 pairs of fault and command, so that one command that
            // wrongly replaced data does not fail the pairs after it.
            PutInDevice(SmallMemory());
            const ProcessResult r = Novox(args, faults);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(kReceiveError), std::string::npos) << r.err;
            EXPECT_EQ(CopyNamed(r.err), "") << r.err;
            EXPECT_EQ(r.out.find("Transmission complete."), std::string::npos) << r.out;
            EXPECT_TRUE(DeviceMemory() == SmallMemory()) << "nothing was replaced";
            EXPECT_TRUE(Copies().empty()) << "no copy and no unfinished file";
        }
    }
}

// A plain file in the folder's place makes the failure certain even for root, whom permission bits
// would not stop.
TEST_F(SafetyCopy, ADataFolderThatCannotBeWrittenStopsTheCommandBeforeAnythingIsReplaced) {
    // The data folder is a file: the copy's folder cannot be made.
    std::ofstream(dir.File("data")) << "not a folder";
    PutInDevice(SmallMemory());
    const ProcessResult r = Novox({"clear", "--all-songs", "--yes"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Can't open the file."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("novox: nothing was cleared"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(DeviceMemory() == SmallMemory());
}

TEST_F(SafetyCopy, CtrlCOrASignalDuringTheCopyCancelsTheCommandAndReplacesNothing) {
    // A dump of 920 blocks on a clock 10 times faster than real time: about
    // 5 s real. The signal comes once the copy's unfinished file is there.
    const std::string file = WriteBulk("small.blk", SmallMemory());
    // These go to RunningProgram directly and not through Novox(), so each list carries its own
    // --simulator.
    const struct {
        std::vector<std::string> args;
        int signal;
    } cases[] = {
        {{"restore", file, "--yes", "--simulator"}, SIGINT},
        {{"clear", "--song", "4", "--simulator"}, SIGINT},
        {{"clear", "--song", "4", "--simulator"}, SIGTERM},
        {{"restore", file, "--yes", "--simulator"}, SIGHUP},
    };
    for (const auto& [args, signal] : cases) {
        SCOPED_TRACE(args[0] + " " + strsignal(signal));
        PutInDevice(NearlyFullMemory());
        RunningProgram novox("novox", args, Env());
        // A name starting with a dot is the copy still being received. Seeing one proves that the
        // dump has begun, which a fixed wait could not.
        auto copying = [&] {
            for (const std::string& name : Copies())
                if (name.starts_with(".")) return true;
            return false;
        };
        // Polls every 5 ms and gives up after 3000 rounds, at least 15 s, so a novox that never
        // starts its copy fails the test and does not hang it.
        for (int waited = 0; !copying() && waited < 15000; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(copying()) << novox.ErrSoFar();
        // 300 ms are 3 s on the program's clock: enough for blocks to have arrived, yet far from
        // the end of the dump, so the signal lands in the middle of the receive.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        novox.Signal(signal);
        const ProcessResult r = novox.Finish();
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("novox: cancelled"), std::string::npos) << r.err;
        EXPECT_EQ(CopyNamed(r.err), "") << r.err;
        EXPECT_EQ(r.out.find("Transmission complete."), std::string::npos) << r.out;
        EXPECT_TRUE(DeviceMemory() == NearlyFullMemory()) << "nothing was replaced";
        EXPECT_TRUE(Copies().empty()) << "no copy and no unfinished file";
    }
}

TEST_F(SafetyCopy, TheFolderKeepsTheNewestTwentyCopiesAndNothingElseOfItsIsTouched) {
    PutInDevice(SmallMemory());
    // novox has not run yet in this test, so the folder must be made here before files can be put
    // in it.
    fs::create_directories(Folder());
    // 22 older copies (from 2020) and a file of the user's own.
    std::vector<std::string> old;
    for (int i = 0; i < 22; ++i) {
        char name[80];
        // The day runs from 01 to 22 with a leading zero, so the names sort by age and old holds
        // the oldest first, as the cut below needs. They end in "-all" while the new copy is one
        // of a song: the limit counts all kinds together.
        std::snprintf(name, sizeof name, "safety-copy-202001%02dT120000.000Z-all.BLK", i + 1);
        old.push_back(name);
        std::ofstream(Folder() + "/" + name) << "old";
    }
    // It has the extension of a copy but not the "safety-copy-" start, so a clean-up that went by
    // the extension alone would be caught.
    std::ofstream(Folder() + "/keep-me.BLK") << "mine";

    const ProcessResult r = Novox({"clear", "--song", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string copy = fs::path(CopyNamed(r.err)).filename().string();
    ASSERT_FALSE(copy.empty()) << r.err;
    // The limit of twenty includes the new copy: 22 + 1 = 23 files, so the three oldest, of days
    // 01 to 03, go and 19 old ones stay.
    std::set<std::string> expected(old.begin() + 3, old.end()); // the newest 19 old ones
    expected.insert(copy);
    expected.insert("keep-me.BLK");
    EXPECT_EQ(Copies(), expected);
}

TEST_F(SafetyCopy, OnATerminalItsProgressLineSaysSavingASafetyCopy) {
    // novox draws progress only when stderr is a terminal: script(1) gives
    // it one and hands back what the terminal showed.
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) is not installed (Debian package bsdutils)";
    PutInDevice(SmallMemory());
    const std::string command = testsupport::BuildDir() + "/novox clear --song 2 --simulator";
    // With -e script hands on the exit status of novox, -q leaves out its own messages, and its
    // record of the session goes to /dev/null. The terminal joins stdout and stderr, so both are
    // in r.out and positions in it tell which came first.
    const ProcessResult r = RunProgram("/usr/bin/script", {"-qec", command, "/dev/null"}, Env());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const size_t progress = r.out.find("Saving a safety copy... ");
    EXPECT_NE(progress, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("novox: safety copy: " + Folder() + "/safety-copy-"), std::string::npos) << r.out;
    EXPECT_LT(progress, r.out.find("song02  ")) << "the copy before the clear";
}
