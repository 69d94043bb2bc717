// What novox does when things go wrong around it: the NovoX falls silent or
// stops part way, blocks are lost, noise shares the cable, the disk fills,
// a folder cannot be written, a file is gone. Every case checks the message
// the user sees, the exit status, that a file that was there before is
// still there unchanged, and that no partial or temporary file is left.
//
// novox runs as a child process against the NovoX simulator inside the port
// library, on a clock 10 times faster than real time; the simulator's
// memory lives in the test's folder (state.blk).

#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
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
                "XDG_CONFIG_HOME=" + dir.File("config")};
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
    const Bytes kOldContent = Bytes(3000, 0x42);
    TempDir dir;
};

} // namespace

TEST_F(Faults, ADeviceThatFallsSilentEndsEachCommandWithItsMessageAndNoFile) {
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
        {{"clear", "--all-songs"}, "silent", silent},
        {{"put-song", dir.File("saved.mid"), "3"}, "silent", silent},
        {{"restore", dir.File("saved.blk"), "--yes"}, "silent", silent},
        {{"restore", dir.File("saved.blk"), "--song", "1", "--to", "5"}, "silent", silent},
        {{"list"}, "no-bulk-mode", noBulkMode},
        {{"clear", "--all-songs"}, "no-bulk-mode", noBulkMode},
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

TEST_F(Faults, ADumpThatStopsOrLosesABlockGivesABackupThatVerifyRefuses) {
    // Silence ends a dump, so a backup cut short is still written and
    // reported; verify then names what it lacks.
    const struct {
        std::string faults;
        std::string lacking; // a line verify prints
    } cases[] = {
        {"stop-after=3", "song 02: the list says "},
        {"drop-block=2", "song 01: the list says "},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File("cut.blk");
        const auto backup = Novox({"backup", path}, c.faults);
        EXPECT_EQ(backup.status, 0) << c.faults << ": " << backup.err;
        const auto verify = RunProgram("novox", {"verify", path});
        EXPECT_EQ(verify.status, 1) << c.faults << ": " << verify.out;
        EXPECT_NE(verify.out.find(c.lacking), std::string::npos) << c.faults << ": " << verify.out;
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
        std::string message;           // empty: the song conversion shows none for a failed write
    } cases[] = {
        {"backup, the header does not fit", 512, {"backup", "out.blk"}, "Couldn't create the bulk file."},
        {"backup, the disk fills during the dump", 4096, {"backup", "out.blk"}, "Couldn't create the bulk file."},
        {"song to MIDI file", 512, {"get-song", "1", "out.mid"}, ""},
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
        if (!c.message.empty()) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        }
        EXPECT_EQ(ReadBytes(args.back()), kOldContent) << c.what;
        EXPECT_EQ(Files(), (std::set<std::string>{name, "song.mid", "full.blk"})) << c.what;
        std::filesystem::remove(args.back());
    }
}

TEST_F(Faults, AFolderWithoutWritePermissionIsRefusedBeforeAnythingIsSent) {
    // Permission bits do not stop root, under which CI runs the tests.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_EQ(Novox({"get-song", "1", dir.File("song.mid")}).status, 0);
    const std::string folder = dir.File("locked");
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The device commands check the folder before they connect (a usage
    // error); the file conversion meets it when it creates the file.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{"backup", folder + "/out.blk"}, 2},
        {{"get-song", "1", folder + "/out.mid"}, 2},
        {{"smf-to-blk", dir.File("song.mid"), "--song", "1", "-o", folder + "/out.blk"}, 1},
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
        {{"put-song", goneMidi, "3"}, "!?: No data to be sent."},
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
