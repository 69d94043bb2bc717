// The transfer log: its line format (a table of events and the lines they
// make), the lines a session writes for a real exchange on the scripted
// sequencer, and the folder of logs novodesk keeps.

#include "devicelink/protocol.h"
#include "devicelink/transfer_log.h"
#include "link_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

using devicelink::kIdentityRequest;

namespace {

using devicelink::TransferLog;
using linktest::Bytes;
using testsupport::TempDir;

// The lines come without their line ends. A file that cannot be opened gives an empty list, the
// same as an empty file.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The event lines only (the header's lines start with '#').
std::vector<std::string> EventLines(const std::string& path) {
    // An empty line is kept as an event line, so a stray blank line in a log fails the comparison
    // instead of going unnoticed.
    std::vector<std::string> lines;
    for (const std::string& line : Lines(path))
        if (line.empty() || line[0] != '#') lines.push_back(line);
    return lines;
}

// A case's name as the name of its test: letters and digits kept, the rest '_'.
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    // GoogleTest accepts only letters, digits and underscores here, and wants each name once per
    // suite. "exit 0" becomes "exit_0", so two case names that differ in punctuation alone would
    // clash.
    std::string name = info.param.name;
    // The cast matters for bytes above 0x7F: where char is signed they are negative, and isalnum
    // is undefined for such values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// One call on the log and the one line it must produce. The function gets a log that has already
// been started, so it holds nothing but the event itself.
struct LineCase {
    const char* name;
    std::function<void(TransferLog&)> write; // the log starts at 1000
    const char* line;
};

// GoogleTest finds this by the type of its argument and prints the case's name in a failure, where
// it would otherwise dump the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class TransferLogLine : public testing::TestWithParam<LineCase> {};

// The file is read while the log is still open, so an event must have reached the file by the time
// its call returns. Comparing the whole list also proves that one call makes exactly one line.
TEST_P(TransferLogLine, IsWrittenAsDocumented) {
    TempDir dir;
    TransferLog log(dir.File("t.log"));
    ASSERT_TRUE(log.Opened()) << log.Error();
    log.Start(1000, "novox backup a.blk", 0);
    GetParam().write(log);
    EXPECT_EQ(EventLines(dir.File("t.log")), std::vector<std::string>{GetParam().line});
}

// The identity request and the sequencer's identity reply.
const Bytes kIdentityRequest = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
const Bytes kIdentityReply = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x04, 0x34, 0x01, 0x00, 0x00, 0x00, 0xF7};

// The expected times are the event's time less the 1000 of the start: 1016 gives 16, padded with
// five spaces to seven places. The value 123457000 gives 123456000, whose nine digits push the
// rest of the line to the right instead of being cut.
INSTANTIATE_TEST_SUITE_P(
    Events, TransferLogLine,
    testing::Values(
        // time (7 wide) | direction | port | length | every byte
        LineCase{"a sent message",
                 [](TransferLog& l) {
                     // No SendEnd is passed, and the direction is then written as plain "out". The
                     // cases with Busy and Failed get a suffix to that word.
                     l.Message(1016, TransferLog::Direction::Out, "NovoX Simulator", kIdentityRequest.data(),
                               kIdentityRequest.size());
                 },
                 "     16 out \"NovoX Simulator\" 6 F0 7E 7F 06 01 F7"},
        LineCase{"a received message",
                 [](TransferLog& l) {
                     l.Message(1021, TransferLog::Direction::In, "UM-ONE", kIdentityReply.data(),
                               kIdentityReply.size());
                 },
                 "     21 in \"UM-ONE\" 15 F0 7E 7F 06 02 43 00 41 04 34 01 00 00 00 F7"},
        // A send the port refused for want of a free slot (tried again), and
        // one the port failed: the bytes that were not sent, all of them.
        LineCase{"a send without a free slot",
                 [](TransferLog& l) {
                     // The length field follows the count passed in, so 3 of the 6 bytes of the
                     // request are listed.
                     l.Message(1200, TransferLog::Direction::Out, "UM-ONE", kIdentityRequest.data(), 3,
                               TransferLog::SendEnd::Busy);
                 },
                 "    200 out-busy \"UM-ONE\" 3 F0 7E 7F"},
        LineCase{"a send the port failed",
                 [](TransferLog& l) {
                     l.Message(1200, TransferLog::Direction::Out, "UM-ONE", kIdentityRequest.data(), 2,
                               TransferLog::SendEnd::Failed);
                 },
                 "    200 out-failed \"UM-ONE\" 2 F0 7E"},
        LineCase{"an empty message has no bytes field",
                 [](TransferLog& l) { l.Message(1000, TransferLog::Direction::In, "UM-ONE", nullptr, 0); },
                 "      0 in \"UM-ONE\" 0"},
        // Port names: a quote and a backslash escaped, bytes outside
        // printable ASCII as \xNN (a UTF-8 name, a tab).
        LineCase{"a port name with a quote, a backslash, UTF-8 and a tab",
                 [](TransferLog& l) {
                     const uint8_t b = 0xF8;
                     // An escape has exactly two hex digits. The tab followed by the character 1
                     // therefore comes out as \x091, to be read as \x09 and then 1.
                     l.Message(1001, TransferLog::Direction::In, "Say \"hi\"\\ \xC3\xA9\t1", &b, 1);
                 },
                 "      1 in \"Say \\\"hi\\\"\\\\ \\xC3\\xA9\\x091\" 1 F8"},
        LineCase{"a step begins", [](TransferLog& l) { l.Begin(1000, "handshake"); }, "      0 begin handshake"},
        LineCase{"a step ends", [](TransferLog& l) { l.End(1142, "handshake", "ok"); }, "    142 end handshake ok"},
        LineCase{"a pause", [](TransferLog& l) { l.Pause(1021, 100); }, "     21 pause 100"},
        LineCase{"a cancel", [](TransferLog& l) { l.Cancel(2000); }, "   1000 cancel"},
        LineCase{"a message shown, its line break escaped",
                 [](TransferLog& l) { l.Shown(1500, "Can't find the MIDI device.\nTry again."); },
                 "    500 message \"Can't find the MIDI device.\\x0ATry again.\""},
        // Times before the start count as 0; past 7 digits the field grows.
        LineCase{"a time before the start", [](TransferLog& l) { l.Pause(990, 16); }, "      0 pause 16"},
        LineCase{"a time past seven digits", [](TransferLog& l) { l.Pause(123457000, 16); },
                 "123456000 pause 16"}),
    CaseName<LineCase>);

// The steps that ended, an optional cancel and an optional exit status, with the outcome line they
// must add up to.
struct OutcomeCase {
    const char* name;
    std::vector<const char*> ends; // statuses of the steps
    bool cancel;
    // Empty means that no exit status is given at all, which is not the same as 0: the first
    // writes "outcome success", the second "outcome success exit 0".
    std::optional<int> exit;
    const char* line;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class TransferLogOutcome : public testing::TestWithParam<OutcomeCase> {};

// The events go in as a session would report them: the ends of the steps, then the cancel, then
// the outcome.
TEST_P(TransferLogOutcome, FollowsTheStepsAndTheExitStatus) {
    const auto& c = GetParam();
    TempDir dir;
    TransferLog log(dir.File("t.log"));
    log.Start(0, "x", 0);
    for (const char* status : c.ends) log.End(1, "step", status);
    if (c.cancel) log.Cancel(2);
    if (c.exit) {
        log.Outcome(3, *c.exit);
    } else {
        log.Outcome(3);
    }
    // The ends and the cancel write lines of their own, so the last line is the one to compare.
    EXPECT_EQ(EventLines(dir.File("t.log")).back(), c.line);
}

// The cases fix which fact wins. A later "ok" does not wipe out an earlier "error" or "cancelled".
// A nonzero exit status turns good steps into "failed", but after a cancel the word stays
// "cancelled", even with exit 1.
INSTANTIATE_TEST_SUITE_P(
    Ends, TransferLogOutcome,
    testing::Values(OutcomeCase{"every step ok", {"ok", "ok"}, false, {}, "      3 outcome success"},
                    OutcomeCase{"a step failed", {"ok", "error", "ok"}, false, {}, "      3 outcome failed"},
                    OutcomeCase{"a step cancelled", {"ok", "cancelled", "ok"}, false, {}, "      3 outcome cancelled"},
                    OutcomeCase{"a cancel came", {"ok"}, true, {}, "      3 outcome cancelled"},
                    // novox: the exit status decides the word.
                    OutcomeCase{"exit 0", {"ok"}, false, 0, "      3 outcome success exit 0"},
                    OutcomeCase{"exit 1 after ok steps (a refusal of the command's own)", {"ok"}, false, 1,
                                "      3 outcome failed exit 1"},
                    OutcomeCase{"exit 1 after a cancel", {"cancelled"}, true, 1, "      3 outcome cancelled exit 1"},
                    OutcomeCase{"exit 2", {}, false, 2, "      3 outcome failed exit 2"}),
    CaseName<OutcomeCase>);

// The first log lives in a block of its own and is closed before its file is read and opened a
// second time.
TEST(TransferLogFile, HasItsHeaderAndIsEmptiedWhenOpenedAgain) {
    TempDir dir;
    {
        TransferLog log(dir.File("t.log"));
        // Two separate times go in: 5 is the base for the event times, so the pause at 21 is
        // written as 16, and the last argument, in seconds since 1970, gives the "started" line in
        // UTC.
        log.Start(5, "novox list --simulator", 1797599100); // 2026-12-18 13:05:00 UTC
        log.Pause(21, 16);
    }
    EXPECT_EQ(Lines(dir.File("t.log")),
              (std::vector<std::string>{"# novodesk transfer log 1", "# command: novox list --simulator",
                                        "# started: 2026-12-18T13:05:00Z", "     16 pause 16"}));
    TransferLog again(dir.File("t.log"));
    again.Start(0, "novox list", 0);
    // The pause of the first log would still be counted here if opening the file again appended to
    // it.
    EXPECT_EQ(EventLines(dir.File("t.log")).size(), 0u);
}

// The log does not create the folder its file belongs in, so a path through a missing folder fails
// to open. Error() then carries the system's own text for the reason.
TEST(TransferLogFile, ThatCannotBeCreatedSaysWhy) {
    TempDir dir;
    TransferLog log(dir.File("missing/t.log"));
    EXPECT_FALSE(log.Opened());
    EXPECT_EQ(log.Error(), "No such file or directory");
    log.Pause(1, 1); // writes nothing, harms nothing
}

TEST(TransferLogFile, MessageBoxesShownWhileLoggedAreWrittenAndStillShown) {
    TempDir dir;
    platform::ScopedMessageRecorder box;
    // The clock stands still at 500 and the log starts at 400, which puts the message at 100.
    platform::ManualClock clock(500);
    TransferLog log(dir.File("t.log"));
    log.Start(400, "x", 0);
    {
        // While this object lives, a message goes to the log and on to the recorder that was
        // installed before it. When the block ends the log is out of the chain, so "after" reaches
        // the recorder alone. The title "!?" is not part of the log line.
        devicelink::LoggedMessages logged(log, clock);
        platform::ShowMessage(nullptr, "No data to be cleared.", "!?");
    }
    platform::ShowMessage(nullptr, "after");
    EXPECT_EQ(box.recorder.Texts(), (std::vector<std::string>{"No data to be cleared.", "after"}));
    EXPECT_EQ(EventLines(dir.File("t.log")), std::vector<std::string>{"    100 message \"No data to be cleared.\""});
}

// --- A session with a log attached, on the scripted sequencer.

class SessionLog : public linktest::ScriptedDeviceTest {
protected:
    TempDir dir;
};

// A pause is logged when it begins, with its full length, and the next line shows the time after
// it. The times add up as 0 + 16 = 16, + 5 = 21, + 100 = 121, + 16 = 137 and + 5 = 142.
TEST_F(SessionLog, TheHandshakeIsLoggedMessageByMessageWithItsPauses) {
    TransferLog log(dir.File("t.log"));
    // Starting the log at the clock's present time makes the event times count from 0, whatever
    // the scripted clock shows.
    log.Start(clock.NowMs(), "test", 0);
    session.SetTransferLog(&log);
    // Without device names (the stand-in library has none), the ports are
    // logged by number.
    ASSERT_TRUE(Tell(session, nullptr, session.EnterBulkMode()));
    // As EnterBulkModeChecksTheIdentitySwitchesAndConfirmsWithTheStatedPauses
    // times them: 16 ms, identity request, the reply 5 ms later, bulk mode
    // on, 100 ms, the acknowledgement, 16 ms, the query and its answer.
    EXPECT_EQ(EventLines(dir.File("t.log")),
              (std::vector<std::string>{
                  "      0 begin handshake",
                  "      0 pause 16",
                  "     16 out \"#1\" 6 F0 7E 7F 06 01 F7",
                  "     21 in \"#0\" 15 F0 7E 7F 06 02 43 00 41 04 34 01 00 00 00 F7",
                  "     21 out \"#1\" 9 F0 43 10 5F 10 00 00 01 F7",
                  "     21 pause 100",
                  "    121 in \"#0\" 9 F0 43 10 5F 10 00 00 01 F7",
                  "    121 pause 16",
                  "    137 out \"#1\" 8 F0 43 30 5F 10 00 00 F7",
                  "    142 in \"#0\" 9 F0 43 10 5F 10 00 00 01 F7",
                  "    142 end handshake ok",
              }));
}

// The log and the reader see the same message separately: the log must have all 300 bytes even
// though the reader's buffer takes 4.
TEST_F(SessionLog, AReceivedMessageIsLoggedWholeWhereTheReaderKeepsOnlyItsStart) {
    TransferLog log(dir.File("t.log"));
    log.Start(clock.NowMs(), "test", 0);
    session.SetTransferLog(&log);
    // With a name set, the log writes it in place of the "#0" seen in the handshake test.
    session.inDeviceName = "Port In";
    // Filler bytes between the start and end bytes of a system exclusive message make a valid one
    // of 300 bytes.
    Bytes message(300, 0x11);
    message.front() = 0xF0;
    message.back() = 0xF7;
    session.Receive(message.data(), static_cast<int32_t>(message.size()));
    uint8_t start[4] = {};
    EXPECT_EQ(session.ReadMessage(start, sizeof start), 4);
    EXPECT_EQ(start[3], 0x11);
    // The 296 bytes that did not fit must not turn up as a second message.
    EXPECT_EQ(session.ReadMessage(start, sizeof start), 0); // removed whole
    const auto lines = EventLines(dir.File("t.log"));
    // An ASSERT, since the next line reads the first element of the list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "      0 in \"Port In\" 300 " + devicelink::HexBytes(message.data(), message.size()));
}

TEST_F(SessionLog, AFailedListRequestEndsItsStepWithAnErrorAndTheClearsCarryTheirNumbers) {
    TransferLog log(dir.File("t.log"));
    log.Start(clock.NowMs(), "test", 0);
    session.SetTransferLog(&log);
    ASSERT_TRUE(Tell(session, nullptr, session.EnterBulkMode()));
    // Switched off after the handshake, so that the list request is the step that fails.
    device.answerLists = false;
    EXPECT_FALSE(Tell(session, nullptr, session.RequestSongList()));
    // The session counts patterns from 0 and the log from 1, so 63 here is "clear-pattern 64" in
    // the file.
    EXPECT_TRUE(session.ClearPattern(63));
    const auto lines = EventLines(dir.File("t.log"));
    // Matches the end of a line and so leaves the time in front of it open. The size is compared
    // first because the subtraction would wrap around on a shorter line.
    auto has = [&](const std::string& tail) {
        for (const auto& l : lines)
            if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("begin song-list"));
    EXPECT_TRUE(has("end song-list error"));
    EXPECT_TRUE(has("begin clear-pattern 64"));
    EXPECT_TRUE(has("end clear-pattern 64 ok"));
    // The clear after the failed list ended with ok, yet the error of the earlier step still
    // decides the word.
    EXPECT_EQ(log.OutcomeWord(), "failed");
}

// A session has no log until one is set, and its exchanges must work without one.
TEST_F(SessionLog, WithoutALogTheExchangesWriteNothingAndStillWork) {
    ASSERT_TRUE(Tell(session, nullptr, session.EnterBulkMode()));
    EXPECT_EQ(session.GetTransferLog(), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// --- The folder of logs novodesk keeps.

class EnvironmentVariable {
public:
    // Sets a variable for the lifetime of the object, or removes it when the value is null, so
    // that a test can also try the unset case.
    EnvironmentVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string, because the pointer from getenv need not stay
        // valid once setenv or unsetenv has changed the variable.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Puts back what was there before. A variable that was not set is removed again and not left
    // as an empty one, a difference that programs reading it may notice.
    ~EnvironmentVariable() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // The pointer is kept, not the text, so the name must outlive the object. A string literal
    // does.
    const char* name_;
    std::optional<std::string> old_;
};

// XDG_STATE_HOME counts when it holds an absolute path. Unset, empty or relative, it gives way to
// .local/state under HOME, and with neither variable set the result is an empty string.
TEST(TransferLogFolder, IsTheStateFolderOfXdgElseTheHomes) {
    struct Case {
        const char* state;
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"/s", "/h", "/s/novodesk/logs"},
        {"relative", "/h", "/h/.local/state/novodesk/logs"}, // a relative one is ignored
        {nullptr, "/h", "/h/.local/state/novodesk/logs"},
        {"", "/h", "/h/.local/state/novodesk/logs"},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Both objects live for one round of the loop, so each case starts from the real
        // environment and not from the values of the case before.
        EnvironmentVariable state("XDG_STATE_HOME", c.state);
        EnvironmentVariable home("HOME", c.home);
        EXPECT_EQ(devicelink::TransferLogFolder(), c.folder) << (c.state ? c.state : "(unset)");
    }
}

// The fields of a name have a fixed width and run from the year down to the milliseconds, 7 being
// written as 007. Sorting the names as text therefore sorts them by time.
TEST(TransferLogFolder, NamesSortByTimeAndOnlyTheNewestAreKept) {
    EXPECT_EQ(devicelink::TransferLogFileName(1797599100, 7, "save-novo-data"),
              "2026-12-18_13-05-00.007Z_save-novo-data.log");
    TempDir dir;
    // 25 logs named as they came, out of order on disk, and files that are no
    // log of ours.
    for (int i = 24; i >= 0; --i)
        std::ofstream(dir.File(devicelink::TransferLogFileName(1797599100 + i, 0, "list"))) << i;
    std::ofstream(dir.File("notes.txt")) << "mine";
    // Ends in .log but lacks the time in its name. The ending alone must not be enough for a file
    // to be listed or deleted.
    std::ofstream(dir.File("a.log")) << "mine";
    // With 25 logs and 20 to keep, the five oldest go, those numbered 0 to 4. The list then runs
    // from 5 to 24, oldest first.
    devicelink::PruneTransferLogs(dir.path().string(), 20);
    const auto kept = devicelink::KeptTransferLogs(dir.path().string());
    // An ASSERT, because front() and back() below are undefined on an empty list.
    ASSERT_EQ(kept.size(), 20u);
    EXPECT_EQ(kept.front(), devicelink::TransferLogFileName(1797599100 + 5, 0, "list"));
    EXPECT_EQ(kept.back(), devicelink::TransferLogFileName(1797599100 + 24, 0, "list"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("notes.txt")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("a.log")));
}

TEST(TransferLogFolder, ANewLogMakesItsFoldersAndNeverTakesAnExistingName) {
    TempDir dir;
    // None of the three levels exists yet, so the first call for a path has to create them all.
    const std::string folder = dir.File("state/novodesk/logs");
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        // The file is created right after its path is handed out, so the next call finds that name
        // taken and must choose another, even within the same millisecond.
        paths.push_back(devicelink::NewTransferLogPath(folder, "send-smf"));
        ASSERT_FALSE(paths.back().empty());
        std::ofstream(paths.back()) << i;
    }
    // Five commands within a few milliseconds: five names, in their order.
    const auto kept = devicelink::KeptTransferLogs(folder);
    ASSERT_EQ(kept.size(), 5u);
    // The kept list is sorted by name and the paths are in the order they were made, so a name
    // chosen to avoid a clash must still sort after the earlier ones.
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(folder + "/" + kept[i], paths[i]);
    // No folder gives no path. This fits TransferLogFolder, which returns an empty string when it
    // finds no place for the logs.
    EXPECT_EQ(devicelink::NewTransferLogPath("", "x"), "");
}

} // namespace
