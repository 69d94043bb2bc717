// What novox does when things go wrong around it: the NovoX falls silent or
// stops part way (in a dump or in the middle of taking a send), blocks are
// lost or damaged, dump blocks come faster than they can be taken in, the
// output slots never come back, noise shares the cable, the disk fills, a
// folder cannot be written, a file is gone. Every case checks the message
// the user sees, the exit status, that a file that was there before is
// still there unchanged, and that no partial or temporary file is left.
//
// novox runs as a child process against the NovoX simulator inside the port
// library, on a clock 10 times faster than real time; the simulator's
// memory lives in the test's folder (state.blk).

#include "platform/device_lock.h"
#include "platform/file.h"
#include "nearly_full_memory.h"
#include "simulator/simulator.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::ProcessResult;
using testsupport::ReadBytes;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteBytes;
using Bytes = std::vector<uint8_t>;

class Faults : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(testsupport::BuildDir() + "/libportlynx.so"))
            GTEST_SKIP() << "libportlynx.so is not part of this build";
        // The simulator writes its state once, before any limit applies.
        ASSERT_EQ(Novox({"list"}).status, 0);
    }

    std::vector<std::string> Env(const std::string& faults) const {
        return {"NOVOX_TIME_SCALE=10", "NOVOX_SIM_STATE=" + dir.File("state.blk"), "NOVOX_SIM_FAULTS=" + faults,
                "XDG_CONFIG_HOME=" + dir.File("config"), "XDG_RUNTIME_DIR=" + runtime.path().string()};
    }
    // Commands that talk to the device get --simulator; file commands not.
    static bool TalksToDevice(const std::string& command) {
        return command != "blk-info" && command != "verify" && command != "smf-to-blk" && command != "blk-to-smf";
    }
    ProcessResult Novox(std::vector<std::string> args, const std::string& faults = "") {
        if (TalksToDevice(args[0])) args.push_back("--simulator");
        return RunProgram("novox", args, Env(faults));
    }
    // novox with a file-size limit of `bytes` (whole 512-byte blocks) and
    // SIGXFSZ ignored, so that a write past the limit fails with EFBIG as on
    // a full disk instead of killing the process.
    ProcessResult NovoxOnASmallDisk(size_t bytes, const std::vector<std::string>& args) {
        std::string script = "trap '' XFSZ; ulimit -f " + std::to_string(bytes / 512) + " && exec \"" +
                             testsupport::BuildDir() + "/novox\"";
        for (const std::string& a : args) script += " \"" + a + "\"";
        if (TalksToDevice(args[0])) script += " --simulator";
        return RunProgram("/bin/sh", {"-c", script}, Env(""));
    }
    // The folder's files other than the simulator's memory.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            if (e.is_regular_file() && e.path().filename() != "state.blk") names.insert(e.path().filename().string());
        return names;
    }
    // A file the user had before the command, which must survive it.
    std::string Existing(const std::string& name) {
        const std::string path = dir.File(name);
        WriteBytes(path, kOldContent);
        return path;
    }
    // A backup and song 2 as a MIDI file, made before the faults, as the
    // sources of the sends; after a failed send they must be as they were
    // and alone in the folder.
    struct SavedFiles {
        Bytes blk, mid;
    };
    SavedFiles SaveBackupAndSong() {
        SavedFiles saved;
        EXPECT_EQ(Novox({"backup", dir.File("saved.blk")}).status, 0);
        EXPECT_EQ(Novox({"get-song", "2", dir.File("saved.mid")}).status, 0);
        saved.blk = ReadBytes(dir.File("saved.blk"));
        saved.mid = ReadBytes(dir.File("saved.mid"));
        return saved;
    }
    void ExpectUnchanged(const SavedFiles& saved, const std::string& what) const {
        EXPECT_EQ(ReadBytes(dir.File("saved.blk")), saved.blk) << what;
        EXPECT_EQ(ReadBytes(dir.File("saved.mid")), saved.mid) << what;
        EXPECT_EQ(Files(), (std::set<std::string>{"saved.blk", "saved.mid"})) << what;
    }
    // The simulator's memory as it is now, to put back before each case of
    // a test whose cases change it.
    Bytes SaveDeviceMemory() const { return ReadBytes(dir.File("state.blk")); }
    void PutBackDeviceMemory(const Bytes& memory) const { WriteBytes(dir.File("state.blk"), memory); }

    // novox started in the background with Env(faults) and `extra` after it;
    // its output goes to files of the logs folder.
    struct Started {
        pid_t pid = -1;
        std::string out, err;
    };
    Started Start(std::vector<std::string> args, const std::string& faults, const std::vector<std::string>& extra) {
        static int count = 0;
        Started started;
        started.out = logs.File(std::to_string(count) + ".out");
        started.err = logs.File(std::to_string(count++) + ".err");
        if (TalksToDevice(args[0])) args.push_back("--simulator");
        std::vector<std::string> env = Env(faults);
        env.insert(env.end(), extra.begin(), extra.end());
        const std::string program = testsupport::BuildDir() + "/novox";
        started.pid = ::fork();
        if (started.pid == 0) {
            const int out = ::open(started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            for (auto& e : env) ::putenv(e.data());
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        return started;
    }
    static int Finish(const Started& started) {
        int status = 0;
        while (::waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    static std::string Text(const std::string& path) {
        const Bytes bytes = ReadBytes(path);
        return {bytes.begin(), bytes.end()};
    }
    // Waits (at most 30 s) until `done` holds.
    template <typename Condition>
    static bool WaitFor(Condition done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    const Bytes kOldContent = Bytes(3000, 0x42);
    TempDir dir;
    TempDir runtime; // XDG_RUNTIME_DIR, where the device locks live
    TempDir logs;
};

const char* const kNoConnection = "Data transfer failed. Confirm NovoX connections(HOST SELECT switch, etc.).";
const char* const kReceiveError = "The bulk file cannot be properly received.";
const char* const kListError = "The list cannot be properly received.";
const char* const kBulkModeError = "NovoX may not be properly connected. Bulk mode error.";

} // namespace

TEST_F(Faults, ADeviceThatFallsSilentOrSendsADamagedBlockEndsEachReceiveWithItsMessageAndNoFile) {
    const struct {
        std::vector<std::string> args;
        std::string faults;
        std::string message;
    } cases[] = {
        // Silent from the identity request on.
        {{"backup", "out.blk"}, "silent", "Data transfer failed. Confirm NovoX connections(HOST SELECT switch, etc.)."},
        {{"get-song", "1", "out.mid"}, "silent", "Data transfer failed. Confirm NovoX connections(HOST SELECT switch, etc.)."},
        // Answers the identity request, never enters bulk mode.
        {{"backup", "out.blk"}, "no-bulk-mode", "Data transfer is not possible in the NovoX's current mode."},
        // Answers everything but sends no block of the dump.
        {{"backup", "out.blk"}, "stop-after=0", "The bulk file cannot be properly received."},
        {{"get-song", "1", "out.mid"}, "stop-after=0", "The bulk file cannot be properly received."},
        // Stops after the first block of the song.
        {{"get-song", "1", "out.mid"}, "stop-after=1", "The bulk file cannot be properly received."},
        // Loses one block of the song.
        {{"get-song", "1", "out.mid"}, "drop-block=2", "The bulk file cannot be properly received."},
        // One block arrives with a data byte changed and its checksum not
        // matching: the first of the dump, one in the middle of song 2, a
        // track block of song 1, and song 1's last header block (which holds
        // nothing the conversion uses - the song would convert unchanged).
        {{"backup", "out.blk"}, "corrupt-block=1", "The bulk file cannot be properly received."},
        {{"backup", "out.blk"}, "corrupt-block=20", "The bulk file cannot be properly received."},
        {{"get-song", "1", "out.mid"}, "corrupt-block=2", "The bulk file cannot be properly received."},
        {{"get-song", "1", "out.mid"}, "corrupt-block=13", "The bulk file cannot be properly received."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.back() = Existing(args.back());
        const auto r = Novox(args, c.faults);
        const std::string what = c.args[0] + " with " + c.faults;
        EXPECT_EQ(r.status, 1) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(ReadBytes(args.back()), kOldContent) << what;
        EXPECT_EQ(Files(), std::set<std::string>{c.args.back()}) << what;
        std::filesystem::remove(args.back());
    }
}

TEST_F(Faults, ADeviceThatDoesNotAnswerIsToldApartFromOneThatWillNotEnterBulkMode) {
    // The commands that only send: nothing reaches the device's memory.
    ASSERT_EQ(Novox({"backup", dir.File("saved.blk")}).status, 0);
    ASSERT_EQ(Novox({"get-song", "1", dir.File("saved.mid")}).status, 0);
    const std::string list = Novox({"list"}).out;
    const std::string silent = "Data transfer failed. Confirm NovoX connections(HOST SELECT switch, etc.).";
    const std::string noBulkMode = "Data transfer is not possible in the NovoX's current mode.";
    const struct {
        std::vector<std::string> args;
        std::string faults;
        std::string message;
    } cases[] = {
        {{"list"}, "silent", silent},
        {{"clear", "--all-songs", "--yes"}, "silent", silent},
        {{"put-song", dir.File("saved.mid"), "3"}, "silent", silent},
        {{"restore", dir.File("saved.blk"), "--yes"}, "silent", silent},
        {{"restore", dir.File("saved.blk"), "--song", "1", "--to", "5"}, "silent", silent},
        {{"list"}, "no-bulk-mode", noBulkMode},
        {{"clear", "--all-songs", "--yes"}, "no-bulk-mode", noBulkMode},
        {{"put-song", dir.File("saved.mid"), "3"}, "no-bulk-mode", noBulkMode},
        {{"restore", dir.File("saved.blk"), "--yes"}, "no-bulk-mode", noBulkMode},
    };
    for (const auto& c : cases) {
        const auto r = Novox(c.args, c.faults);
        const std::string what = c.args[0] + " with " + c.faults;
        EXPECT_EQ(r.status, 1) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
    }
    EXPECT_EQ(Novox({"list"}).out, list);
    EXPECT_EQ(Files(), (std::set<std::string>{"saved.blk", "saved.mid"}));
}

TEST_F(Faults, ADumpThatStopsOrLosesABlockFailsTheBackupAndKeepsTheOldFile) {
    // Silence ends a dump; the lists asked for before it say how many blocks
    // each song and pattern takes, so a backup cut short is refused.
    for (const std::string faults : {"stop-after=3", "drop-block=2"}) {
        const std::string path = Existing("cut.blk");
        const auto backup = Novox({"backup", path}, faults);
        EXPECT_EQ(backup.status, 1) << faults << ": " << backup.err;
        EXPECT_NE(backup.err.find(kReceiveError), std::string::npos) << faults << ": " << backup.err;
        EXPECT_EQ(ReadBytes(path), kOldContent) << faults;
        EXPECT_EQ(Files(), (std::set<std::string>{"cut.blk"})) << faults;
    }
    const auto clean = Novox({"backup", dir.File("clean.blk")});
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(RunProgram("novox", {"verify", dir.File("clean.blk")}).status, 0);
}

namespace {

// The song and pattern blocks of a backup, in order (without the other
// messages a busy cable leaves in it).
std::vector<Bytes> ItemBlocks(const Bytes& file) {
    std::vector<Bytes> blocks;
    for (size_t at = 1376; at + 208 <= file.size(); at += 208)
        if (file[at] == 0xF0 && file[at + 1] == 0x43 && file[at + 2] == 0x00 && file[at + 3] == 0x5F &&
            (file[at + 6] == 0x11 || file[at + 6] == 0x12))
            blocks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                                file.begin() + static_cast<std::ptrdiff_t>(at + 208));
    return blocks;
}

} // namespace

TEST_F(Faults, NoiseOnTheCableChangesNoCommandsOutcome) {
    // Timing clock and active sensing inside every answer, and another
    // maker's message every second.
    ASSERT_EQ(Novox({"backup", dir.File("quiet.blk")}).status, 0);
    ASSERT_EQ(Novox({"get-song", "1", dir.File("quiet.mid")}).status, 0);
    const std::string list = Novox({"list"}).out;

    const auto backup = Novox({"backup", dir.File("noisy.blk")}, "noise");
    EXPECT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(ItemBlocks(ReadBytes(dir.File("noisy.blk"))), ItemBlocks(ReadBytes(dir.File("quiet.blk"))));
    EXPECT_EQ(RunProgram("novox", {"verify", dir.File("noisy.blk")}).status, 0);

    const auto song = Novox({"get-song", "1", dir.File("noisy.mid")}, "noise");
    EXPECT_EQ(song.status, 0) << song.err;
    EXPECT_EQ(ReadBytes(dir.File("noisy.mid")), ReadBytes(dir.File("quiet.mid")));

    const std::vector<std::vector<std::string>> sends = {
        {"put-song", dir.File("quiet.mid"), "7"},
        {"restore", dir.File("quiet.blk"), "--pattern", "1", "--to", "9"},
        {"clear", "--song", "7"},
        {"clear", "--pattern", "9"},
        {"restore", dir.File("quiet.blk"), "--yes"},
    };
    for (const auto& args : sends) {
        const auto r = Novox(args, "noise");
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }
    const auto after = Novox({"list"}, "noise");
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, list);
}

TEST_F(Faults, ADiskThatFillsLeavesTheOldFileAndNoPartOfTheNewOne) {
    ASSERT_EQ(Novox({"get-song", "1", dir.File("song.mid")}).status, 0);
    ASSERT_EQ(Novox({"backup", dir.File("full.blk")}).status, 0);
    const struct {
        const char* what;
        size_t limit;
        std::vector<std::string> args; // the output file last
        std::string message;
    } cases[] = {
        {"backup, the header does not fit", 512, {"backup", "out.blk"}, "Couldn't create the bulk file."},
        {"backup, the disk fills during the dump", 4096, {"backup", "out.blk"}, "Couldn't create the bulk file."},
        {"song to MIDI file", 512, {"get-song", "1", "out.mid"},
         "Couldn't create the Standard MIDI File.\nnovox: " + dir.File("out.mid") + ": File too large"},
        {"MIDI file to bulk file", 1024, {"smf-to-blk", dir.File("song.mid"), "--song", "1", "-o", "out.blk"},
         "Couldn't create the bulk file."},
        {"bulk file to MIDI file", 512, {"blk-to-smf", dir.File("full.blk"), "--song", "2", "-o", "out.mid"},
         "could not be written"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        const std::string name = args.back();
        args.back() = Existing(name);
        const auto r = NovoxOnASmallDisk(c.limit, args);
        EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(ReadBytes(args.back()), kOldContent) << c.what;
        EXPECT_EQ(Files(), (std::set<std::string>{name, "song.mid", "full.blk"})) << c.what;
        std::filesystem::remove(args.back());
    }
}

TEST_F(Faults, AFolderWithoutWritePermissionIsRefusedBeforeAnythingIsSent) {
    NOVO_RUN_AS_UNPRIVILEGED_USER();
    ASSERT_EQ(Novox({"get-song", "1", dir.File("song.mid")}).status, 0);
    const std::string folder = dir.File("locked");
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Every command checks the folder before it connects or converts: an
    // output that cannot be created is a file error.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"backup", folder + "/out.blk"}, 2},
        {{"get-song", "1", folder + "/out.mid"}, 2},
        {{"smf-to-blk", dir.File("song.mid"), "--song", "1", "-o", folder + "/out.blk"}, 2},
    };
    for (const auto& [args, status] : cases) {
        const auto r = Novox(args);
        EXPECT_EQ(r.status, status) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("Can't open the file."), std::string::npos) << args[0] << ": " << r.err;
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << args[0];
    }
}

TEST_F(Faults, AFileThatIsGoneIsReportedAndNothingReachesTheDevice) {
    const std::string list = Novox({"list"}).out;
    const std::string gone = dir.File("gone.blk");
    const std::string goneMidi = dir.File("gone.mid");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"restore", gone, "--yes"}, "Can't open the file."},
        {{"restore", gone, "--song", "1", "--to", "2"}, "Can't open the file."},
        {{"put-song", goneMidi, "3"}, "novox: " + goneMidi + ": No such file or directory"},
        {{"blk-info", gone}, "Can't open the file."},
        {{"verify", gone}, "Can't open the file."},
    };
    for (const auto& c : cases) {
        const auto r = Novox(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << ": " << r.err;
    }
    EXPECT_EQ(Novox({"list"}).out, list);
    EXPECT_TRUE(Files().empty());
}

TEST_F(Faults, ADeviceThatStopsTakingBlocksInTheMiddleOfASendFailsTheCommandAndKeepsTheSourceFile) {
    // Blocks go out without an answer, so the program learns of the loss at
    // the next exchange: the list request after a song or pattern, the
    // bulk-mode check after a whole file.
    const SavedFiles saved = SaveBackupAndSong();
    const Bytes memory = SaveDeviceMemory();
    const struct {
        std::vector<std::string> args;
        std::string faults;
        std::string message;
    } cases[] = {
        {{"restore", dir.File("saved.blk"), "--yes"}, "stop-receive=0", kBulkModeError},
        {{"restore", dir.File("saved.blk"), "--yes"}, "stop-receive=3", kBulkModeError},
        {{"restore", dir.File("saved.blk"), "--song", "2", "--to", "5"}, "stop-receive=3", kListError},
        {{"restore", dir.File("saved.blk"), "--pattern", "2", "--to", "9"}, "stop-receive=0", kListError},
        {{"put-song", dir.File("saved.mid"), "7"}, "stop-receive=3", kListError},
    };
    for (const auto& c : cases) {
        PutBackDeviceMemory(memory);
        const auto r = Novox(c.args, c.faults);
        const std::string what = c.args[0] + " " + c.args[2] + " with " + c.faults;
        EXPECT_EQ(r.status, 1) << what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
        ExpectUnchanged(saved, what);
    }
}

TEST_F(Faults, OutputSlotsThatNeverComeBackEndASendWithItsMessage) {
    // The device takes every message but the port library never gets a slot
    // back: the first 16 messages of a command go out, the 17th waits for a
    // slot in vain. A command of fewer messages does not notice.
    const SavedFiles saved = SaveBackupAndSong();
    const Bytes memory = SaveDeviceMemory();
    const struct {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> messages;
    } cases[] = {
        // Identity, bulk mode on and its query, three list requests, bulk mode
        // off and its query: eight messages.
        {{"list"}, 0, {}},
        // The 13th record finds no slot; leaving bulk mode then cannot be sent.
        {{"restore", dir.File("saved.blk"), "--yes"}, 1, {kNoConnection, kBulkModeError}},
        // A block after the lists finds no slot, nor the list request after it.
        {{"restore", dir.File("saved.blk"), "--song", "2", "--to", "5"}, 1, {kNoConnection, kListError}},
        {{"put-song", dir.File("saved.mid"), "7"}, 1, {kNoConnection, kListError}},
        // Twenty clears go out without a wait; the list request after them
        // finds no slot.
        {{"clear", "--all-songs", "--yes"}, 1, {kListError}},
    };
    for (const auto& c : cases) {
        PutBackDeviceMemory(memory);
        const auto r = Novox(c.args, "hold-output");
        EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
        for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << c.args[0] << ": " << r.err;
        if (c.messages.empty()) {
            EXPECT_EQ(r.err, "") << c.args[0];
        }
        ExpectUnchanged(saved, c.args[0]);
    }
}

TEST_F(Faults, DumpBlocksSentFasterThanTheLineCarriesNeverGiveAShortBackup) {
    // Blocks handed over back to back can outrun the port library's input
    // buffers and the receive queue. Wherever a block is lost, the backup
    // fails; one that succeeds holds every block.
    ASSERT_TRUE(simulator::SaveMemory(dir.File("state.blk"), NearlyFullMemory()));
    const auto paced = Novox({"backup", dir.File("paced.blk")});
    ASSERT_EQ(paced.status, 0) << paced.err;
    const auto pacedSong = Novox({"get-song", "20", dir.File("paced.mid")});
    ASSERT_EQ(pacedSong.status, 0) << pacedSong.err;
    const std::vector<Bytes> complete = ItemBlocks(ReadBytes(dir.File("paced.blk")));
    ASSERT_EQ(complete.size(), 920u);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const std::string out = Existing("burst.blk");
        const auto backup = Novox({"backup", out}, "burst");
        if (backup.status != 0) {
            EXPECT_EQ(backup.status, 1) << attempt << ": " << backup.err;
            EXPECT_NE(backup.err.find(kReceiveError), std::string::npos) << attempt << ": " << backup.err;
            EXPECT_EQ(ReadBytes(out), kOldContent) << attempt;
        } else {
            EXPECT_TRUE(ItemBlocks(ReadBytes(out)) == complete) << attempt;
            EXPECT_EQ(RunProgram("novox", {"verify", out}).status, 0) << attempt;
        }
        const std::string song = Existing("burst.mid");
        const auto get = Novox({"get-song", "20", song}, "burst");
        if (get.status != 0) {
            EXPECT_EQ(get.status, 1) << attempt << ": " << get.err;
            EXPECT_NE(get.err.find(kReceiveError), std::string::npos) << attempt << ": " << get.err;
            EXPECT_EQ(ReadBytes(song), kOldContent) << attempt;
        } else {
            EXPECT_EQ(ReadBytes(song), ReadBytes(dir.File("paced.mid"))) << attempt;
        }
        EXPECT_EQ(Files(), (std::set<std::string>{"paced.blk", "paced.mid", "burst.blk", "burst.mid"})) << attempt;
    }
}

TEST_F(Faults, ASecondProgramOnTheSameNovoXIsRefusedWithItsHolderAndTheFirstCompletesUntouched) {
    ASSERT_EQ(Novox({"backup", dir.File("saved.blk")}).status, 0);
    const std::string list = Novox({"list"}).out;
    ASSERT_EQ(Novox({"clear", "--all-songs", "--yes"}).status, 0);
    ASSERT_EQ(Novox({"clear", "--all-patterns", "--yes"}).status, 0);
    ASSERT_NE(Novox({"list"}).out, list);

    // A restore in real time, which takes some seconds.
    const Started restore = Start({"restore", dir.File("saved.blk"), "--yes"}, "", {"NOVOX_TIME_SCALE=1"});
    // It holds the lock on the simulator with this memory from its start.
    const std::string lockFile =
        runtime.File("novodesk/" + platform::DeviceLock::FileNameFor(simulator::StateLockName(dir.File("state.blk"))));
    const std::string holder = std::to_string(restore.pid) + " novox\n";
    if (!WaitFor([&] { return Text(lockFile) == holder; })) {
        ::kill(restore.pid, SIGKILL);
        Finish(restore);
        FAIL() << "the restore never held the lock: " << Text(lockFile);
    }

    const std::string refusal = "The NovoX is in use by novox (process " + std::to_string(restore.pid) + ")\n";
    const std::vector<std::vector<std::string>> others = {
        {"list"},
        {"clear", "--song", "1"},
        {"backup", dir.File("other.blk")},
        {"get-song", "1", dir.File("other.mid")},
        {"restore", dir.File("saved.blk"), "--song", "1", "--to", "2"},
        {"restore", dir.File("saved.blk"), "--yes"},
    };
    for (const auto& args : others) {
        const auto r = Novox(args);
        EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
        EXPECT_EQ(r.err, refusal) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
    }
    ASSERT_NE(::waitpid(restore.pid, nullptr, WNOHANG), restore.pid) << "the restore was still running";

    EXPECT_EQ(Finish(restore), 0) << Text(restore.err);
    EXPECT_EQ(Text(restore.out), "Transmission complete.\n");
    EXPECT_EQ(Text(restore.err), "");
    EXPECT_EQ(Novox({"list"}).out, list) << "the whole file arrived";
    EXPECT_EQ(Files(), (std::set<std::string>{"saved.blk"}));
}

TEST_F(Faults, ACommandWhoseStandardOutputCannotBeWrittenFails) {
    ASSERT_EQ(Novox({"backup", dir.File("saved.blk")}).status, 0);
    const std::vector<std::vector<std::string>> cases = {
        {"list"},
        {"clear", "--song", "3"},
        {"blk-info", dir.File("saved.blk")},
        {"verify", dir.File("saved.blk")},
    };
    for (std::vector<std::string> args : cases) {
        if (TalksToDevice(args[0])) args.push_back("--simulator");
        std::string script = "exec \"" + testsupport::BuildDir() + "/novox\"";
        for (const auto& a : args) script += " \"" + a + "\"";
        const auto r = RunProgram("/bin/sh", {"-c", script + " >/dev/full"}, Env(""));
        EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("novox: the standard output could not be written"), std::string::npos)
            << args[0] << ": " << r.err;
        // Bulk mode was left as always.
        EXPECT_EQ(r.err.find("Bulk mode error"), std::string::npos) << args[0] << ": " << r.err;
    }
    EXPECT_EQ(Novox({"list"}).status, 0);
}

TEST_F(Faults, AFolderGivenAsTheOutputIsRefusedBeforeAnythingIsSentAndSaysWhy) {
    const std::string folder = dir.File("songs");
    std::filesystem::create_directories(folder);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"get-song", "1", folder}, std::vector<std::string>{"backup", folder}}) {
        const auto r = Novox(args);
        EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
        EXPECT_EQ(r.err, "Can't open the file.\nnovox: " + folder + ": Is a directory\n") << args[0];
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << args[0];
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << args[0];
    }
    EXPECT_TRUE(Files().empty());
}

TEST_F(Faults, ABackupOrSongGoesThroughALinkIntoAFifoOrToTheStandardOutput) {
    ASSERT_EQ(Novox({"backup", dir.File("plain.blk")}).status, 0);
    ASSERT_EQ(Novox({"get-song", "1", dir.File("plain.mid")}).status, 0);
    const Bytes blk = ReadBytes(dir.File("plain.blk"));
    const Bytes mid = ReadBytes(dir.File("plain.mid"));
    const struct {
        const char* what;
        std::string script; // $N: novox with its device option last
        std::string written; // where the bytes are afterwards; "" for the standard output
        bool midi;
        std::string said;   // the line that reports the file
    } cases[] = {
        {"a backup through a link into another folder",
         "ln -s kept/backup.blk link.blk && $N backup link.blk --simulator && test -L link.blk", "kept/backup.blk",
         false, "out"},
        {"a song through a link", "ln -s kept/song.mid link.mid && $N get-song 1 link.mid --simulator && test -L link.mid",
         "kept/song.mid", true, "out"},
        {"a backup into a FIFO",
         "mkfifo pipe && { cat pipe > kept/read.blk & } && $N backup pipe --simulator; s=$?; "
         "test -p pipe || { kill $!; exit 9; }; wait; exit $s",
         "kept/read.blk", false, "out"},
        {"a backup to the standard output", "$N backup - --simulator", "", false, "err"},
        {"a song to the standard output", "$N get-song 1 - --simulator", "", true, "err"},
    };
    for (const auto& c : cases) {
        TempDir work;
        std::filesystem::create_directories(work.File("kept"));
        std::vector<std::string> env = Env("");
        env.push_back("N=" + testsupport::BuildDir() + "/novox");
        const auto r = RunProgram("/bin/sh", {"-c", "cd \"" + work.path().string() + "\" && " + c.script}, env);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        const Bytes expected = c.midi ? mid : blk;
        const std::string line =
            c.midi ? "The Standard MIDI File has been created.\n" : "The Novo bulk file has been created.\n";
        if (c.written.empty()) {
            EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), expected) << c.what;
        } else {
            EXPECT_EQ(ReadBytes(work.File(c.written)), expected) << c.what;
        }
        EXPECT_NE((c.said == "out" ? r.out : r.err).find(line), std::string::npos) << c.what;
        for (const auto& e : std::filesystem::recursive_directory_iterator(work.path()))
            EXPECT_NE(e.path().filename().string()[0], '.') << c.what << ": " << e.path();
    }
}

TEST_F(Faults, ATemporaryFileLeftByAKilledBackupIsNoDataAndGoesWithTheNextWriteIntoItsFolder) {
    const std::string kept = Existing("backup.blk");
    // Slow dump blocks keep the backup writing when it is killed.
    const Started backup = Start({"backup", kept}, "gap=300", {});
    std::string temporary;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (platform::ReplaceFile::IsTemporaryName(e.path().filename().string())) {
                temporary = e.path().string();
                return std::filesystem::file_size(e.path()) >= 1376; // the lists are in: the dump runs
            }
        return false;
    }));
    ::kill(backup.pid, SIGKILL);
    EXPECT_EQ(Finish(backup), 128 + SIGKILL);
    // Killed outright, it leaves its hidden temporary file; the old backup
    // is as it was.
    EXPECT_TRUE(std::filesystem::exists(temporary));
    EXPECT_EQ(ReadBytes(kept), kOldContent);

    // The next file written into the folder takes the left-over away.
    const auto song = Novox({"get-song", "1", dir.File("song.mid")});
    EXPECT_EQ(song.status, 0) << song.err;
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(Files(), (std::set<std::string>{"backup.blk", "song.mid"}));
    EXPECT_EQ(ReadBytes(kept), kOldContent);
}
