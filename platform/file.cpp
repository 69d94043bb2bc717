#include "platform/file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

bool File::Open(const std::string& path, Mode mode) {
    Close();
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    }
    do {
        fd_ = ::open(path.c_str(), flags, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return false;
    if (mode == Mode::Read) {
        struct stat st{};
        // A folder opens for reading on Linux but is not a file.
        if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            errno = EISDIR;
            return false;
        }
    }
    path_ = path;
    return true;
}

void File::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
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

bool File::Write(const void* buffer, size_t count) {
    if (fd_ < 0) return false;
    size_t done = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = ::write(fd_, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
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

bool File::Sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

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

ReplaceFile::ReplaceFile(std::string target) : target_(std::move(target)) {}

ReplaceFile::~ReplaceFile() {
    if (!committed_) Abandon();
}

bool ReplaceFile::Open() {
    Abandon();
    // The temporary file sits in the target's folder so that the final
    // rename stays on one file system and is atomic.
    std::string folder = ".";
    std::string base = target_;
    if (auto slash = target_.rfind('/'); slash != std::string::npos) {
        folder = slash == 0 ? "/" : target_.substr(0, slash);
        base = target_.substr(slash + 1);
    }
    std::string pattern = folder + "/." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    temp_ = name.data();
    // Keep the usual permissions of a new file (mkostemp makes it 0600).
    mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st{};
    mode_t mode = (::stat(target_.c_str(), &st) == 0) ? (st.st_mode & 07777) : (0666 & ~mask);
    ::chmod(temp_.c_str(), mode);
    if (!file_.Open(temp_, File::Mode::Create)) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    committed_ = false;
    return true;
}

bool ReplaceFile::Commit() {
    if (temp_.empty() || !file_.IsOpen()) return false;
    bool ok = file_.Sync();
    file_.Close();
    if (ok) ok = ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        int saved = errno;
        ::unlink(temp_.c_str());
        errno = saved;
        temp_.clear();
        return false;
    }
    temp_.clear();
    committed_ = true;
    return true;
}

void ReplaceFile::Abandon() {
    file_.Close();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

} // namespace platform
