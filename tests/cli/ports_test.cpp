/*
 * Runs the ports command as a child process and checks the printed list, the exit status and the
 * error text. The first test holds on a machine with other MIDI devices, the second needs one
 * without an ALSA sequencer, and the third covers a usage error.
 */
#include "support/run_process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

using testsupport::RunProgram;

namespace {

// No JACK server of that name runs, so only the ALSA sequencer (when the
// machine has one) and the simulator can contribute devices.
const std::vector<std::string> kNoJack = {"JACK_DEFAULT_SERVER=novo-test-no-server-" + std::to_string(::getpid())};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // An empty line is kept as an empty string, so a stray one in the output fails the prefix
    // checks below.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace

TEST(NovoxPorts, ListsTheSimulatorLastInEachDirectionAndPrintsNothingElse) {
    auto r = RunProgram("novox", {"ports"}, kNoJack);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, ""); // a missing MIDI system is no error and says nothing
    std::vector<std::string> in, out;
    for (const auto& line : Lines(r.out)) {
        if (line.rfind("in ", 0) == 0) in.push_back(line);
        else if (line.rfind("out ", 0) == 0) out.push_back(line);
        else ADD_FAILURE() << "unexpected line: " << line;
    }
    // These must stop the test: back() on an empty vector is undefined.
    ASSERT_FALSE(in.empty());
    ASSERT_FALSE(out.empty());
    // Numbers start at 0 in each direction: with three inputs the last line must be "in 2 NovoX
    // Simulator".
    EXPECT_EQ(in.back(), "in " + std::to_string(in.size() - 1) + " NovoX Simulator");
    EXPECT_EQ(out.back(), "out " + std::to_string(out.size() - 1) + " NovoX Simulator");
}

TEST(NovoxPorts, WithoutAnAlsaSequencerOrJackServerListsExactlyTheSimulator) {
    if (::access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
    auto r = RunProgram("novox", {"ports"}, kNoJack);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "in 0 NovoX Simulator\nout 0 NovoX Simulator\n");
}

TEST(NovoxPorts, TakesNoArguments) {
    auto r = RunProgram("novox", {"ports", "extra"}, kNoJack);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unexpected argument 'extra'"), std::string::npos);
}
