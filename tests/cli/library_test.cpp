// novox blk-info --json, diff and blk-to-smf --all, run as a program over
// the simulator's first memory saved as a backup (songs 01 WELCOME, 02
// EVENING, 03 WALTZ; patterns 01 BASIC 8, 02 SHUFFLE) and damaged copies
// of it.

#include "simulator/simulator.h"
#include "bulk_builder.h"
#include "output_text.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

using clitest::Has;
using clitest::kHeader;
using clitest::kRecord;
using clitest::Lines;

class LibraryCommands : public ::testing::Test {
protected:
    // Runs before each test, in a new folder, so a test may change or add files without affecting
    // the others. bytes_ keeps the backup in memory as the source for Changed.
    void SetUp() override {
        ASSERT_TRUE(simulator::SaveMemory(backup_, simulator::DefaultMemory()));
        bytes_ = ReadBytes(backup_);
    }
    // A copy of the backup with `change` made, as NAME in the folder.
    std::string Changed(const std::string& name, void (*change)(std::vector<uint8_t>&)) {
        // The change is made on a copy, so one test can derive several files from the same intact
        // bytes. `change` is a plain function pointer: a lambda passed here cannot capture
        // anything, which is why EveningRecord is static.
        std::vector<uint8_t> bytes = bytes_;
        change(bytes);
        WriteBytes(dir_.File(name), bytes);
        return dir_.File(name);
    }
    // Record (1-based) `index` of song 02: song 01's blocks come first.
    static size_t EveningRecord(size_t index) { return simulator::DefaultMemory().songs[0].size() + index; }

    TempDir dir_;
    // Built from dir_, which therefore has to be declared before it.
    std::string backup_ = dir_.File("backup.blk");
    std::vector<uint8_t> bytes_;
};

TEST_F(LibraryCommands, BlkInfoJsonGivesEachSongsTempoSignatureLengthTracksAndChecks) {
    // Song 02's fourth block gets a flipped data byte; song 04's list entry
    // a name with a quote and a byte outside ASCII, and no blocks.
    const std::string path = Changed("damaged.blk", [](std::vector<uint8_t>& b) {
        // Song 01 has 13 blocks, so this is record 17, at 1376 + 208 * 16 + 30 = 4734. The byte is
        // covered by the block's checksum, which is not adjusted.
        b[kHeader + kRecord * (EveningRecord(4) - 1) + 30] ^= 0x01;
        const uint8_t name[] = {'A', '"', 0xE9, 'Z'};
        // Song 04's entry begins at 16 * 3 = 48. Four of the eight name bytes are set; the size
        // bytes at 56 and 57 are not touched, so the song has a name but still a size of 0.
        std::copy(std::begin(name), std::end(name), b.begin() + 16 * 3);
    });
    const ProcessResult r = RunProgram("novox", {"blk-info", path, "--json"});
    // Damage in a song is part of the report and no failure of the command: the status stays 0 and
    // stderr stays empty.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GT(lines.size(), 90u);
    EXPECT_EQ(lines.front(), "{");
    EXPECT_EQ(lines.back(), "}");
    EXPECT_TRUE(Has(r.out, "\"badChecksums\": 1,"));
    struct Case {
        const char* what;
        std::string part;
    };
    const std::vector<Case> cases = {
        {"a whole song", "{\"number\": 1, \"name\": \"WELCOME\", \"size\": 13, \"blocks\": 13, \"state\": \"ok\", \"problems\": []"},
        {"its properties", "\"tempo\": 120.0, \"timeSignature\": \"4/4\", \"measures\": 8, \"lengthTicks\": 15300, "
                           "\"tracks\": [1, 2, 10]"},
        {"a damaged song, with its damage", "{\"number\": 2, \"name\": \"EVENING\", \"size\": 19, \"blocks\": 19, "
                                            "\"state\": \"damaged\", \"problems\": [\"bad checksum: record 17 (song 02)\"]"},
        {"the damaged song still described", "\"tempo\": 84.0, \"timeSignature\": \"4/4\", \"measures\": 16,"},
        {"a song in 3/4", "\"tempo\": 150.0, \"timeSignature\": \"3/4\", \"measures\": 12,"},
        {"a name escaped, a song without blocks has no properties",
         "{\"number\": 4, \"name\": \"A\\\"\\u00E9Z\", \"size\": 0, \"blocks\": 0, \"state\": \"empty\", \"problems\": [], "
         "\"tempo\": null,"},
        {"a pattern", "{\"number\": 2, \"name\": \"SHUFFLE\", \"size\": 5, \"blocks\": 5, \"state\": \"ok\", \"problems\": []}"},
    };
    for (const Case& c : cases) EXPECT_TRUE(Has(r.out, c.part)) << c.what << "\n" << c.part << "\n" << r.out;
}

TEST_F(LibraryCommands, BlkInfoJsonOfAFileThatIsNoBulkFileSaysWhyWithStatus2) {
    // The file is exactly as long as the two list areas, 1376 bytes, so it is not too short for a
    // header; what it lacks is a first record.
    WriteBytes(dir_.File("header.blk"), std::vector<uint8_t>(kHeader, 0));
    const ProcessResult r = RunProgram("novox", {"blk-info", "--json", dir_.File("header.blk")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Has(r.err, "An error found in the bulk file. (it holds no record after its header)")) << r.err;
}

TEST_F(LibraryCommands, DiffNamesWhatDiffersAndExitsByWhetherAnythingDoes) {
    // Offset 16 * 2 + 4 = 36 is the fifth letter of song 03's name. The blocks are untouched, so a
    // single line about the name is expected and none about blocks.
    const std::string renamed = Changed("renamed.blk", [](std::vector<uint8_t>& b) { b[16 * 2 + 4] = 'E'; }); // WALTE
    const std::string cut = Changed("cut.blk", [](std::vector<uint8_t>& b) {
        // Leaves 1376 + 208 * 13 = 4080 bytes. Names and sizes in the lists remain equal in both
        // files, so the difference has to be found by comparing the blocks themselves.
        b.resize(kHeader + kRecord * simulator::DefaultMemory().songs[0].size()); // song 01 only
    });
    WriteBytes(dir_.File("not.blk"), std::vector<uint8_t>(kHeader, 0));
    struct Case {
        const char* what;
        std::string a, b;
        int status;
        std::vector<std::string> lines;
    };
    // Status 0 means no difference and 1 a difference. The checks after the loop expect 2 for a
    // file that cannot be used and for a missing argument, so a script can tell "differs" from
    // "could not compare".
    const std::vector<Case> cases = {
        {"a file against itself", backup_, backup_, 0, {}},
        {"a renamed song", backup_, renamed, 1, {"song 03 WALTZ: name WALTZ / WALTE"}},
        // The cut file's lists still name every item; their blocks are gone.
        {"items whose blocks are gone", backup_, cut, 1,
         {"song 02 EVENING: blocks differ", "song 03 WALTZ: blocks differ", "pattern 01 BASIC 8: blocks differ",
          "pattern 02 SHUFFLE: blocks differ"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = RunProgram("novox", {"diff", c.a, c.b});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(Lines(r.out), c.lines);
    }
    const ProcessResult unusable = RunProgram("novox", {"diff", backup_, dir_.File("not.blk")});
    EXPECT_EQ(unusable.status, 2);
    EXPECT_EQ(unusable.out, "");
    EXPECT_TRUE(Has(unusable.err, "An error found in the bulk file.")) << unusable.err;
    EXPECT_EQ(RunProgram("novox", {"diff", backup_}).status, 2);
}

TEST_F(LibraryCommands, BlkToSmfAllWritesEverySongAsTheOneSongConversionDoes) {
    for (const bool voiceHeader : {true, false}) {
        SCOPED_TRACE(voiceHeader ? "with the voice data header" : "without it");
        // Each variant gets its own folder, or the count of three files at the end would not show
        // what this run left there.
        const std::string out = dir_.File(voiceHeader ? "with" : "without");
        std::vector<std::string> args = {"blk-to-smf", backup_, "--all", "-o", out};
        if (!voiceHeader) args.push_back("--no-voice-header");
        const ProcessResult r = RunProgram("novox", args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Lines(r.out), (std::vector<std::string>{out + "/01-WELCOME.mid", out + "/02-EVENING.mid",
                                                          out + "/03-WALTZ.mid"}));
        for (int song = 1; song <= 3; ++song) {
            // one.mid is written again for every song and both variants, so the conversion also
            // has to replace a file that exists.
            std::vector<std::string> one = {"blk-to-smf", backup_, "--song", std::to_string(song), "-o",
                                            dir_.File("one.mid")};
            if (!voiceHeader) one.push_back("--no-voice-header");
            // Fatal on purpose: if this conversion failed, one.mid would still hold the song
            // before it, and the comparison below would be made with the wrong file.
            ASSERT_EQ(RunProgram("novox", one).status, 0);
            EXPECT_EQ(ReadBytes(Lines(r.out)[static_cast<size_t>(song - 1)]), ReadBytes(dir_.File("one.mid")));
        }
        // Nothing but the files: no temporary file is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 3);
    }
}

TEST_F(LibraryCommands, BlkToSmfAllLeavesOutADamagedSongUnlessForcedAndSaysSo) {
    const std::string damaged = Changed("damaged.blk", [](std::vector<uint8_t>& b) {
        // Record 13 + 2 = 15, byte 50, again a data byte under the checksum. A different block
        // than in the other tests, so the record number in the message has to follow the damage.
        b[kHeader + kRecord * (EveningRecord(2) - 1) + 50] ^= 0x01;
    });
    const std::string out = dir_.File("out");
    const ProcessResult r = RunProgram("novox", {"blk-to-smf", damaged, "--all", "-o", out});
    // A run that leaves out a song ends with 1, although the other two were written and are listed
    // on stdout.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{out + "/01-WELCOME.mid", out + "/03-WALTZ.mid"}));
    EXPECT_TRUE(Has(r.err, "bad checksum: record 15 (song 02)")) << r.err;
    EXPECT_TRUE(Has(r.err, "song 02 is not whole and was not written")) << r.err;
    EXPECT_TRUE(Has(r.err, "2 of 3 song(s) written, 1 not")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out + "/02-EVENING.mid"));

    // Goes to the same folder, where songs 01 and 03 already exist; all three names must be
    // printed again. With --force the status is 0 in spite of the bad checksum.
    const ProcessResult forced = RunProgram("novox", {"blk-to-smf", damaged, "--all", "-o", out, "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Lines(forced.out).size(), 3u);
    EXPECT_TRUE(std::filesystem::exists(out + "/02-EVENING.mid"));
}

TEST_F(LibraryCommands, BlkToSmfAllRefusesWhatItCannotDo) {
    WriteBytes(dir_.File("not.blk"), std::vector<uint8_t>(kHeader, 0));
    // Only patterns: a header and the pattern blocks of the backup.
    const std::string patterns = Changed("patterns.blk", [](std::vector<uint8_t>& b) {
        size_t songBlocks = 0;
        for (const auto& s : simulator::DefaultMemory().songs) songBlocks += s.size();
        // Clears 320 bytes, 20 list entries of 16 bytes, so no song is named or given a size. The
        // pattern list from 336 on is not touched.
        std::fill(b.begin(), b.begin() + 320, 0);
        // Song blocks come before pattern blocks in the backup, so cutting out the first
        // songBlocks records moves the pattern blocks up to directly behind the header.
        b.erase(b.begin() + kHeader, b.begin() + static_cast<std::ptrdiff_t>(kHeader + kRecord * songBlocks));
    });
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // The first three are refused as unusable arguments or input, with status 2; the last two fail
    // while the command is at work, with 1. Apart from the first, each case has an output folder,
    // so its message cannot come from a missing -o.
    const std::vector<Case> cases = {
        {"no folder", {"blk-to-smf", backup_, "--all"}, 2, "no output folder (-o DIR)"},
        {"--all with --song", {"blk-to-smf", backup_, "--all", "--song", "2", "-o", dir_.File("x")}, 2,
         "--all and --song exclude each other"},
        {"not a bulk file", {"blk-to-smf", dir_.File("not.blk"), "--all", "-o", dir_.File("x")}, 2,
         "An error found in the bulk file."},
        {"a folder whose parent is missing", {"blk-to-smf", backup_, "--all", "-o", dir_.File("no/such")}, 1,
         "the folder could not be made"},
        {"a file without songs", {"blk-to-smf", patterns, "--all", "-o", dir_.File("y")}, 1, "holds no song"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = RunProgram("novox", c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    }
}

// novox blk-to-smf --all with its standard output on a pipe that the test
// has filled to the brim: the line after the first file blocks the program,
// which has written that file and not begun the next one. A signal sent then
// comes in the middle of the run, at a point known to the test.
struct StalledExport {
    // Stays -1 when the pipe cannot be made. No program ends with that value, so the test's check
    // of the status fails then.
    int status = -1;
    std::string out; // what the program printed, the filler taken off
    std::string err;
};

// Returns once the program has ended, with its status and both outputs. The order matters: fill
// the pipe, start the program, wait for the first file, send the signal, and only then empty the
// pipe.
StalledExport ExportStalledAfterFirstFile(const std::string& input, const std::string& folder, int sig) {
    StalledExport result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return result;
    // The filler: as much as the pipe takes.
    ::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
    const std::string chunk(4096, '#');
    size_t filler = 0;
    // A non-blocking write of 4096 bytes goes into a Linux pipe whole or not at all, so this loop
    // may end with a little room left. The next one fills it byte by byte; otherwise a short line
    // of the program could still fit and would not block.
    for (;;) {
        const ssize_t n = ::write(pipeFds[1], chunk.data(), chunk.size());
        if (n <= 0) break;
        filler += static_cast<size_t>(n);
    }
    for (;;) {
        const ssize_t n = ::write(pipeFds[1], chunk.data(), 1);
        if (n <= 0) break;
        filler += 1;
    }
    ::fcntl(pipeFds[1], F_SETFL, 0);
    // stderr goes to a file and not to a second pipe: nobody has to empty it while the program
    // runs, and it is read after the program has ended.
    TempDir errDir;
    const std::string errPath = errDir.File("stderr");
    const std::string novox = BuildDir() + "/novox";
    // The pipe was set back to blocking before this, since the child shares the flag with the
    // parent: left non-blocking, the program's write would fail at once instead of waiting. If
    // exec fails, the child ends with 127 through _exit and does not run on as a second copy of
    // the test.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, STDERR_FILENO);
        ::close(pipeFds[0]);
        ::execl(novox.c_str(), "novox", "blk-to-smf", input.c_str(), "--all", "-o", folder.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The first file in place: the program is at (or on its way to) its
    // blocked line.
    const std::string first = folder + "/01-WELCOME.mid";
    // Waits at most 1000 * 10 ms = 10 seconds. If the file never appears, the signal is sent all
    // the same and the checks in the test report what came of it.
    for (int i = 0; i < 1000 && !std::filesystem::exists(first); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, sig);
    std::string all;
    char buffer[4096];
    // Reading begins after the signal, because every byte taken out makes room for the blocked
    // line. The loop ends when no write end is open any more, which is why the parent closed its
    // own. Waiting for the child before reading could hang, as it may still be stuck on the full
    // pipe.
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        all.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program killed by the signal itself gives 128 plus its number, as in a shell: 130 for
    // SIGINT, 143 for SIGTERM. This keeps it apart from one that caught the signal and ended with
    // 1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The filler went into the pipe first, so it comes out first and can be cut off by its length.
    result.out = all.size() >= filler ? all.substr(filler) : all;
    const std::vector<uint8_t> err = ReadBytes(errPath);
    result.err.assign(err.begin(), err.end());
    return result;
}

TEST_F(LibraryCommands, BlkToSmfAllStoppedBySignalLeavesTheWholeFilesWrittenAndSaysWhich) {
    const std::string whole = dir_.File("whole");
    // An undisturbed run supplies the file that the interrupted ones are compared with.
    ASSERT_EQ(RunProgram("novox", {"blk-to-smf", backup_, "--all", "-o", whole}).status, 0);
    const struct {
        int sig;
        const char* name;
    } cases[] = {{SIGINT, "Interrupt"}, {SIGTERM, "Terminated"}, {SIGHUP, "Hangup"}};
    // The name serves three times: in the trace, in the folder of this run and in the message
    // expected on stderr. A folder for each signal keeps files of an earlier run from passing for
    // those of this one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir_.File(std::string("out-") + c.name);
        const StalledExport r = ExportStalledAfterFirstFile(backup_, out, c.sig);
        // A failure, as every command ends that a signal cancelled.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(Lines(r.out), std::vector<std::string>{out + "/01-WELCOME.mid"});
        EXPECT_EQ(r.err, std::string("novox: cancelled (") + c.name +
                             ") after 1 file(s); the songs from 02 on were not written\n");
        // Only the file it named, whole: no temporary file, no part of the next.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out)) names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"01-WELCOME.mid"});
        // Equal bytes show that the signal did not cut the file short; its being there would not
        // prove that.
        EXPECT_EQ(ReadBytes(out + "/01-WELCOME.mid"), ReadBytes(whole + "/01-WELCOME.mid"));
    }
}

} // namespace
