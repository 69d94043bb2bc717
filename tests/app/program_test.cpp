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

// Without a window system Qt aborts with advice to reinstall; the program says
// instead that it needs a graphical session, points to novox and ends with a
// failure status. An empty variable counts as unset, as it does for Qt.
TEST(NovodeskProgram, WithoutADisplaySaysItNeedsAGraphicalSessionAndPointsToNovox) {
    testsupport::TempDir dir;
    auto r = testsupport::RunProgram(
        "novodesk", {},
        {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=" + dir.File("config")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("novodesk: no graphical session"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("novox --help"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Reinstalling"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.File("config")));
}
