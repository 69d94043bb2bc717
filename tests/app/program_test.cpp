#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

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
