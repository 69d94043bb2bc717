// novox --log FILE end to end against the built-in simulator: what a backup
// writes to its transfer log, what a failed command writes, and that a
// command killed in the middle of its dump leaves every line it had written.

#include "support/run_process.h"
#include "support/running_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using testsupport::ProcessResult;
using testsupport::RunningProgram;
using testsupport::RunProgram;
using testsupport::TempDir;

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Hex(const uint8_t* bytes, size_t length) {
    std::string text;
    char two[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
        text += two;
    }
    return text;
}

// The line's event: the word after the time.
std::string EventOf(const std::string& line) {
    std::istringstream in(line);
    std::string time, event;
    in >> time >> event;
    return event;
}

size_t CountEvents(const std::vector<std::string>& lines, const std::string& event, const std::string& containing = "") {
    size_t n = 0;
    for (const auto& l : lines)
        if (EventOf(l) == event && l.find(containing) != std::string::npos) ++n;
    return n;
}

bool HasLineEndingWith(const std::vector<std::string>& lines, const std::string& tail) {
    for (const auto& l : lines)
        if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
}

class NovoxLog : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(testsupport::BuildDir() + "/libportlynx.so"))
            GTEST_SKIP() << "libportlynx.so is not part of this build";
    }
    std::vector<std::string> Env(int scale = 10) const {
        return {"NOVOX_TIME_SCALE=" + std::to_string(scale), "NOVOX_SIM_STATE=" + dir.File("state.blk"),
                "XDG_CONFIG_HOME=" + dir.File("config"), "XDG_STATE_HOME=" + dir.File("state")};
    }
    ProcessResult Novox(const std::vector<std::string>& args) { return RunProgram("novox", args, Env()); }
    TempDir dir;
};

TEST_F(NovoxLog, ABackupLogsTheHandshakeEveryByteOfTheDumpAndItsOutcome) {
    const std::string log = dir.File("backup.log");
    const auto run = Novox({"--log", log, "backup", dir.File("a.blk"), "--simulator"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(log);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "# novodesk transfer log 1");
    EXPECT_EQ(lines[1], "# command: novox --log " + log + " backup " + dir.File("a.blk") + " --simulator");
    EXPECT_EQ(lines[2].rfind("# started: ", 0), 0u);

    // The handshake: the identity request out, this sequencer's reply in.
    EXPECT_EQ(EventOf(lines[3]), "begin");
    EXPECT_TRUE(HasLineEndingWith(lines, "begin handshake"));
    EXPECT_TRUE(HasLineEndingWith(lines, "out \"NovoX Simulator\" 6 F0 7E 7F 06 01 F7"));
    EXPECT_EQ(CountEvents(lines, "in", "15 F0 7E 7F 06 02 43 00 41"), 1u);
    EXPECT_TRUE(HasLineEndingWith(lines, "end handshake ok"));
    EXPECT_TRUE(HasLineEndingWith(lines, "end song-list ok"));
    EXPECT_TRUE(HasLineEndingWith(lines, "end pattern-list ok"));
    EXPECT_GT(CountEvents(lines, "pause"), 3u);

    // Every record of the backup is in the log as an "in" line, byte for
    // byte: the 1376-byte header holds the lists, the records follow.
    const std::vector<uint8_t> file = testsupport::ReadBytes(dir.File("a.blk"));
    ASSERT_GT(file.size(), 1376u);
    size_t records = 0;
    for (size_t at = 1376; at < file.size(); at += 208) {
        const size_t length = std::min<size_t>(208, file.size() - at);
        // A record is the message padded to 208 bytes: the message ends at its F7.
        size_t end = 0;
        while (end < length && file[at + end] != 0xF7) ++end;
        ASSERT_LT(end, length);
        const std::string bytes = Hex(&file[at], end + 1);
        EXPECT_EQ(CountEvents(lines, "in", " " + std::to_string(end + 1) + " " + bytes), 1u) << "record " << records;
        ++records;
    }
    EXPECT_GT(records, 10u);
    EXPECT_TRUE(HasLineEndingWith(lines, "end dump-all ok"));
    EXPECT_TRUE(HasLineEndingWith(lines, "end leave-bulk-mode ok"));
    EXPECT_NE(lines.back().find(" outcome success exit 0"), std::string::npos) << lines.back();

    // The times never go back, and no line is cut.
    uint64_t last = 0;
    for (size_t i = 3; i < lines.size(); ++i) {
        const uint64_t t = std::stoull(lines[i]);
        EXPECT_GE(t, last) << lines[i];
        last = t;
    }
}

TEST_F(NovoxLog, AFailedCommandLogsTheMessageShownAndItsExitStatus) {
    const std::string log = dir.File("f.log");
    // --log among the command's options works as well as before it.
    const auto run = Novox({"list", "--in", "No Such Port", "--out", "No Such Port", "--log", log});
    ASSERT_EQ(run.status, 1) << run.err;
    const auto lines = Lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(HasLineEndingWith(lines, "end handshake error"));
    EXPECT_TRUE(HasLineEndingWith(lines, "message \"Can't find the MIDI device. Confirm the MIDI device settings.\""));
    EXPECT_NE(lines.back().find("outcome failed exit 1"), std::string::npos);
    EXPECT_EQ(CountEvents(lines, "out"), 0u); // nothing was sent
}

struct LogUsage {
    const char* name;
    std::vector<std::string> args; // FILE stands for a path in the test's folder
    const char* err;
};

TEST_F(NovoxLog, AWrongUseOfLogIsAUsageErrorAndWritesNothing) {
    const std::string missing = dir.File("no/such/folder/x.log");
    const LogUsage cases[] = {
        {"a command that does not talk to the sequencer", {"--log", dir.File("v.log"), "verify", "x.blk"},
         "--log is for the commands that talk to the NovoX"},
        {"no value", {"list", "--simulator", "--log"}, "option --log needs a value"},
        {"a log that cannot be created", {"--log", missing, "list", "--simulator"},
         "the transfer log cannot be created: No such file or directory"},
    };
    for (const LogUsage& c : cases) {
        const auto run = Novox(c.args);
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("v.log")));
    // Nothing went to the simulator: its memory was never even made.
    EXPECT_FALSE(std::filesystem::exists(dir.File("state.blk")));
}

TEST_F(NovoxLog, AKilledBackupLeavesEveryLineItHadWritten) {
    // Fill the memory so that the dump runs long enough to be killed in the
    // middle: at real time, a block takes about 50 ms.
    const std::string log = dir.File("killed.log");
    RunningProgram backup("novox", {"--log", log, "backup", dir.File("k.blk"), "--simulator"}, Env(1));
    // Wait for the 20th block of the dump in the log.
    size_t blocks = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        blocks = CountEvents(Lines(log), "in", "F0 43 00 5F");
        if (blocks >= 20) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(blocks, 20u) << "the dump did not start";
    backup.Signal(SIGKILL);
    const ProcessResult result = backup.Finish();
    EXPECT_EQ(result.status, 128 + SIGKILL);

    // Every line seen before the kill is there, whole; the dump had not
    // ended and no outcome was written.
    std::ifstream in(log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const auto lines = Lines(log);
    EXPECT_GE(CountEvents(lines, "in", "F0 43 00 5F"), blocks);
    EXPECT_TRUE(HasLineEndingWith(lines, "end handshake ok"));
    EXPECT_EQ(CountEvents(lines, "end", "dump-all"), 0u);
    EXPECT_EQ(CountEvents(lines, "outcome"), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.File("k.blk")));
}

} // namespace
