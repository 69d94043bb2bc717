// The per-user lock on a MIDI device: one holder at a time, the holder
// named to whoever is refused, and no lock outliving its holder.

#include "platform/device_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::DeviceLock;

namespace {

// A runtime folder of the test's own (mode 0700), as XDG_RUNTIME_DIR.
class DeviceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_ = fs::temp_directory_path() / ("novo-lock-" + std::to_string(::getpid()));
        fs::remove_all(runtime_);
        fs::create_directories(runtime_);
        // The umask decides the mode of a new folder, so it is set outright; DeviceLock passes
        // over a runtime folder that others may write to.
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        // The text is copied because the setenv below may make the pointer from getenv invalid.
        // hadOld_ tells an unset variable from an empty one, so TearDown can put back either.
        if (old) old_ = old;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld_)
            ::setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(runtime_);
    }
    fs::path runtime_;
    std::string old_;
    bool hadOld_ = false;
};

} // namespace

// Names of this test process's own, so that test runs side by side (the
// /tmp folder is shared) never meet.
std::string Named(const std::string& device) { return device + " of test " + std::to_string(::getpid()); }

TEST_F(DeviceLockTest, ASecondHolderIsRefusedWithTheFirstOnesProgramAndProcess) {
    DeviceLock first;
    ASSERT_EQ(first.Take(Named("UM-ONE MIDI 1")), DeviceLock::Result::Taken);
    EXPECT_TRUE(fs::exists(runtime_ / "novodesk" / DeviceLock::FileNameFor(Named("UM-ONE MIDI 1"))));
    // Both locks live in one process, so a refusal has to work between two objects and not just
    // between two processes, and the holder named is the test itself.
    DeviceLock second;
    EXPECT_EQ(second.Take(Named("UM-ONE MIDI 1")), DeviceLock::Result::InUse);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.GetHolder().pid, ::getpid());
    EXPECT_EQ(second.GetHolder().program, program_invocation_short_name);
    // Another device is free, and the first is once it is let go.
    EXPECT_EQ(second.Take(Named("UM-ONE MIDI 2")), DeviceLock::Result::Taken);
    first.Release();
    EXPECT_FALSE(fs::exists(runtime_ / "novodesk" / DeviceLock::FileNameFor(Named("UM-ONE MIDI 1"))))
        << "the file goes with the lock";
    DeviceLock third;
    EXPECT_EQ(third.Take(Named("UM-ONE MIDI 1")), DeviceLock::Result::Taken);
}

TEST_F(DeviceLockTest, AProgramWithoutTheRuntimeFolderStillMeetsTheHolder) {
    // The desktop's program holds the device; a cron job knows no
    // XDG_RUNTIME_DIR.
    DeviceLock desktop;
    ASSERT_EQ(desktop.Take(Named("UM-ONE MIDI 1")), DeviceLock::Result::Taken);
    ::unsetenv("XDG_RUNTIME_DIR");
    // Without the variable, cron can meet the desktop's lock only in a folder that does not depend
    // on it, such as the one in /tmp that Folders lists last.
    DeviceLock cron;
    EXPECT_EQ(cron.Take(Named("UM-ONE MIDI 1")), DeviceLock::Result::InUse);
    EXPECT_EQ(cron.GetHolder().pid, ::getpid());
    desktop.Release();
    EXPECT_EQ(cron.Take(Named("UM-ONE MIDI 1")), DeviceLock::Result::Taken);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // The reverse case: the holder took the lock without the runtime folder, and a program that
    // has it is refused too.
    EXPECT_EQ(desktop.Take(Named("UM-ONE MIDI 1")), DeviceLock::Result::InUse);
}

TEST_F(DeviceLockTest, ALockGoesWithItsHolderEvenWhenTheHolderIsKilled) {
    const std::string name = Named("NovoX Simulator"); // named before the child has a process of its own
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        DeviceLock lock;
        if (lock.Take(name) == DeviceLock::Result::Taken) {
            // The byte is written only once the lock is held, so the parent's read blocks until
            // then and its Take cannot come too early.
            [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
        }
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    DeviceLock mine;
    EXPECT_EQ(mine.Take(name), DeviceLock::Result::InUse);
    EXPECT_EQ(mine.GetHolder().pid, holder);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // SIGKILL runs no destructor in the child, so nothing there called Release. waitpid returns
    // once the child has ended, which is why Take can be expected to succeed at once.
    EXPECT_EQ(mine.Take(name), DeviceLock::Result::Taken);
}

TEST_F(DeviceLockTest, NamesThatReadAlikeGetFilesOfTheirOwn) {
    const std::string longName(100, 'a');
    // These two share their first 100 characters and a file name has at most 86, so cutting alone
    // would give them the same file; the rest of the name has to count as well.
    const std::string names[] = {"NovoX Simulator", "NovoX_Simulator", "NovoX/Simulator", "../NovoX Simulator",
                                 longName, longName + "b"};
    std::set<std::string> files;
    for (const auto& name : names) {
        const std::string file = DeviceLock::FileNameFor(name);
        // Without a slash, "../NovoX Simulator" cannot lead out of the lock folder.
        EXPECT_EQ(file.find('/'), std::string::npos) << file;
        EXPECT_LE(file.size(), 64u + 1 + 16 + 5) << file;
        files.insert(file);
    }
    EXPECT_EQ(files.size(), std::size(names));
}

TEST_F(DeviceLockTest, ARuntimeFolderOthersMayWriteIsNotUsed) {
    fs::permissions(runtime_, fs::perms::all, fs::perm_options::replace);
    platform::FileError error;
    const std::vector<std::string> folders = DeviceLock::Folders(&error);
    ASSERT_FALSE(folders.empty()) << error.Text();
    for (const std::string& folder : folders) {
        EXPECT_EQ(folder.find(runtime_.string()), std::string::npos) << folder;
        // lstat looks at the entry itself, so a symbolic link is not taken for the folder it
        // points to.
        struct stat st{};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
        // 077 covers the group and other bits: 0700 leaves 0, while 0755 would leave 055.
        EXPECT_EQ(st.st_mode & 077, 0u) << folder;
        EXPECT_EQ(st.st_uid, ::geteuid()) << folder;
    }
    EXPECT_EQ(folders.back(), "/tmp/novodesk-" + std::to_string(::geteuid()));
    EXPECT_FALSE(fs::exists(runtime_ / "novodesk"));
}
