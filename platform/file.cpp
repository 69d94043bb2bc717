#include "platform/file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

std::string FileError::Text() const { return code ? std::strerror(code) : std::string(); }

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(other.fd_), pipe_(other.pipe_), path_(std::move(other.path_)), error_(other.error_) {
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        pipe_ = other.pipe_;
        path_ = std::move(other.path_);
        error_ = other.error_;
        other.fd_ = -1;
    }
    return *this;
}

bool File::Opened(int fd, const std::string& path) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        error_.code = errno;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    pipe_ = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    path_ = path;
    error_ = {};
    return true;
}

bool File::Open(const std::string& path, Mode mode) {
    Close();
    error_ = {};
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::WriteExisting: flags |= O_WRONLY; break;
    }
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_.code = errno;
        return false;
    }
    if (mode == Mode::Read) {
        struct stat st{};
        // A folder opens for reading on Linux but is not a file.
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            error_.code = errno = EISDIR;
            return false;
        }
    }
    return Opened(fd, path);
}

bool File::OpenStandardOutput() {
    Close();
    error_ = {};
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        error_.code = errno;
        return false;
    }
    return Opened(fd, kStandardOutputName);
}

void File::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pipe_ = false;
}

size_t File::Read(void* buffer, size_t count) {
    if (fd_ < 0) return 0;
    size_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = ::read(fd_, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool File::ReadExact(void* buffer, size_t count) { return Read(buffer, count) == count; }

namespace {

// A write into a pipe whose reader has gone raises SIGPIPE, which would end
// the program in the middle of a command (with the sequencer left in bulk
// mode). The signal is held back in this thread for the write, so that the
// write fails with EPIPE instead, and taken out of the way again when the
// write raised it.
ssize_t WriteToPipe(int fd, const void* bytes, size_t count) {
    sigset_t pipeSignal, previous, pending;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t n = ::write(fd, bytes, count);
    const int saved = errno;
    if (n < 0 && saved == EPIPE && !wasPending) {
        const struct timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return n;
}

} // namespace

bool File::Write(const void* buffer, size_t count) {
    if (fd_ < 0) {
        error_.code = EBADF;
        return false;
    }
    size_t done = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = pipe_ ? WriteToPipe(fd_, p + done, count - done) : ::write(fd_, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_.code = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::Seek(int64_t offset) { return fd_ >= 0 && offset >= 0 && ::lseek(fd_, offset, SEEK_SET) == offset; }

int64_t File::Tell() const { return fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_CUR); }

int64_t File::Size() const {
    struct stat st{};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

bool File::Sync() {
    if (fd_ >= 0 && ::fsync(fd_) == 0) return true;
    error_.code = fd_ < 0 ? EBADF : errno;
    return false;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
    out.clear();
    File f;
    if (!f.Open(path, File::Mode::Read)) return false;
    int64_t size = f.Size();
    if (size < 0) return false;
    out.resize(static_cast<size_t>(size));
    size_t got = f.Read(out.data(), out.size());
    out.resize(got);
    return true;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

namespace {

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link's text; false (errno set) when it cannot be read.
bool ReadLink(const std::string& path, std::string& out) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= buffer.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    out.assign(buffer.data(), static_cast<size_t>(n));
    return true;
}

// Links followed before the chain is taken for a loop, as the kernel does.
constexpr int kMaxLinks = 40;

} // namespace

OutputTarget ResolveOutput(const std::string& path) {
    using Kind = OutputTarget::Kind;
    OutputTarget t;
    t.path = path;
    if (path == kStandardOutputName) {
        t.kind = Kind::Stream;
        return t;
    }
    if (path.empty()) {
        t.error.code = ENOENT;
        return t;
    }
    std::string p = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0) {
            t.path = p;
            if (errno == ENOENT) {
                t.kind = Kind::NewFile;
            } else {
                t.error.code = errno;
            }
            return t;
        }
        if (S_ISLNK(st.st_mode)) {
            std::string link;
            if (!ReadLink(p, link)) {
                t.error.code = errno;
                return t;
            }
            p = !link.empty() && link[0] == '/' ? link : FolderOf(p) + "/" + link;
            continue;
        }
        t.path = p;
        if (S_ISREG(st.st_mode)) {
            t.kind = Kind::RegularFile;
        } else if (S_ISDIR(st.st_mode)) {
            t.kind = Kind::Directory;
            t.error.code = EISDIR;
        } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
            t.kind = Kind::Stream;
        } else {
            // A block device is a disk: no output of this program belongs
            // there, and one typed by mistake would destroy it.
            t.kind = Kind::Unsupported;
            t.error.code = ENOTSUP;
        }
        return t;
    }
    t.error.code = ELOOP;
    return t;
}

bool OutputWritable(const std::string& path, FileError* error) {
    using Kind = OutputTarget::Kind;
    const OutputTarget t = ResolveOutput(path);
    int code = t.error.code;
    switch (t.kind) {
    case Kind::Stream:
        if (path == kStandardOutputName || ::access(t.path.c_str(), W_OK) == 0) return true;
        code = errno;
        break;
    case Kind::NewFile:
    case Kind::RegularFile:
        if (NameOf(t.path).empty()) {
            code = EISDIR;
            break;
        }
        if (::access(FolderOf(t.path).c_str(), W_OK | X_OK) == 0) return true;
        code = errno;
        break;
    default:
        break;
    }
    if (error) error->code = code ? code : EINVAL;
    return false;
}

// --- ReplaceFile ---------------------------------------------------------------

namespace {

constexpr const char* kTempMark = ".novotmp-";
constexpr size_t kTempRandomLength = 6;
// Room the name of a temporary file leaves for the target's name, so that
// the whole stays within the 255 bytes a file name may have.
constexpr size_t kTempBaseMax = 200;

// ".NAME.novotmp-PID-XXXXXX": the PID, or 0 when `name` has another form.
long TemporaryPid(const std::string& name) {
    if (name.size() < 2 || name[0] != '.') return 0;
    const auto mark = name.rfind(kTempMark);
    if (mark == std::string::npos || mark < 2) return 0;
    const std::string tail = name.substr(mark + std::strlen(kTempMark));
    const auto dash = tail.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 10) return 0;
    long pid = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (tail[i] < '0' || tail[i] > '9') return 0;
        pid = pid * 10 + (tail[i] - '0');
    }
    const std::string random = tail.substr(dash + 1);
    if (random.size() != kTempRandomLength) return 0;
    for (char c : random)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 0;
    return pid;
}

bool ProcessGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

bool ReplaceFile::IsTemporaryName(const std::string& name) { return TemporaryPid(name) > 0; }

int ReplaceFile::RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const long pid = TemporaryPid(name);
        if (pid <= 0 || pid == ::getpid() || pid > INT_MAX || !ProcessGone(pid)) continue;
        struct stat seen{};
        if (::fstatat(dirFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
            seen.st_uid != ::geteuid())
            continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened{}, again{};
        // Nobody may hold its lock, and the name must still be that file
        // when it goes.
        if (::fstat(fd, &opened) == 0 && SameInode(opened, seen) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(again, seen) &&
            ::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

ReplaceFile::ReplaceFile(std::string target) : target_(std::move(target)) {}

ReplaceFile::~ReplaceFile() {
    if (!committed_) Abandon();
}

bool ReplaceFile::Fail(int code) {
    error_.code = code ? code : EIO;
    errno = error_.code;
    return false;
}

bool ReplaceFile::Open() {
    using Kind = OutputTarget::Kind;
    Abandon();
    error_ = {};
    committed_ = false;
    direct_ = false;
    resolved_.clear();
    if (target_ == kStandardOutputName) {
        if (!file_.OpenStandardOutput()) return Fail(file_.Error().code);
        direct_ = true;
        return true;
    }
    const OutputTarget t = ResolveOutput(target_);
    switch (t.kind) {
    case Kind::Stream:
        // A FIFO or a device is written as it is: replacing it with a file
        // would hand the data to nobody (or, for root, put a file where
        // /dev/null was).
        if (!file_.Open(t.path, File::Mode::WriteExisting)) return Fail(file_.Error().code);
        direct_ = true;
        return true;
    case Kind::NewFile:
    case Kind::RegularFile: {
        const std::string base = NameOf(t.path);
        if (base.empty()) return Fail(EISDIR);
        // The temporary file sits in the target's folder (the link's
        // target's, for a link) so that the final rename stays on one file
        // system and is atomic.
        const std::string folder = FolderOf(t.path);
        RemoveStaleTemporaries(folder);
        return CreateTemporary(folder, base, t.path);
    }
    default:
        return Fail(t.error.code ? t.error.code : EINVAL);
    }
}

bool ReplaceFile::CreateTemporary(const std::string& folder, const std::string& base, const std::string& target) {
    struct stat existing{};
    const bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    const std::string prefix = folder + "/." + base.substr(0, kTempBaseMax) + kTempMark + std::to_string(::getpid()) + "-";
    static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = prefix;
        for (size_t i = 0; i < kTempRandomLength; ++i) path += kChars[pick(random)];
        // A new file takes the usual permissions (0666 less the umask).
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return Fail(errno);
        }
        // Locked at once, and checked to be still this name's file: a
        // cleaner that took the file in the moment before the lock removes
        // it, and another name is tried. A file system without locks writes
        // it unlocked; no cleaner can then take it for stale either.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            continue;
        }
        struct stat mine{}, named{};
        if (::fstat(fd, &mine) != 0 || ::lstat(path.c_str(), &named) != 0 || !SameInode(mine, named)) {
            ::close(fd);
            continue;
        }
        // A replaced file keeps its permissions.
        if (replaces) ::fchmod(fd, existing.st_mode & 07777);
        if (!file_.Opened(fd, path)) {
            const int saved = file_.Error().code;
            ::unlink(path.c_str());
            return Fail(saved);
        }
        temp_ = path;
        resolved_ = target;
        return true;
    }
    return Fail(EEXIST);
}

bool ReplaceFile::Commit() {
    if (!file_.IsOpen()) return false;
    if (direct_) {
        file_.Close();
        committed_ = true;
        return true;
    }
    if (temp_.empty()) return false;
    // Renamed while still open and locked: no cleaner can take the file
    // between the last write and the rename.
    bool ok = file_.Sync();
    int code = ok ? 0 : file_.Error().code;
    if (ok && ::rename(temp_.c_str(), resolved_.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(temp_.c_str());
        file_.Close();
        temp_.clear();
        return Fail(code);
    }
    file_.Close();
    temp_.clear();
    committed_ = true;
    return true;
}

void ReplaceFile::Abandon() {
    // Removed before it is closed, while it is still locked.
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    file_.Close();
}

} // namespace platform
