#include "platform/device_lock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// A folder this user owns and nobody else may write into: a lock file
// there cannot be replaced or held by another user.
bool PrivateFolder(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// `path` as a private folder: made with mode 0700 when missing.
bool MakePrivateFolder(const std::string& path, int& code) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        code = errno;
        return false;
    }
    if (PrivateFolder(path)) return true;
    code = EPERM;
    return false;
}

// Who holds the lock of `fd`, as its holder wrote it: "PID PROGRAM\n".
bool ReadHolder(int fd, DeviceLock::Holder& holder) {
    char text[256] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return false;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (pid <= 0 || !end || *end != ' ') return false;
    std::string program(end + 1, static_cast<size_t>(n) - static_cast<size_t>(end + 1 - text));
    while (!program.empty() && (program.back() == '\n' || program.back() == '\0')) program.pop_back();
    holder.pid = pid;
    holder.program = program;
    return true;
}

} // namespace

std::string DeviceLock::Folder(FileError* error) {
    int code = 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && PrivateFolder(runtime)) {
        const std::string folder = std::string(runtime) + "/novodesk";
        if (MakePrivateFolder(folder, code)) return folder;
    }
    const std::string fallback = "/tmp/novodesk-" + std::to_string(::geteuid());
    if (MakePrivateFolder(fallback, code)) return fallback;
    if (error) error->code = code ? code : EPERM;
    return {};
}

std::string DeviceLock::FileNameFor(const std::string& name) {
    std::string readable;
    for (char c : name) {
        if (readable.size() == 64) break;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        readable += plain ? c : '_';
    }
    // FNV-1a over the whole name: two names that read alike stay apart.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return readable + "-" + hex + ".lock";
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : fd_(other.fd_), holder_(std::move(other.holder_)), error_(other.error_) {
    other.fd_ = -1;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        holder_ = std::move(other.holder_);
        error_ = other.error_;
        other.fd_ = -1;
    }
    return *this;
}

DeviceLock::Result DeviceLock::Take(const std::string& name) {
    Release();
    holder_ = {};
    error_ = {};
    const std::string folder = Folder(&error_);
    if (folder.empty()) return Result::Failed;
    const std::string path = folder + "/" + FileNameFor(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_.code = errno;
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (code != EWOULDBLOCK) {
            ::close(fd);
            error_.code = code;
            return Result::Failed;
        }
        // The holder writes its name just after it took the lock: give it
        // a moment when the file is still empty.
        for (int tries = 0; tries < 20 && !ReadHolder(fd, holder_); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(fd);
        return Result::InUse;
    }
    // Only the holder's name is lost when these fail; the lock holds all the same.
    const std::string text = std::to_string(::getpid()) + " " + program_invocation_short_name + "\n";
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
    }
    fd_ = fd;
    return Result::Taken;
}

void DeviceLock::Release() {
    if (fd_ < 0) return;
    // Emptied first, so that nobody reads this program as the holder of a
    // lock another one has just taken.
    [[maybe_unused]] const int ignored = ::ftruncate(fd_, 0);
    ::close(fd_);
    fd_ = -1;
}

} // namespace platform
