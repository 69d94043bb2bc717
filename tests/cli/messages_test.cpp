// What novox says when it cannot go on, and the status it ends with. One
// rule for every command: 2 for a usage error or a file that cannot be used
// (an input that cannot be read or is not what the command takes, an output
// that cannot be created), found before anything is sent or written; 1 for
// a failure during the operation. A file error names the path and the
// system's reason; a message box's caption ("!?", "Error") never reaches
// the terminal.
//
// The file errors are run with --device "No Such Port": a command that
// looked for the device before it checked its files would end with "Can't
// find the MIDI device." and status 1 instead.

#include "bulk_builder.h"
#include "support/run_process.h"
#include "support/running_program.h"
#include "support/smf_generator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::ProcessResult;
using testsupport::ReadBytes;
using testsupport::RunningProgram;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace fs = std::filesystem;

// Root reads and writes whatever the permission bits say; without the two
// capabilities that let it, it meets them as their owner does.
const char* const kSetpriv = "/usr/bin/setpriv";
const std::vector<std::string> kWithoutOverride = {"--bounding-set", "-dac_override,-dac_read_search"};

class NovoxMessages : public testing::Test {
protected:
    std::vector<std::string> Env() const {
        return {"NOVOX_TIME_SCALE=10", "NOVOX_SIM_STATE=" + dir.File("state.blk"),
                "XDG_CONFIG_HOME=" + dir.File("config"), "XDG_RUNTIME_DIR=" + dir.File("run")};
    }
    // novox as this user; as root, without the permission override.
    ProcessResult Novox(const std::vector<std::string>& args) const {
        if (geteuid() != 0) return RunProgram("novox", args, Env());
        std::vector<std::string> all = kWithoutOverride;
        all.push_back(testsupport::BuildDir() + "/novox");
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(kSetpriv, all, Env());
    }
    static bool CanDropOverride() {
        return geteuid() != 0 ||
               (fs::exists(kSetpriv) && RunProgram(kSetpriv, {kWithoutOverride[0], kWithoutOverride[1], "/bin/true"})
                                                .status == 0);
    }

    struct FileCase {
        std::vector<std::string> args; // "@" stands for the path under test
        bool output;                   // the path is the command's output
    };
    // Every command that reads or writes a file, with a usable file in its
    // other place.
    std::vector<FileCase> Commands() const {
        const std::string noPort = "No Such Port";
        return {
            {{"restore", "@", "--yes", "--device", noPort}, false},
            {{"restore", "@", "--song", "1", "--to", "2", "--device", noPort}, false},
            {{"put-song", "@", "3", "--device", noPort}, false},
            {{"smf-to-song", "@"}, false},
            {{"smf-to-blk", "@", "--song", "1", "-o", dir.File("made.blk")}, false},
            {{"blk-to-smf", "@", "--song", "1", "-o", dir.File("made.mid")}, false},
            {{"blk-info", "@"}, false},
            {{"verify", "@"}, false},
            {{"smf-dump", "@"}, false},
            {{"backup", "@", "--device", noPort}, true},
            {{"get-song", "1", "@", "--device", noPort}, true},
            {{"smf-to-blk", mid, "--song", "1", "-o", "@"}, true},
            {{"blk-to-smf", blk, "--song", "1", "-o", "@"}, true},
        };
    }
    void SetUp() override {
        WriteBytes(mid, testsupport::WriteSmf(testsupport::GenerateSmf(3)));
        WriteBytes(blk, clitest::Backup().Listed(false, 1, 1).Block(false, 1).bytes);
        fs::create_directories(dir.File("folder"));
        fs::create_directories(dir.File("run"));
    }
    // Runs every command with `input` or `output` in place of "@" and
    // checks the refusal: status 2, the message and the reason, nothing on
    // stdout, nothing written.
    void ExpectRefused(const std::string& input, const std::string& output, const std::string& reason) {
        for (const FileCase& c : Commands()) {
            const std::string& path = c.output ? output : input;
            std::vector<std::string> args = c.args;
            for (auto& a : args)
                if (a == "@") a = path;
            const ProcessResult r = Novox(args);
            const std::string what = args[0] + (c.output ? " writing " : " reading ") + path;
            EXPECT_EQ(r.status, 2) << what << ": " << r.err;
            EXPECT_EQ(r.err, "Can't open the file.\nnovox: " + path + ": " + reason + "\n") << what;
            EXPECT_EQ(r.out, "") << what;
            EXPECT_FALSE(fs::exists(dir.File("made.blk")) || fs::exists(dir.File("made.mid"))) << what;
        }
    }

    TempDir dir;
    const std::string mid = dir.File("song.mid");
    const std::string blk = dir.File("song.blk");
};

TEST_F(NovoxMessages, AMissingFileOrAFolderIsNamedWithTheSystemsReasonAndStatus2BeforeTheDeviceIsLookedFor) {
    const struct {
        std::string input, output, reason;
    } cases[] = {
        {dir.File("nonexist.mid"), dir.File("nodir/out.file"), "No such file or directory"},
        {dir.File("folder"), dir.File("folder"), "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        ExpectRefused(c.input, c.output, c.reason);
    }
    EXPECT_TRUE(fs::is_empty(dir.File("folder")));
}

TEST_F(NovoxMessages, AFileOrFolderWithoutPermissionIsNamedWithTheSystemsReasonAndStatus2) {
    if (!CanDropOverride()) GTEST_SKIP() << "root without setpriv reads and writes past the permission bits";
    const std::string locked = dir.File("locked.file");
    WriteBytes(locked, {'M', 'T', 'h', 'd'});
    fs::permissions(locked, fs::perms::none);
    const std::string readOnly = dir.File("readonly");
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    ExpectRefused(locked, readOnly + "/out.file", "Permission denied");
    EXPECT_TRUE(fs::is_empty(readOnly));
}

TEST_F(NovoxMessages, AnInputThatIsNotWhatTheCommandTakesIsStatus2BeforeTheDeviceIsLookedFor) {
    const std::string text = dir.File("text.mid");
    WriteBytes(text, {'h', 'e', 'l', 'l', 'o'});
    const std::string junk = dir.File("junk.blk");
    WriteBytes(junk, {'n', 'o', 't', ' ', 'a', ' ', 'b', 'u', 'l', 'k', ' ', 'f', 'i', 'l', 'e'});
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"put-song", text, "3", "--device", "No Such Port"}, "No data to be sent.\nnovox: " + text + " is not a MIDI file\n"},
        {{"smf-to-song", text}, "novox: " + text + " is not a MIDI file\n"},
        {{"smf-to-blk", text, "--song", "1", "-o", dir.File("made.blk")},
         "No data to be sent.\nnovox: " + text + " is not a MIDI file\n"},
        {{"restore", junk, "--yes", "--device", "No Such Port"},
         "novox: " + junk + ": it is shorter than a bulk file's header\nAn error found in the bulk file.\n"},
        {{"restore", junk, "--song", "1", "--to", "2", "--device", "No Such Port"},
         "novox: " + junk + ": it is shorter than a bulk file's header\nAn error found in the bulk file.\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Novox(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
    }
    EXPECT_FALSE(fs::exists(dir.File("made.blk")));
}

// Against the simulator: the device's refusals, the device that is not
// there, and the question before everything is cleared.
class NovoxDeviceMessages : public NovoxMessages {
protected:
    void SetUp() override {
        if (!fs::exists(testsupport::BuildDir() + "/libportlynx.so"))
            GTEST_SKIP() << "libportlynx.so is not part of this build";
        NovoxMessages::SetUp();
    }
    ProcessResult Sim(std::vector<std::string> args) const {
        args.push_back("--simulator");
        return RunProgram("novox", args, Env());
    }
    std::string List() const { return Sim({"list"}).out; }
};

TEST_F(NovoxDeviceMessages, TheDevicesRefusalsAreTheirTextAloneWithStatus1) {
    ASSERT_EQ(Sim({"backup", blk}).status, 0);
    // Song 20 is empty in the simulator's memory.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"get-song", "20", dir.File("made.mid")}, "No data to be converted.\n"},
        {{"clear", "--song", "20"}, "No data to be cleared.\n"},
        {{"restore", blk, "--song", "20", "--to", "1"}, "No data to be sent.\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Sim(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

TEST_F(NovoxDeviceMessages, ADeviceThatIsNotFoundIsNamedWithWhatToTry) {
    const std::string tryThis = "novox: 'novox ports' lists the MIDI devices there are; give one with --device NAME (or "
                                "--in and --out), or use --simulator for the built-in \"NovoX Simulator\"\n";
    const std::string noDevice = "Can't find the MIDI device. Confirm the MIDI device settings.\n";
    const std::string settings = dir.File("config/Local AppWizard-Generated Applications/novodesk.conf");
    const struct {
        std::vector<std::string> args;
        std::string settings; // the [MidiDevice] lines novodesk stored; none when empty
        std::string err;
    } cases[] = {
        {{"list", "--device", "Desk Port"}, "", noDevice + "novox: no MIDI device named \"Desk Port\" was found\n" + tryThis},
        {{"list", "--in", "Desk In", "--out", "NovoX Simulator"},
         "",
         noDevice + "novox: no MIDI input device named \"Desk In\" was found\n" + tryThis},
        {{"backup", dir.File("made.blk")},
         "MidiInDevice=USB MIDI\nMidiOutDevice=USB MIDI\n",
         noDevice + "novox: no MIDI device named \"USB MIDI\" was found (chosen in novodesk's MIDI Port Setup)\n" + tryThis},
        {{"list"}, "", noDevice + "novox: no MIDI device is chosen in novodesk's MIDI Port Setup\n" + tryThis},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir.File("config"));
        if (!c.settings.empty()) {
            fs::create_directories(fs::path(settings).parent_path());
            std::ofstream(settings) << "[MidiDevice]\n" << c.settings;
        }
        const ProcessResult r = RunProgram("novox", c.args, Env());
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    EXPECT_FALSE(fs::exists(dir.File("made.blk")));
}

TEST_F(NovoxDeviceMessages, ClearingAllSongsOrPatternsNeedsYesWithoutATerminal) {
    const std::string before = List();
    const struct {
        const char* option;
        std::string err;
    } cases[] = {
        {"--all-songs", "novox: clearing all songs erases every song on the NovoX: add --yes\n"},
        {"--all-patterns", "novox: clearing all patterns erases every pattern on the NovoX: add --yes\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Sim({"clear", c.option});
        EXPECT_EQ(r.status, 2) << c.option;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.option;
        EXPECT_NE(r.err.find("usage: novox clear"), std::string::npos) << c.option;
    }
    EXPECT_EQ(List(), before);
    // With --yes they go.
    ASSERT_EQ(Sim({"clear", "--all-songs", "--yes"}).status, 0);
    EXPECT_EQ(Sim({"clear", "--all-songs", "--yes"}).err, "No data to be cleared.\n");
}

TEST_F(NovoxDeviceMessages, ClearingAllSongsOrPatternsAsksFirstOnATerminal) {
    const struct {
        const char* option;
        const char* question;
        const char* answer;
        bool cleared;
    } cases[] = {
        {"--all-songs", "Clear all songs? [y]es, [n]o: ", "n\n", false},
        {"--all-songs", "Clear all songs? [y]es, [n]o: ", "\n", false},
        {"--all-patterns", "Clear all patterns? [y]es, [n]o: ", "n\n", false},
        {"--all-patterns", "Clear all patterns? [y]es, [n]o: ", "y\n", true},
        {"--all-songs", "Clear all songs? [y]es, [n]o: ", "y\n", true},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.option) + " answered " + (c.answer[0] == '\n' ? "nothing" : c.answer);
        const std::string before = List();
        RunningProgram novox("novox", {"clear", c.option, "--simulator"}, Env(), true);
        ASSERT_TRUE(novox.WaitForErr(c.question, 10000)) << what << ": " << novox.ErrSoFar();
        novox.Type(c.answer);
        const ProcessResult r = novox.Finish();
        if (c.cleared) {
            EXPECT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_NE(List(), before) << what;
            EXPECT_EQ(Sim({"clear", c.option, "--yes"}).err, "No data to be cleared.\n") << what;
        } else {
            EXPECT_EQ(r.status, 1) << what << ": " << r.err;
            EXPECT_NE(r.err.find("novox: nothing was cleared\n"), std::string::npos) << what << ": " << r.err;
            EXPECT_EQ(List(), before) << what;
        }
    }
}

} // namespace
