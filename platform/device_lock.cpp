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

std::vector<std::string> DeviceLock::Folders(FileError* error) {
    const std::string uid = std::to_string(::geteuid());
    std::vector<std::string> candidates;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && PrivateFolder(runtime)) candidates.push_back(std::string(runtime) + "/novodesk");
    if (PrivateFolder("/run/user/" + uid)) candidates.push_back("/run/user/" + uid + "/novodesk");
    candidates.push_back("/tmp/novodesk-" + uid);
    std::vector<std::string> folders;
    int code = 0;
    for (const std::string& folder : candidates) {
        bool seen = false;
        for (const std::string& f : folders) seen = seen || f == folder;
        if (!seen && MakePrivateFolder(folder, code)) folders.push_back(folder);
    }
    if (folders.empty() && error) error->code = code ? code : EPERM;
    return folders;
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
    : held_(std::move(other.held_)), holder_(std::move(other.holder_)), error_(other.error_) {
    other.held_.clear();
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        Release();
        held_ = std::move(other.held_);
        holder_ = std::move(other.holder_);
        error_ = other.error_;
        other.held_.clear();
    }
    return *this;
}

namespace {
bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
} // namespace

DeviceLock::Result DeviceLock::Take(const std::string& name) {
    Release();
    holder_ = {};
    error_ = {};
    const std::vector<std::string> folders = Folders(&error_);
    if (folders.empty()) return Result::Failed;
    std::vector<HeldFile> taken;
    auto giveBack = [&] {
        for (const HeldFile& h : taken) {
            ::unlink(h.path.c_str());
            ::close(h.fd);
        }
        taken.clear();
    };
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + FileNameFor(name);
        for (int attempt = 0;; ++attempt) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                error_.code = errno;
                giveBack();
                return Result::Failed;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int code = errno;
                giveBack();
                if (code != EWOULDBLOCK) {
                    ::close(fd);
                    error_.code = code;
                    return Result::Failed;
                }
                // The holder writes its name just after it took the lock:
                // give it a moment when the file is still empty.
                for (int tries = 0; tries < 20 && !ReadHolder(fd, holder_); ++tries)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ::close(fd);
                return Result::InUse;
            }
            // A holder removes its file as it lets go: a lock on a file that
            // is no longer there under its name holds nothing. The file that
            // is there now is taken instead.
            struct stat locked{}, named{};
            if (::fstat(fd, &locked) == 0 && ::lstat(path.c_str(), &named) == 0 && SameInode(locked, named)) {
                taken.push_back({fd, path});
                break;
            }
            ::close(fd);
            if (attempt == 100) {
                error_.code = EAGAIN;
                giveBack();
                return Result::Failed;
            }
        }
    }
    // Only the holder's name is lost when these fail; the lock holds all the same.
    const std::string text = std::to_string(::getpid()) + " " + program_invocation_short_name + "\n";
    for (const HeldFile& h : taken) {
        if (::ftruncate(h.fd, 0) == 0) {
            [[maybe_unused]] const ssize_t written = ::pwrite(h.fd, text.data(), text.size(), 0);
        }
    }
    held_ = std::move(taken);
    return Result::Taken;
}

void DeviceLock::Release() {
    // Removed while still locked: a program that opened the file before
    // finds it gone once it has the lock, and takes the next one.
    for (const HeldFile& h : held_) {
        ::unlink(h.path.c_str());
        ::close(h.fd);
    }
    held_.clear();
}

} // namespace platform
