// What novox does when the user stops it - Ctrl-C, SIGTERM, a terminal that
// closes (SIGHUP), SIGQUIT - and when another program's messages share the
// line: a command stops at once, sends nothing destructive after the
// signal, leaves no file behind, leaves bulk mode, and says exactly what
// the sequencer holds.
//
// novox runs as a child process against the NovoX simulator inside the port
// library; the simulator's memory lives in the test's folder (state.blk).
// Signals go to the child while it runs, timed by what it has done so far
// (its temporary file, its prompt) where that can be seen, else by the
// clock the command runs on.

#include "nearly_full_memory.h"
#include "simulator/simulator.h"
#include "support/run_process.h"
#include "support/running_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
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
using testsupport::WriteBytes;
using Bytes = std::vector<uint8_t>;

const char* const kBulkModeError = "NovoX may not be properly connected. Bulk mode error.";


void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class Cancel : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(testsupport::BuildDir() + "/libportlynx.so"))
            GTEST_SKIP() << "libportlynx.so is not part of this build";
    }
    // The command's clock runs `scale` times faster than real time.
    std::vector<std::string> Env(const std::string& faults = "", const std::string& scale = "10") const {
        return {"NOVOX_TIME_SCALE=" + scale, "NOVOX_SIM_STATE=" + dir.File("state.blk"), "NOVOX_SIM_FAULTS=" + faults,
                "XDG_CONFIG_HOME=" + dir.File("config")};
    }
    ProcessResult Novox(std::vector<std::string> args, const std::string& faults = "") const {
        args.push_back("--simulator");
        return RunProgram("novox", args, Env(faults));
    }
    std::vector<std::string> Device(std::vector<std::string> args) const {
        args.push_back("--simulator");
        return args;
    }
    void PutInDevice(const simulator::Memory& memory) const {
        std::string error;
        ASSERT_TRUE(simulator::SaveMemory(dir.File("state.blk"), memory, &error)) << error;
    }
    simulator::Memory DeviceMemory() const {
        simulator::Memory m;
        std::string error;
        EXPECT_TRUE(simulator::LoadMemory(dir.File("state.blk"), m, &error)) << error;
        return m;
    }
    // The folder's files other than the simulator's memory, hidden ones too.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename() != "state.blk") names.insert(e.path().filename().string());
        return names;
    }
    bool HasTemporaryFile() const {
        for (const std::string& name : Files())
            if (name.starts_with(".")) return true;
        return false;
    }
    TempDir dir;
};

} // namespace

TEST_F(Cancel, EverySignalEndsABackupAtOnceOrWithTheDumpLeavesNoFileAndLeavesBulkMode) {
    // A long dump: a cancel 3 s into it used to leave bulk mode while the
    // rest of the dump still came, and fail after 30 s with the bulk-mode
    // error; SIGHUP and SIGQUIT used to kill novox and leave its hidden
    // temporary file and the device in bulk mode.
    PutInDevice(NearlyFullMemory());
    const Bytes old(3000, 0x42);
    const std::string target = dir.File("backup.blk");
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        WriteBytes(target, old);
        RunningProgram novox("novox", Device({"backup", target}), Env());
        // The receive has begun when its temporary file is there; 300 ms
        // real are 3 s of the dump.
        for (int waited = 0; !HasTemporaryFile() && waited < 10000; waited += 5) SleepMs(5);
        ASSERT_TRUE(HasTemporaryFile()) << novox.ErrSoFar();
        SleepMs(300);
        novox.Signal(sig);
        const ProcessResult r = novox.Finish();
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("novox: cancelled"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(kBulkModeError), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadBytes(target), old) << "the file that was there is kept";
        EXPECT_EQ(Files(), std::set<std::string>{"backup.blk"}) << "no temporary file is left";
    }
    // The device took the next command, and its memory is as it was.
    const ProcessResult list = Novox({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(DeviceMemory() == NearlyFullMemory());
}

TEST_F(Cancel, CtrlCAtTheConfirmationPromptEndsTheRestoreWithNothingSent) {
    ASSERT_EQ(Novox({"backup", dir.File("a.blk")}).status, 0);
    const simulator::Memory before = DeviceMemory();
    RunningProgram novox("novox", Device({"restore", dir.File("a.blk")}), Env(), true);
    ASSERT_TRUE(novox.WaitForErr("Show list?", 10000)) << novox.ErrSoFar();
    novox.Type("\x03"); // Ctrl-C, typed at the terminal
    // It used to go on waiting for the answer, and "d" then erased the
    // memory and sent nothing.
    if (!novox.WaitForEnd(3000)) novox.Type("d\n");
    const ProcessResult r = novox.Finish();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("novox: cancelled"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Transmission complete."), std::string::npos) << r.out;
    EXPECT_TRUE(DeviceMemory() == before) << "nothing reached the device's memory";
}

TEST_F(Cancel, CtrlCBetweenTheClearsOfAllSongsStopsThemAndSaysWhichWereCleared) {
    // The clears run on a clock 5 times slower than real time: the
    // connection and the lists take about 4.6 s, then a clear goes out
    // every 160 ms until about 7.8 s. The signal comes in the middle.
    // No safety copy: its dump would come before the clears and take the
    // time the signal is timed by.
    const simulator::Memory before = NearlyFullMemory();
    PutInDevice(before);
    RunningProgram novox("novox", Device({"clear", "--all-songs", "--yes", "--no-safety-copy"}), Env("", "0.2"));
    SleepMs(6200);
    novox.Signal(SIGINT);
    const ProcessResult r = novox.Finish();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("novox: cancelled"), std::string::npos) << r.err;
    // "novox: cleared songs 1-K; songs K+1-20 are as before"
    const simulator::Memory after = DeviceMemory();
    int cleared = 0;
    while (cleared < simulator::kSongCount && after.songs[static_cast<size_t>(cleared)].empty()) ++cleared;
    ASSERT_GT(cleared, 0) << "the signal came before the first clear: " << r.err;
    ASSERT_LT(cleared, simulator::kSongCount) << "the clears went on after the signal: " << r.err;
    for (int n = cleared; n < simulator::kSongCount; ++n)
        EXPECT_TRUE(after.songs[static_cast<size_t>(n)] == before.songs[static_cast<size_t>(n)]) << "song " << n + 1;
    const std::string kept = cleared + 1 == simulator::kSongCount ? "song 20 is" : "songs " + std::to_string(cleared + 1) + "-20 are";
    const std::string done = cleared == 1 ? "song 1" : "songs 1-" + std::to_string(cleared);
    EXPECT_NE(r.err.find("novox: cleared " + done + "; " + kept + " as before\n"), std::string::npos) << r.err;
}

TEST_F(Cancel, ACancelledOrCutWholeRestoreSaysWhichSongsWentOutWholeAndHowToRecover) {
    // Songs 1-20 of 46 blocks each in the file; the device starts empty.
    const std::string file = dir.File("full.blk");
    {
        std::string error;
        ASSERT_TRUE(simulator::SaveMemory(file, NearlyFullMemory(), &error)) << error;
    }
    const std::string again = "Send the bulk file again to restore the whole memory.";

    // Ctrl-C about 2 s into a send of about 5.5 s (real time).
    PutInDevice(simulator::Memory{});
    RunningProgram novox("novox", Device({"restore", file, "--yes"}), Env());
    SleepMs(2000);
    novox.Signal(SIGINT);
    const ProcessResult r = novox.Finish();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("novox: cancelled"), std::string::npos) << r.err;
    const simulator::Memory after = DeviceMemory();
    int whole = 0;
    while (whole < simulator::kSongCount && after.songs[static_cast<size_t>(whole)].size() == 46) ++whole;
    ASSERT_GT(whole, 1) << r.err;
    ASSERT_LT(whole, simulator::kSongCount - 1) << r.err;
    EXPECT_LT(after.songs[static_cast<size_t>(whole)].size(), 46u);
    const std::string note = "The NovoX's memory was erased and only part of the bulk file was sent. Sent whole: songs 1-" +
                             std::to_string(whole) + ". Missing or incomplete: songs " + std::to_string(whole + 1) +
                             "-20. " + again;
    EXPECT_NE(r.err.find(note), std::string::npos) << r.err;

    // Cut: no output slot comes back after the 13th message (12 records
    // went out: none of the 46 blocks of song 2); the device stops taking
    // blocks after the third (all went out, none confirmed).
    const struct {
        const char* faults;
        std::string note;
    } cuts[] = {
        {"hold-output", "The NovoX's memory was erased and only part of the bulk file was sent. Sent whole: no song or "
                        "pattern. Missing or incomplete: songs 1-20. " + again},
        {"stop-receive=3", "The whole bulk file was sent, but the NovoX did not confirm it: its memory may hold only "
                           "part of the file. " + again},
    };
    for (const auto& c : cuts) {
        PutInDevice(simulator::Memory{});
        const ProcessResult cut = Novox({"restore", file, "--yes"}, c.faults);
        EXPECT_EQ(cut.status, 1) << c.faults << ": " << cut.err;
        EXPECT_NE(cut.err.find(c.note), std::string::npos) << c.faults << ": " << cut.err;
    }
}

TEST_F(Cancel, ACancelledSendOfOneSongSaysHowMuchOfItTheDestinationHolds) {
    // One song of 46 blocks into song 3: about 2.8 s of sending on a clock
    // that runs at real speed, after about 1 s of connection and lists.
    const std::string file = dir.File("full.blk");
    {
        std::string error;
        ASSERT_TRUE(simulator::SaveMemory(file, NearlyFullMemory(), &error)) << error;
    }
    PutInDevice(simulator::Memory{});
    RunningProgram novox("novox", Device({"restore", file, "--song", "5", "--to", "3"}), Env("", "1"));
    SleepMs(2300);
    novox.Signal(SIGINT);
    const ProcessResult r = novox.Finish();
    EXPECT_EQ(r.status, 1) << r.err;
    const size_t held = DeviceMemory().songs[2].size();
    ASSERT_GT(held, 0u) << r.err;
    ASSERT_LT(held, 46u) << r.err;
    EXPECT_NE(r.err.find("novox: song 3 on the NovoX now holds only " + std::to_string(held) +
                         " of the 46 blocks of the song: send it again or clear it"),
              std::string::npos)
        << r.err;
}

TEST_F(Cancel, AnotherProgramsMessagesDuringABackupAreCountedAndNeverRecorded) {
    // The device's dump carries, after every 10th block, a second program's
    // bulk-mode-off message (F0 43 10 5F 10 00 00 00 F7) and identity
    // request (F0 7E 7F 06 01 F7). Recorded, the first would end a later
    // restore at that point.
    const ProcessResult quiet = Novox({"backup", dir.File("quiet.blk")});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    const ProcessResult busy = Novox({"backup", dir.File("busy.blk")}, "other-program");
    ASSERT_EQ(busy.status, 0) << busy.err;
    EXPECT_EQ(busy.out, "The Novo bulk file has been created.\n");
    const size_t blocks = (ReadBytes(dir.File("quiet.blk")).size() - 1376) / 208;
    const size_t others = blocks / 10 * 2;
    EXPECT_NE(busy.err.find("novox: Left out of the bulk file: " + std::to_string(others) +
                            " messages that were not the NovoX's data (another device or program on the same MIDI "
                            "connection sent them during the transfer).\n"),
              std::string::npos)
        << busy.err;
    EXPECT_EQ(ReadBytes(dir.File("busy.blk")), ReadBytes(dir.File("quiet.blk")));
    EXPECT_EQ(quiet.err, "");
}
