// A device that vanishes in the middle of a transfer and comes back: novox
// against novox-sim on a private MIDI server - JACK (jackd with its dummy
// driver), and PipeWire through its JACK library (pw-jack) with a private
// runtime folder, no session bus and no sound hardware. The simulator's
// process ends abruptly (--vanish-after: its clients and ports disappear
// from the server as those of a killed program or an unplugged interface)
// while a backup, a restore and a Send SMF run; then it is started again
// under the same name.

#include "devicelink/protocol.h"
#include "support/run_process.h"
#include "support/jack_server_lock.h"
#include "support/running_program.h"
#include "support/smf_generator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testsupport::ProcessResult;
using testsupport::RunningProgram;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// When the simulator vanishes, in messages in and out (and milliseconds):
//  - a backup: the connection check and the lists take 13 messages, so 17
//    blocks into the dump of the simulator's 57;
//  - a restore: 1.5 s after the connection check (6 messages), some 20 of
//    the file's 58 messages out at 60 ms each (a receiver on JACK gets the
//    zero-padded records of a bulk file joined into one event only when the
//    transfer ends, so the simulator cannot count them as they come);
//  - a Send SMF: the connection check and the lists take 12 messages, so
//    18 blocks into the song.
const std::string kMidDump = "30", kMidRestore = "6:1500", kMidSong = "30";

enum class Server { Jack, PipeWire };

void PrintTo(Server server, std::ostream* os) { *os << (server == Server::Jack ? "JACK" : "PipeWire"); }

// The simulator's name in one test process: device locks are per user, and
// the other cases (and the other tests on a MIDI server) run at the same time.
std::string SimName() { return "vanish" + std::to_string(::getpid()); }

std::string ServerName(const ::testing::TestParamInfo<Server>& info) {
    return info.param == Server::Jack ? "Jack" : "PipeWire";
}

class VanishingDevice : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        setenv("JACK_NO_START_SERVER", "1", 1);
        if (GetParam() == Server::Jack) {
            if (access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
            jackLock_.emplace();
            const std::string server = "novo-replug-test-" + std::to_string(getpid());
            setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
            server_.emplace("/usr/bin/jackd", std::vector<std::string>{"--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "1024"},
                            std::vector<std::string>{"JACK_NO_AUDIO_RESERVATION=1"});
            auto wait = testsupport::RunProgram("/usr/bin/jack_wait", {"-w", "-t", "10"});
            ASSERT_EQ(wait.status, 0) << "the JACK server did not come up: " << wait.out << wait.err;
        } else {
            if (access("/usr/bin/pipewire", X_OK) != 0 || access("/usr/bin/pw-jack", X_OK) != 0)
                GTEST_SKIP() << "PipeWire is not installed (Debian packages pipewire, pipewire-jack)";
            // The daemon's socket goes into a runtime folder of this test's
            // own; the programs reach it through PipeWire's JACK library.
            const std::string run = dir_.File("run");
            std::filesystem::create_directory(run);
            std::filesystem::permissions(run, std::filesystem::perms::owner_all);
            setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
            unsetenv("JACK_DEFAULT_SERVER");
            unsetenv("PIPEWIRE_REMOTE");
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            server_.emplace("/usr/bin/pipewire", std::vector<std::string>{});
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (!std::filesystem::exists(run + "/pipewire-0") && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(50ms);
            ASSERT_TRUE(std::filesystem::exists(run + "/pipewire-0")) << "the PipeWire daemon did not come up";
            wrapper_ = {"/usr/bin/pw-jack"};
        }
    }
    void TearDown() override {
        if (sim_) sim_->Stop();
        if (server_) server_->Stop();
    }

    // A program of the build with its arguments, run through PipeWire's
    // JACK library when the server is PipeWire.
    std::pair<std::string, std::vector<std::string>> Command(const std::string& program,
                                                             const std::vector<std::string>& args) const {
        const std::string path = testsupport::BuildDir() + "/" + program;
        if (wrapper_.empty()) return {path, args};
        std::vector<std::string> all{path};
        all.insert(all.end(), args.begin(), args.end());
        return {wrapper_.front(), all};
    }
    ProcessResult Run(const std::vector<std::string>& args) const {
        const auto [program, all] = Command("novox", args);
        return testsupport::RunProgram(program, all);
    }

    // The simulator; with `vanishAfter` ("N" or "N:MS") its process ends
    // after that many messages in and out (and MS more milliseconds).
    void StartSimulator(const std::string& vanishAfter = "") {
        std::vector<std::string> args{"--jack", "--name", SimName(), "--state", dir_.File("state.blk")};
        if (!vanishAfter.empty()) args.insert(args.end(), {"--vanish-after", vanishAfter});
        const auto [program, all] = Command("novox-sim", args);
        sim_.emplace(program, all);
        ASSERT_TRUE(sim_->WaitForOutLine("novox-sim: ready", 10000));
    }

    // Runs a novox command against a simulator that vanishes as
    // `vanishAfter` says (see StartSimulator). Returns the command's result
    // and how long it took after the vanish.
    ProcessResult RunUntilTheDeviceVanishes(const std::vector<std::string>& args, const std::string& vanishAfter,
                                            std::chrono::milliseconds& toEnd) {
        StartSimulator(vanishAfter);
        const auto [program, all] = Command("novox", args);
        RunningProgram novox(program, all);
        EXPECT_TRUE(sim_->WaitForEnd(60000)) << "the simulator did not vanish";
        const auto vanished = std::chrono::steady_clock::now();
        EXPECT_TRUE(novox.WaitForEnd(30000)) << "the command did not end";
        toEnd = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - vanished);
        return novox.Finish();
    }

    // After the device came back under the same name, the next command
    // finds it and succeeds.
    void ExpectTheNextCommandSucceeds() {
        StartSimulator();
        const ProcessResult list = Run({"list", "--device", SimName()});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.out.find("free "), std::string::npos) << list.out;
    }

    // What every cut transfer says: the connection message, once, and none
    // of the messages that stand for a device that answered wrongly.
    static void ExpectTheConnectionMessage(const ProcessResult& r) {
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::string message = devicelink::kMsgNoIdentity;
        const size_t at = r.err.find(message);
        EXPECT_NE(at, std::string::npos) << r.err;
        if (at != std::string::npos) {
            EXPECT_EQ(r.err.find(message, at + 1), std::string::npos) << "said twice: " << r.err;
        }
        for (const char* other : {devicelink::kMsgBulkModeError, devicelink::kMsgListError,
                                  "The bulk file cannot be properly received.", "Transmission complete."})
            EXPECT_EQ((r.err + r.out).find(other), std::string::npos) << other << " in " << r.out << r.err;
    }

    testsupport::TempDir dir_;
    std::vector<std::string> wrapper_;
    // Held from before a JACK server starts until it has ended.
    std::optional<testsupport::JackServerLock> jackLock_;
    std::optional<RunningProgram> server_;
    std::optional<RunningProgram> sim_;
};

} // namespace

TEST_P(VanishingDevice, ABackupCutByAVanishingDeviceLeavesTheFileAsItWasAndTheNextOneSucceeds) {
    const std::string path = dir_.File("backup.blk");
    WriteFile(path, "the user's earlier backup");
    std::chrono::milliseconds toEnd{};
    const std::string log = dir_.File("backup.log");
    const ProcessResult r =
        RunUntilTheDeviceVanishes({"backup", path, "--device", SimName(), "--log", log}, kMidDump, toEnd);
    ExpectTheConnectionMessage(r);
    RecordProperty("ms_from_vanish_to_end", static_cast<int>(toEnd.count()));
    EXPECT_EQ(ReadFile(path), "the user's earlier backup");
    // What a bug report would hold: the identity request on the server's
    // port, the dump begun and ended in an error, the message shown, and how
    // the command ended.
    const std::string text = ReadFile(log);
    const std::string port = "\"" + SimName() + "\"";
    for (const std::string& line :
         {" out " + port + " 6 F0 7E 7F 06 01 F7\n", std::string(" begin dump-all\n"),
          std::string(" end dump-all error\n"), " message \"" + std::string(devicelink::kMsgNoIdentity) + "\"\n",
          std::string(" outcome failed exit 1\n")})
        EXPECT_NE(text.find(line), std::string::npos) << line << "not in the log:\n" << text.substr(0, 2000);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File("")))
        EXPECT_EQ(entry.path().filename().string().find("backup.blk."), std::string::npos)
            << "a temporary file stayed behind: " << entry.path();

    ExpectTheNextCommandSucceeds();
}

TEST_P(VanishingDevice, ARestoreCutByAVanishingDeviceSaysWhatWasSentAndTheNextCommandSucceeds) {
    // The simulator's memory, saved as a bulk file when it stops, is the
    // file to restore.
    StartSimulator();
    sim_->Stop();
    const std::string path = dir_.File("memory.blk");
    std::filesystem::copy_file(dir_.File("state.blk"), path);

    std::chrono::milliseconds toEnd{};
    const ProcessResult r = RunUntilTheDeviceVanishes({"restore", path, "--yes", "--no-safety-copy", "--device", SimName()}, kMidRestore, toEnd);
    ExpectTheConnectionMessage(r);
    RecordProperty("ms_from_vanish_to_end", static_cast<int>(toEnd.count()));
    EXPECT_NE(r.err.find("only part of the bulk file was sent"), std::string::npos) << r.err;

    ExpectTheNextCommandSucceeds();
}

TEST_P(VanishingDevice, ASendSmfCutByAVanishingDeviceEndsAndTheNextCommandSucceeds) {
    // Four tracks of 400 notes each: many more song blocks than the 18 that
    // go out before the device vanishes.
    testsupport::MidiFileModel model;
    model.format = 1;
    for (int t = 0; t < 4; ++t) {
        std::vector<testsupport::MidiEvent> track;
        for (uint32_t n = 0; n < 400; ++n) {
            track.push_back(testsupport::NoteOn(n * 120, t, 40 + static_cast<int>(n % 40), 100));
            track.push_back(testsupport::NoteOff(n * 120 + 60, t, 40 + static_cast<int>(n % 40)));
        }
        model.tracks.push_back(track);
    }
    const std::vector<uint8_t> smf = testsupport::WriteSmf(model);
    const std::string path = dir_.File("song.mid");
    WriteFile(path, std::string(smf.begin(), smf.end()));

    std::chrono::milliseconds toEnd{};
    const ProcessResult r = RunUntilTheDeviceVanishes({"put-song", path, "5", "--no-safety-copy", "--device", SimName()}, kMidSong, toEnd);
    ExpectTheConnectionMessage(r);
    RecordProperty("ms_from_vanish_to_end", static_cast<int>(toEnd.count()));

    ExpectTheNextCommandSucceeds();
}

TEST_P(VanishingDevice, AClearWhoseSafetyCopyIsCutByAVanishingDeviceClearsNothingAndTheNextCommandSucceeds) {
    // The simulator's first memory, saved when it stops: what must still be
    // there after the cut.
    StartSimulator();
    sim_->Stop();
    const std::string before = ReadFile(dir_.File("state.blk"));
    ASSERT_FALSE(before.empty());
    const std::string copies = dir_.File("data/novodesk/safety-copies");
    const char* data = getenv("XDG_DATA_HOME");
    const std::string dataBefore = data ? data : "";
    setenv("XDG_DATA_HOME", dir_.File("data").c_str(), 1);

    // The device vanishes during the dump of the safety copy.
    std::chrono::milliseconds toEnd{};
    const ProcessResult r =
        RunUntilTheDeviceVanishes({"clear", "--all-songs", "--yes", "--device", SimName()}, kMidDump, toEnd);
    ExpectTheConnectionMessage(r);
    EXPECT_EQ(r.err.find("safety copy:"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "no list of cleared songs";
    EXPECT_EQ(ReadFile(dir_.File("state.blk")), before) << "no song was cleared";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(copies, ec), end; !ec && it != end; it.increment(ec))
        ADD_FAILURE() << "left in the copies' folder: " << it->path();

    ExpectTheNextCommandSucceeds();
    data ? setenv("XDG_DATA_HOME", dataBefore.c_str(), 1) : unsetenv("XDG_DATA_HOME");
}

INSTANTIATE_TEST_SUITE_P(OnAMidiServer, VanishingDevice, ::testing::Values(Server::Jack, Server::PipeWire), ServerName);
