#include "platform/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace platform;

namespace {
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("novo-file-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    static inline int counter = 0;
};

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
} // namespace

TEST(File, WritesSeeksAndReadsRawBytes) {
    TempDir dir;
    std::string path = (dir.path / "a.bin").string();
    File f;
    ASSERT_TRUE(f.Open(path, File::Mode::Create));
    const uint8_t bytes[] = {0xF0, 0x00, 0xF7, 0xFF};
    ASSERT_TRUE(f.Write(bytes, sizeof bytes));
    EXPECT_EQ(f.Size(), 4);
    ASSERT_TRUE(f.Seek(2));
    uint8_t back[4] = {};
    EXPECT_EQ(f.Read(back, 4), 2u);
    EXPECT_EQ(back[0], 0xF7);
    EXPECT_EQ(back[1], 0xFF);
    EXPECT_FALSE(f.ReadExact(back, 1));
}

TEST(File, OpeningAMissingFileOrAFolderForReadingFails) {
    TempDir dir;
    File f;
    EXPECT_FALSE(f.Open((dir.path / "missing").string(), File::Mode::Read));
    EXPECT_FALSE(f.Open(dir.path.string(), File::Mode::Read));
}

TEST(ReplaceFile, CommitReplacesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    fs::path target = dir.path / "out.blk";
    std::ofstream(target) << "old";
    ReplaceFile r(target.string());
    ASSERT_TRUE(r.Open());
    ASSERT_TRUE(r.Write("new!", 4));
    EXPECT_EQ(Slurp(target), "old");
    ASSERT_TRUE(r.Commit());
    EXPECT_EQ(Slurp(target), "new!");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(ReplaceFile, AnUncommittedWriteKeepsTheOldFileAndRemovesItsTemporary) {
    TempDir dir;
    fs::path target = dir.path / "song.mid";
    std::ofstream(target) << "precious";
    {
        ReplaceFile r(target.string());
        ASSERT_TRUE(r.Open());
        ASSERT_TRUE(r.Write("partial", 7));
    }
    EXPECT_EQ(Slurp(target), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(ReplaceFile, AFolderWithoutWritePermissionFailsToOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    TempDir dir;
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    ReplaceFile r((dir.path / "x.blk").string());
    EXPECT_FALSE(r.Open());
    fs::permissions(dir.path, fs::perms::owner_all);
}
