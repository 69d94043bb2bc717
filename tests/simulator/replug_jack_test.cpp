// A device that vanishes in the middle of a transfer and comes back: novox
// against novox-sim on a private JACK server (jackd with its dummy driver),
// the simulator's process killed while a backup, a restore and a Send SMF
// run, then started again under the same name.

#include "devicelink/protocol.h"
#include "support/run_process.h"
#include "support/running_program.h"
#include "support/smf_generator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testsupport::ProcessResult;
using testsupport::RunningProgram;

// A child started with fork/exec whose standard output can be watched for
// a line; killed with the signal the test chooses.
class Child {
public:
    bool Start(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env) {
        int out[2];
        if (pipe2(out, O_CLOEXEC)) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, 2);
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
        return pid_ > 0;
    }
    bool WaitForLine(const std::string& line, int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::string seen;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(out_, &c, 1) != 1) return false;
            if (c != '\n') {
                seen += c;
            } else if (seen == line) {
                return true;
            } else {
                seen.clear();
            }
        }
        return false;
    }
    void Kill(int sig) {
        if (pid_ <= 0) return;
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
    }
    ~Child() { Kill(SIGTERM); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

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

class VanishingDeviceOnJack : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
        server_ = "novo-replug-test-" + std::to_string(getpid());
        setenv("JACK_DEFAULT_SERVER", server_.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        const std::vector<std::string> jack = JackCommand();
        ASSERT_TRUE(jackd_.Start(jack.front(), std::vector<std::string>(jack.begin() + 1, jack.end()),
                                 {"JACK_NO_AUDIO_RESERVATION=1"}));
        auto wait = testsupport::RunProgram("/usr/bin/jack_wait", {"-w", "-t", "10"});
        ASSERT_EQ(wait.status, 0) << "the JACK server did not come up: " << wait.out << wait.err;
        StartSimulator("gap=40");
    }
    void TearDown() override {
        sim_.Kill(SIGTERM);
        jackd_.Kill(SIGTERM);
    }
    virtual std::vector<std::string> JackCommand() const {
        return {"/usr/bin/jackd", "--no-realtime", "-n", server_, "-d", "dummy", "-r", "48000", "-p", "1024"};
    }

    // The simulator at real speed, so that a transfer lasts long enough to be
    // cut; `faults` slows its dump down further.
    void StartSimulator(const std::string& faults) {
        ASSERT_TRUE(sim_.Start(testsupport::BuildDir() + "/novox-sim",
                               {"--jack", "--name", "novsim", "--state", dir_.File("state.blk"), "--faults", faults}, {}));
        ASSERT_TRUE(sim_.WaitForLine("novox-sim: ready", 10000));
    }

    // Runs a novox command against the simulator and kills the simulator's
    // process (its JACK clients go with it) `after` the command started.
    // Returns the command's result and how long it took after the kill.
    ProcessResult RunAndPullThePlug(const std::vector<std::string>& args, std::chrono::milliseconds after,
                                    std::chrono::milliseconds& toEnd) {
        RunningProgram novox("novox", args);
        std::this_thread::sleep_for(after);
        sim_.Kill(SIGKILL);
        const auto killed = std::chrono::steady_clock::now();
        EXPECT_TRUE(novox.WaitForEnd(30000)) << "the command did not end";
        toEnd = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
        return novox.Finish();
    }

    // After the device came back under the same name, the next command
    // finds it and succeeds.
    void ExpectTheNextCommandSucceeds() {
        StartSimulator("");
        const ProcessResult list = testsupport::RunProgram("novox", {"list", "--device", "novsim"});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.out.find("free "), std::string::npos) << list.out;
    }

    // What every cut transfer says: the connection message, once, and none
    // of the messages that stand for a device that answered wrongly.
    static void ExpectTheConnectionMessage(const ProcessResult& r) {
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::string message = kMsgNoIdentity;
        const size_t at = r.err.find(message);
        EXPECT_NE(at, std::string::npos) << r.err;
        if (at != std::string::npos) {
            EXPECT_EQ(r.err.find(message, at + 1), std::string::npos) << "said twice: " << r.err;
        }
        for (const char* other : {kMsgBulkModeError, kMsgListError, "The bulk file cannot be properly received.",
                                  "Transmission complete."})
            EXPECT_EQ((r.err + r.out).find(other), std::string::npos) << other << " in " << r.out << r.err;
    }

    testsupport::TempDir dir_;
    std::string server_;
    Child jackd_;
    Child sim_;
};

} // namespace

TEST_F(VanishingDeviceOnJack, ABackupCutByAVanishingDeviceLeavesTheFileAsItWasAndTheNextOneSucceeds) {
    const std::string path = dir_.File("backup.blk");
    WriteFile(path, "the user's earlier backup");
    std::chrono::milliseconds toEnd{};
    // The connection and the two lists take about 1 s, the dump of the
    // simulator's memory (57 blocks, 40 ms apart) about 7 s more.
    const ProcessResult r = RunAndPullThePlug({"backup", path, "--device", "novsim"}, 3000ms, toEnd);
    ExpectTheConnectionMessage(r);
    RecordProperty("ms_from_kill_to_end", static_cast<int>(toEnd.count()));
    EXPECT_EQ(ReadFile(path), "the user's earlier backup");
    for (const auto& entry : std::filesystem::directory_iterator(dir_.File("")))
        EXPECT_EQ(entry.path().filename().string().find("backup.blk."), std::string::npos)
            << "a temporary file stayed behind: " << entry.path();

    ExpectTheNextCommandSucceeds();
    const ProcessResult again = testsupport::RunProgram("novox", {"backup", path, "--device", "novsim"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_GT(ReadFile(path).size(), 1376u) << "the new backup (the two lists, then the blocks) replaced the old one";
}

TEST_F(VanishingDeviceOnJack, ARestoreCutByAVanishingDeviceSaysWhatWasSentAndTheNextCommandSucceeds) {
    const std::string path = dir_.File("backup.blk");
    const ProcessResult backup = testsupport::RunProgram("novox", {"backup", path, "--device", "novsim"});
    ASSERT_EQ(backup.status, 0) << backup.err;

    std::chrono::milliseconds toEnd{};
    const ProcessResult r = RunAndPullThePlug({"restore", path, "--yes", "--device", "novsim"}, 1500ms, toEnd);
    ExpectTheConnectionMessage(r);
    RecordProperty("ms_from_kill_to_end", static_cast<int>(toEnd.count()));
    EXPECT_NE(r.err.find("only part of the bulk file was sent"), std::string::npos) << r.err;

    ExpectTheNextCommandSucceeds();
}

TEST_F(VanishingDeviceOnJack, ASendSmfCutByAVanishingDeviceEndsAndTheNextCommandSucceeds) {
    // Four tracks of 400 notes each: about 100 song blocks, 6 s on the line.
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
    const ProcessResult r = RunAndPullThePlug({"put-song", path, "5", "--device", "novsim"}, 1500ms, toEnd);
    ExpectTheConnectionMessage(r);
    RecordProperty("ms_from_kill_to_end", static_cast<int>(toEnd.count()));

    ExpectTheNextCommandSucceeds();
}
