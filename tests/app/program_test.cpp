#include "support/run_process.h"
#include "support/running_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

TEST(NovodeskProgram, WithoutThePortLibraryBesideItEndsAtOnceWithAFailureStatusAndWritesNoSettings) {
    testsupport::TempDir dir;
    const fs::path program = dir.path() / "bin" / "novodesk";
    fs::create_directories(program.parent_path());
    fs::copy_file(fs::path(testsupport::BuildDir()) / "novodesk", program);
    ASSERT_FALSE(fs::exists(program.parent_path() / "libportlynx.so"));
    const std::string config = dir.File("config");

    auto r = testsupport::RunProgram(program.string(), {}, {"XDG_CONFIG_HOME=" + config, "QT_QPA_PLATFORM=offscreen"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(config + "/Local AppWizard-Generated Applications/novodesk.conf"));
}

TEST(NovodeskProgram, ASignalEndsItThroughItsNormalExitWhichKeepsTheSettings) {
    // SIGINT, SIGTERM, SIGHUP (the terminal it was started from closed),
    // SIGQUIT: the program ends as after File > Exit - the sequencer out of
    // bulk mode, the settings written - with the status 128 + the signal.
    // Killed where it stood, it would write nothing.
    if (!fs::exists(fs::path(testsupport::BuildDir()) / "libportlynx.so"))
        GTEST_SKIP() << "libportlynx.so is not part of this build";
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        testsupport::TempDir dir;
        const std::string config = dir.File("config");
        testsupport::RunningProgram novodesk(
            testsupport::BuildDir() + "/novodesk", {},
            {"XDG_CONFIG_HOME=" + config, "QT_QPA_PLATFORM=offscreen", "NOVOX_TIME_SCALE=10"});
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        novodesk.Signal(sig);
        const auto r = novodesk.Finish();
        EXPECT_EQ(r.status, 128 + sig) << strsignal(sig) << ": " << r.err;
        EXPECT_TRUE(fs::exists(config + "/Local AppWizard-Generated Applications/novodesk.conf")) << strsignal(sig);
    }
}
