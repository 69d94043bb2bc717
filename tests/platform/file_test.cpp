/*
 * Checks plain file access and, above all, the way an output file is replaced. ReplaceFile is
 * driven through Open, Write and Commit: the bytes go to a hidden temporary file beside the
 * target, and the target changes only at Commit. Pipes, devices and the standard output are
 * written directly instead, since replacing them would destroy what they are. Several tests fork a
 * child or hold a file lock to show which leftover temporary files a later write may remove. Most
 * tests count the entries of their own folder, which exposes a forgotten temporary file.
 */
#include "platform/file.h"
#include "support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform;

namespace {
// A folder that lasts as long as the object. The process number keeps test programs that run side
// by side apart, and the counter does the same for several folders within one process.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("novo-file-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    static inline int counter = 0;
};

// Read in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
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
    // Two of the four bytes lie beyond offset 2, so a short count at the end of the file is a
    // normal result for Read. ReadExact, asked for one more byte, has to fail.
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
    // The new bytes are already written at this point, but a reader of the target must see the old
    // content until Commit.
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
        // The block ends without a Commit, so it is the destructor that has to remove the
        // temporary file.
        ReplaceFile r(target.string());
        ASSERT_TRUE(r.Open());
        ASSERT_TRUE(r.Write("partial", 7));
    }
    EXPECT_EQ(Slurp(target), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(ReplaceFile, AFolderWithoutWritePermissionFailsToOpen) {
    // Root may write into a folder whatever its permission bits say, so the refusal expected here
    // needs an ordinary user.
    NOVO_RUN_AS_UNPRIVILEGED_USER();
    TempDir dir;
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    ReplaceFile r((dir.path / "x.blk").string());
    EXPECT_FALSE(r.Open());
    // The write permission comes back so that TempDir can delete whatever the folder may hold.
    fs::permissions(dir.path, fs::perms::owner_all);
}

namespace {

// The iterator leaves out only "." and "..", so hidden temporary files are counted too.
size_t EntriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The first step that fails ends the chain, so a failed write is never committed.
bool WriteAll(ReplaceFile& r, const std::string& text) { return r.Open() && r.Write(text.data(), text.size()) && r.Commit(); }

// A process id that no longer exists: a child that has ended and been
// waited for.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    // Ends the child at once with _exit, so that it runs no exit handlers and does not flush
    // output buffers copied from the test.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

TEST(ReplaceFile, ALinkGivenAsTheOutputReplacesItsTargetBesideTheTargetAndStaysALink) {
    TempDir dir;
    fs::create_directories(dir.path / "songs");
    fs::create_directories(dir.path / "links");
    const fs::path target = dir.path / "songs" / "song.blk";
    std::ofstream(target) << "old";
    const struct {
        const char* what;
        fs::path link;
        fs::path pointsTo;
    } cases[] = {
        {"an absolute link", dir.path / "links" / "abs.blk", target},
        {"a relative link, taken from its own folder", dir.path / "links" / "rel.blk", "../songs/song.blk"},
        {"a link to a link", dir.path / "links" / "twice.blk", "abs.blk"},
    };
    // All links exist before the first write, because "twice.blk" leads through "abs.blk". If a
    // write replaced a link by a plain file, the count of entries would not change, but the
    // is_symlink check would fail.
    for (const auto& c : cases) fs::create_symlink(c.pointsTo, c.link);
    for (const auto& c : cases) {
        ReplaceFile r(c.link.string());
        ASSERT_TRUE(WriteAll(r, c.what)) << c.what;
        EXPECT_TRUE(fs::is_symlink(c.link)) << c.what;
        // Each pass writes its own description, so text left by the pass before cannot satisfy
        // this check.
        EXPECT_EQ(Slurp(target), c.what) << c.what;
        EXPECT_EQ(EntriesIn(dir.path / "songs"), 1u) << c.what << ": no temporary file left beside the target";
        EXPECT_EQ(EntriesIn(dir.path / "links"), 3u) << c.what;
    }
}

TEST(ReplaceFile, ALinkToNothingYetCreatesItsTarget) {
    TempDir dir;
    fs::create_symlink("new.mid", dir.path / "link.mid");
    ReplaceFile r((dir.path / "link.mid").string());
    ASSERT_TRUE(WriteAll(r, "MThd"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.mid"));
    EXPECT_EQ(Slurp(dir.path / "new.mid"), "MThd");
}

TEST(ReplaceFile, AFifoIsWrittenDirectlyAndStaysAFifo) {
    TempDir dir;
    const fs::path fifo = dir.path / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A reader that is there before the writer, and reads what the pipe
    // holds afterwards (nothing, when the FIFO was not written).
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // Opened without blocking, the read end does not wait for a writer. With a reader in place,
    // the writer's own open does not have to wait either.
    ASSERT_GE(reader, 0);
    ReplaceFile r(fifo.string());
    ASSERT_TRUE(WriteAll(r, "bulk data"));
    EXPECT_TRUE(r.Direct());
    char received[32] = {};
    const ssize_t n = ::read(reader, received, sizeof received);
    ::close(reader);
    EXPECT_EQ(std::string(received, n > 0 ? static_cast<size_t>(n) : 0), "bulk data");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(EntriesIn(dir.path), 1u);
}

TEST(ReplaceFile, ADeviceIsWrittenDirectlyThroughALinkAndStaysADevice) {
    // Through a link in the test's folder: code that replaced the output
    // would replace the link here, never the system's /dev/null.
    TempDir dir;
    const fs::path link = dir.path / "null.mid";
    fs::create_symlink("/dev/null", link);
    ReplaceFile r(link.string());
    ASSERT_TRUE(WriteAll(r, "MThd"));
    EXPECT_TRUE(r.Direct());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(EntriesIn(dir.path), 1u);
}

TEST(ReplaceFile, TheNameDashWritesToTheStandardOutput) {
    TempDir dir;
    const fs::path captured = dir.path / "stdout";
    // Text still buffered by stdio would otherwise be flushed into the captured file after the
    // switch.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, STDOUT_FILENO);
    ::close(file);
    ReplaceFile r("-");
    // The result is only stored here and checked once the real standard output is back, or a
    // failure message would end up in the captured file.
    const bool written = WriteAll(r, "F0 F7");
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_TRUE(written);
    EXPECT_EQ(Slurp(captured), "F0 F7");
    EXPECT_EQ(EntriesIn(dir.path), 1u);
}

TEST(ReplaceFile, AFolderOrAMissingFolderIsRefusedWithTheSystemsReason) {
    TempDir dir;
    fs::create_directories(dir.path / "folder");
    fs::create_symlink("folder", dir.path / "to-folder");
    const struct {
        const char* what;
        fs::path path;
        int error;
    } cases[] = {
        {"a folder", dir.path / "folder", EISDIR},
        {"a link to a folder", dir.path / "to-folder", EISDIR},
        {"a file in a folder that is not there", dir.path / "missing" / "song.mid", ENOENT},
    };
    for (const auto& c : cases) {
        ReplaceFile r(c.path.string());
        EXPECT_FALSE(r.Open()) << c.what;
        EXPECT_EQ(r.Error().code, c.error) << c.what;
        // OutputWritable has to give the same reason as Open, so that a check made beforehand
        // agrees with the later write.
        FileError checked;
        EXPECT_FALSE(OutputWritable(c.path.string(), &checked)) << c.what;
        EXPECT_EQ(checked.code, c.error) << c.what;
    }
    EXPECT_TRUE(fs::is_empty(dir.path / "folder"));
    // The two entries are "folder" and the link to it, so the missing folder was not created on
    // the way.
    EXPECT_EQ(EntriesIn(dir.path), 2u);
}

TEST(ReplaceFile, AWriteIntoAFifoWhoseReaderHasGoneFailsInsteadOfEndingTheProgram) {
    TempDir dir;
    const fs::path fifo = dir.path / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ReplaceFile r(fifo.string());
    // Opened while the reader is still there. Once it closes, a write to the pipe raises SIGPIPE,
    // which by default ends the process. The test needs the error EPIPE in its place.
    ASSERT_TRUE(r.Open());
    ::close(reader);
    EXPECT_FALSE(r.Write("lost", 4));
    EXPECT_EQ(r.Error().code, EPIPE);
}

TEST(ReplaceFile, ATemporaryFileLeftByAKilledWriterIsRemovedByTheNextWriteIntoItsFolder) {
    TempDir dir;
    const fs::path target = dir.path / "backup.blk";
    std::ofstream(target) << "old";
    // A writer killed outright in the middle of its file.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    // The child stops between Write and Commit and stays in pause, so its temporary file is open
    // and half written when SIGKILL comes. No destructor runs to remove it.
    if (writer == 0) {
        ReplaceFile r(target.string());
        if (r.Open() && r.Write("half", 4)) {
            [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
        }
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child reports that its file is written, so the kill cannot come before
    // there is something to leave behind.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(EntriesIn(dir.path), 2u) << "the killed writer's temporary file is there";
    for (const auto& e : fs::directory_iterator(dir.path)) {
        if (e.path() != target) {
            EXPECT_TRUE(ReplaceFile::IsTemporaryName(e.path().filename().string()));
        }
    }
    EXPECT_EQ(Slurp(target), "old");

    // The next write goes to a different name on purpose: the clean-up covers the whole folder and
    // not just leftovers of the same target. The count stays at 2 because one file goes and one
    // comes.
    ReplaceFile next((dir.path / "other.mid").string());
    ASSERT_TRUE(WriteAll(next, "new"));
    EXPECT_EQ(EntriesIn(dir.path), 2u) << "only backup.blk and other.mid";
    EXPECT_EQ(Slurp(target), "old");
}

TEST(ReplaceFile, OnlyATemporaryFileThatIsProvablyOursAndStaleIsRemoved) {
    TempDir dir;
    const pid_t ended = EndedProcess();
    const std::string gone = std::to_string(ended);
    // The parent process is certain to be alive and is not the process that does the cleaning.
    const std::string alive = std::to_string(::getppid());
    // A file of a writer that is still at work: its lock is held.
    const std::string locked = ".song.mid.novotmp-" + gone + "-LoCkEd";
    std::ofstream(dir.path / locked) << "x";
    const int holder = ::open((dir.path / locked).c_str(), O_RDONLY);
    // A lock from flock belongs to the opened file and not to the process, so it also holds
    // against a second open made by this same test.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Only the first row meets every condition: a leading dot, the marker, a process number, a
    // tail of six characters, a process that has ended, and no lock. Each other row breaks one or
    // more of them and must stay.
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {".song.mid.novotmp-" + gone + "-a1B2c3", true},    // ours, its process gone, unlocked
        {".song.mid.novotmp-" + alive + "-a1B2c3", false},  // its process is alive
        {locked, false},                                    // locked by a writer
        {"song.mid.novotmp-" + gone + "-a1B2c3", false},    // not hidden: not our form
        {".song.mid.novotmp-" + gone + "-a1B2", false},     // too short a tail
        {".song.mid.novotmp-x" + gone + "-a1B2c3", false},  // no process number
        {".song.mid.a1B2c3", false},                        // another program's temporary file
        {".song.mid", false},
    };
    // The locked file was created above and is passed over, so it is not opened again and cut to
    // nothing.
    for (const auto& c : cases)
        if (c.name != locked) std::ofstream(dir.path / c.name) << "x";
    // Our form, but a folder and a link: never ours.
    fs::create_directories(dir.path / (".x.novotmp-" + gone + "-FoLdEr"));
    fs::create_symlink(dir.path / ".song.mid", dir.path / (".x.novotmp-" + gone + "-LiNkEd"));

    EXPECT_EQ(ReplaceFile::RemoveStaleTemporaries(dir.path.string()), 1);
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(dir.path / c.name), c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir.path / (".x.novotmp-" + gone + "-FoLdEr")));
    EXPECT_TRUE(fs::is_symlink(dir.path / (".x.novotmp-" + gone + "-LiNkEd")));
    ::close(holder);
}

TEST(ReplaceFile, TheTemporaryFileIsHiddenNamedForItsProcessAndLockedWhileItIsWritten) {
    TempDir dir;
    ReplaceFile r((dir.path / "song.mid").string());
    ASSERT_TRUE(r.Open());
    const std::string name = fs::path(r.TempPath()).filename().string();
    EXPECT_TRUE(ReplaceFile::IsTemporaryName(name)) << name;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // name begins with the prefix.
    EXPECT_EQ(name.rfind(".song.mid.novotmp-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
    const int other = ::open(r.TempPath().c_str(), O_RDONLY);
    // LOCK_NB makes the call fail at once. Without it the test would wait for a lock that its own
    // ReplaceFile holds.
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

// Files a and b hold the same text, so comparing contents would wrongly take them for one file.
// The hard link has no link to follow and must be recognized as the same file on disk, while a
// missing file equals nothing.
TEST(File, SameFileSeesOneFileUnderTwoNames) {
    TempDir dir;
    std::ofstream(dir.path / "a.mid") << "a";
    std::ofstream(dir.path / "b.mid") << "a";
    fs::create_symlink("a.mid", dir.path / "link.mid");
    fs::create_hard_link(dir.path / "a.mid", dir.path / "hard.mid");
    EXPECT_TRUE(SameFile((dir.path / "a.mid").string(), (dir.path / "link.mid").string()));
    EXPECT_TRUE(SameFile((dir.path / "a.mid").string(), (dir.path / "hard.mid").string()));
    EXPECT_FALSE(SameFile((dir.path / "a.mid").string(), (dir.path / "b.mid").string()));
    EXPECT_FALSE(SameFile((dir.path / "a.mid").string(), (dir.path / "none.mid").string()));
}
