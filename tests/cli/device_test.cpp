// novox's device commands end to end against the NovoX simulator: every run
// is a fresh process that loads the port library, finds "NovoX Simulator"
// and talks to it on a clock 10 times faster than real time. The
// simulator's memory lives in the test's own folder between runs.

#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using testsupport::ProcessResult;
using testsupport::ReadBytes;
using testsupport::RunProgram;
using testsupport::TempDir;

// Runs novox once per command as a separate process and judges it by exit status, printed text and
// the files it leaves. The runs of one test share a temporary folder that holds the simulator's
// memory, the config folder and the transferred files, so a later command sees what an earlier one
// changed and the order of calls within a test matters. The statuses tested are 0 for success, 1
// for a failure of the device, the transfer or a cancel, and 2 for bad arguments or unusable
// files.
class NovoxDevice : public testing::Test {
protected:
    void SetUp() override {
        // The window-free builds have no port library to talk through.
        if (!std::filesystem::exists(testsupport::BuildDir() + "/libportlynx.so"))
            GTEST_SKIP() << "libportlynx.so is not part of this build";
    }
    // `args` is a copy, so adding the option leaves the caller's list as it was. Cases that choose
    // the device by config file or by --device pass false for `simulator`.
    ProcessResult Novox(std::vector<std::string> args, const std::string& faults = "", bool simulator = true,
                        const std::string& input = "") {
        if (simulator) args.push_back("--simulator");
        // state.blk has the same path in each run, which carries the memory from one process to
        // the next. XDG_CONFIG_HOME points into the test's folder so that device settings stored
        // on the machine play no part.
        return RunProgram("novox", args,
                          {"NOVOX_TIME_SCALE=10", "NOVOX_SIM_STATE=" + dir.File("state.blk"),
                           "NOVOX_SIM_FAULTS=" + faults, "XDG_CONFIG_HOME=" + dir.File("config")},
                          input);
    }
    // Debian's interpreter, which has python3-mido.
    static bool HaveMido() { return RunProgram("/usr/bin/python3", {"-c", "import mido"}).status == 0; }
    // googletest builds a new fixture object for each test, so no test inherits another's memory
    // or settings.
    TempDir dir;
};

TEST_F(NovoxDevice, BackupClearRestoreGivesBackTheSameListsAndTheSameBackup) {
    const auto before = Novox({"list"});
    ASSERT_EQ(before.status, 0) << before.err;
    EXPECT_NE(before.out.find("song01"), std::string::npos);
    EXPECT_NE(before.out.find("ptrn64"), std::string::npos);
    EXPECT_NE(before.out.find("\nfree "), std::string::npos);

    const auto backup = Novox({"backup", dir.File("a.blk")});
    ASSERT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(backup.out, "The Novo bulk file has been created.\n");

    // The clear between backup and restore is what gives the later comparison its meaning: without
    // it the old list would still be there even if restore did nothing.
    const auto cleared = Novox({"clear", "--all-songs", "--yes"});
    ASSERT_EQ(cleared.status, 0) << cleared.err;
    const auto empty = Novox({"list"});
    EXPECT_EQ(empty.out.find("song01  WELCOME"), std::string::npos);

    const auto restore = Novox({"restore", dir.File("a.blk"), "--yes"});
    ASSERT_EQ(restore.status, 0) << restore.err;
    EXPECT_EQ(restore.out, "Transmission complete.\n");

    EXPECT_EQ(Novox({"list"}).out, before.out);
    ASSERT_EQ(Novox({"backup", dir.File("b.blk")}).status, 0);
    // Equal lists show only names and sizes; comparing the two backups byte by byte covers the
    // contents as well.
    EXPECT_EQ(ReadBytes(dir.File("b.blk")), ReadBytes(dir.File("a.blk")));
}

TEST_F(NovoxDevice, OneSongAndOnePatternAreRestoredUnderOtherNumbers) {
    ASSERT_EQ(Novox({"backup", dir.File("a.blk")}).status, 0);
    // Restoring a single item goes through without --yes, unlike the restore of a whole file.
    const auto song = Novox({"restore", dir.File("a.blk"), "--song", "2", "--to", "12"});
    ASSERT_EQ(song.status, 0) << song.err;
    const auto pattern = Novox({"restore", dir.File("a.blk"), "--pattern", "1", "--to", "30"});
    ASSERT_EQ(pattern.status, 0) << pattern.err;
    const std::string list = Novox({"list"}).out;
    // Returns the rest of the line after a six-character head such as "song12". With the head at
    // 40 and the line's end at 70 it starts at 46 and takes 70 - 40 - 6 = 24 characters. The
    // number is cut off so that the same song in two places compares equal.
    auto line = [&](const std::string& head) { return list.substr(list.find(head) + 6, list.find('\n', list.find(head)) - list.find(head) - 6); };
    EXPECT_EQ(line("song12"), line("song02"));
    EXPECT_EQ(line("ptrn30"), line("ptrn01"));
    // Two lines without a size could be equal too; the percent sign shows that the new place holds
    // something.
    EXPECT_NE(line("song12").find('%'), std::string::npos);
}

TEST_F(NovoxDevice, AFetchedSongIsAMidiFileAndSendingItBackKeepsItsNotes) {
    const auto get = Novox({"get-song", "1", dir.File("one.mid")});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, "The Standard MIDI File has been created.\n");
    ASSERT_EQ(Novox({"get-song", "1", dir.File("plain.mid"), "--no-voice-header"}).status, 0);
    // The file without the voice header is sent, and song 7 is fetched back the same way, so both
    // sides of the note comparison were made with the same option.
    const auto put = Novox({"put-song", dir.File("plain.mid"), "7"});
    ASSERT_EQ(put.status, 0) << put.err;
    ASSERT_EQ(Novox({"get-song", "7", dir.File("back.mid"), "--no-voice-header"}).status, 0);
    // The transfers have been checked by now; without mido only the comparison of notes is left
    // out.
    if (!HaveMido()) GTEST_SKIP() << "python3-mido is not installed";
    // Message times are deltas, so they are summed to give each note its position in ticks. A
    // note_on with velocity 0 means note off in MIDI and is not counted. Note lengths are not
    // compared.
    const std::string script =
        "import mido, sys\n"
        "def notes(p):\n"
        "    t, r = 0, []\n"
        "    for m in mido.MidiFile(p).tracks[0]:\n"
        "        t += m.time\n"
        "        if m.type == 'note_on' and m.velocity > 0: r.append((t, m.channel, m.note, m.velocity))\n"
        "    return r\n"
        "f = mido.MidiFile(sys.argv[1])\n"
        "assert f.type == 0 and f.ticks_per_beat == 480 and len(notes(sys.argv[1])) > 0\n"
        "a, b = notes(sys.argv[2]), notes(sys.argv[3])\n"
        "print(len(a), a == b)\n";
    const auto check = RunProgram("/usr/bin/python3",
                                  {"-c", script, dir.File("one.mid"), dir.File("plain.mid"), dir.File("back.mid")});
    ASSERT_EQ(check.status, 0) << check.err;
    // The script ends with status 0 even when the notes differ, so the printed result has to be
    // read too.
    EXPECT_NE(check.out.find(" True"), std::string::npos) << check.out;
}

TEST_F(NovoxDevice, TheDevicesStoredByTheGuiAreUsedWithoutOptions) {
    std::filesystem::create_directories(dir.File("config/Local AppWizard-Generated Applications"));
    // The stream is a temporary that closes at the end of the statement, so the settings are on
    // disk before novox starts.
    std::ofstream(dir.File("config/Local AppWizard-Generated Applications/novodesk.conf"))
        << "[MidiDevice]\nMidiInDevice=NovoX Simulator\nMidiOutDevice=NovoX Simulator\n";
    // The same command without this file fails with status 1, as the first case of the next test
    // shows, so success here comes from the stored names.
    const auto r = Novox({"list"}, "", false);
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(NovoxDevice, DeviceAndProtocolFailuresExitWithOneAndTheirMessage) {
    const struct {
        std::vector<std::string> args;
        std::string faults;
        bool simulator;
        std::string message;
    } cases[] = {
        {{"list"}, "", false, "Can't find the MIDI device. Confirm the MIDI device settings."},
        {{"list", "--device", "No Such Port"}, "", false, "Can't find the MIDI device."},
        {{"list"}, "silent", true, "Data transfer failed. Confirm NovoX connections(HOST SELECT switch, etc.)."},
        {{"backup", dir.File("x.blk")}, "no-bulk-mode", true, "Data transfer is not possible in the NovoX's current mode."},
        {{"get-song", "20", dir.File("x.mid")}, "", true, "No data to be converted."},
        {{"clear", "--song", "20"}, "", true, "No data to be cleared."},
    };
    for (const auto& c : cases) {
        const auto r = Novox(c.args, c.faults, c.simulator);
        EXPECT_EQ(r.status, 1) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[0] << ": " << r.err;
    }
    // The failed transfers above named these two paths; neither may leave an empty or partial
    // file.
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.blk")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.mid")));
}

TEST_F(NovoxDevice, UsageAndFileErrorsExitWithTwo) {
    std::ofstream(dir.File("junk.blk")) << "not a bulk file";
    // Song 20 is a valid number in the test above, so 21 and 0 are the nearest values outside the
    // range. The junk file is given with --yes, so the refusal is about its contents and not about
    // a missing confirmation.
    const std::vector<std::vector<std::string>> cases = {
        {"clear"},
        {"clear", "--song", "21"},
        {"clear", "--song", "1", "--pattern", "1"},
        {"get-song", "0", dir.File("x.mid")},
        {"put-song", dir.File("x.mid")},
        {"restore", dir.File("a.blk"), "--song", "1"},
        {"backup"},
        {"list", "--bogus"},
        {"restore", dir.File("junk.blk"), "--yes"},
        {"put-song", dir.File("missing.mid"), "3"},
        {"backup", dir.File("no/such/folder.blk")},
        {"get-song", "1", dir.File("no/such/folder.mid")},
    };
    for (const auto& args : cases) {
        const auto r = Novox(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.err;
    }
}

TEST_F(NovoxDevice, RestoringAWholeFileAsksFirstOrNeedsYes) {
    ASSERT_EQ(Novox({"backup", dir.File("a.blk")}).status, 0);
    // Standard input is not a terminal here: --yes is required.
    const auto refused = Novox({"restore", dir.File("a.blk")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--yes"), std::string::npos);
}

TEST_F(NovoxDevice, CtrlCCancelsABackupCleanlyAndLeavesNoFile) {
    // Slow blocks keep the dump running when the signal comes.
    const std::string novox = testsupport::BuildDir() + "/novox";
    // `wait` is the last command, so the shell ends with novox's own status. A shell without job
    // control starts background commands with SIGINT ignored, so the signal has an effect only
    // because novox installs its own handler.
    const std::string script = "\"" + novox + "\" backup \"" + dir.File("c.blk") +
                               "\" --simulator & pid=$!; sleep 0.5; kill -INT $pid; wait $pid";
    const auto r = RunProgram("/bin/sh", {"-c", script},
                              {"NOVOX_TIME_SCALE=10", "NOVOX_SIM_STATE=" + dir.File("state.blk"),
                               "NOVOX_SIM_FAULTS=gap=500"});
    // Had the signal killed the process, `wait` would give 128 + 2 = 130; 1 means that novox ended
    // by itself.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("novox: cancelled"), std::string::npos) << r.err;
    // Bulk mode was left and confirmed on the way out.
    EXPECT_EQ(r.err.find("Bulk mode error"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("c.blk")));
    // Nothing else is left in the folder but the simulator's memory.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "state.blk");
}

} // namespace
