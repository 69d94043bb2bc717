// novox detect as a program where nothing can answer: no JACK server and
// (on these machines) no ALSA sequencer; the built-in simulator is listed
// but is no device somebody connected, so it is not searched. Finding the
// device is tested on JACK (tests/simulator/novox_sim_test.cpp) and against
// virtual devices (tests/devicelink/detect_test.cpp).

#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using testsupport::RunProgram;

namespace {

const std::string kNoJack = "JACK_DEFAULT_SERVER=novo-test-no-server-" + std::to_string(::getpid());

TEST(NovoxDetect, WhenNothingAnswersItSaysSoExitsOneAndStoresNothing) {
    if (::access("/dev/snd/seq", R_OK | W_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
    testsupport::TempDir dir;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"detect"}, {"detect", "--save"}}) {
        auto r = RunProgram("novox", args, {kNoJack, "XDG_CONFIG_HOME=" + dir.path().string()});
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "novox: No NovoX found: there is no MIDI IN device to listen to.\n");
        EXPECT_FALSE(std::filesystem::exists(dir.File("Local AppWizard-Generated Applications")));
    }
}

TEST(NovoxDetect, AnUnknownArgumentIsAUsageError) {
    auto r = RunProgram("novox", {"detect", "--in", "UM-ONE"}, {kNoJack});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "novox: unexpected argument '--in'\nusage: novox detect [--save]\n");
}

} // namespace
