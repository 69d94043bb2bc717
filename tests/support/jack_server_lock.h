#pragma once
// One private JACK server at a time on this machine. JACK keeps the
// registry of every server's shared memory, and each user's metadata
// database, in /dev/shm: a server that starts cleans the registry of
// segments it takes for dead, and a server that ends removes its user's
// files there - those of another server of the same user included. Two
// test servers side by side therefore break each other (a client then
// cannot reach its server, or a half-made database brings every JACK
// client down). A test that starts a server holds this lock from before
// the start until the server has ended; the others wait for it.
//
// The lock is an flock(2) on a file of the user's in the temporary folder,
// so it also holds between two build folders and two checkouts tested at
// the same time, and it goes with the process that held it, however that
// ended. A test that has a /dev/shm of its own (NOVO_TEST_PRIVATE_SHM=1,
// cmake/Novo.cmake) shares no server files with any other and takes no
// lock.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class JackServerLock {
public:
    JackServerLock() {
        if (const char* own = std::getenv("NOVO_TEST_PRIVATE_SHM"); own && std::string(own) == "1") return;
        const std::string path =
            (std::filesystem::temp_directory_path() / ("novo-test-jack-server-" + std::to_string(::getuid()) + ".lock"))
                .string();
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~JackServerLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    JackServerLock(const JackServerLock&) = delete;
    JackServerLock& operator=(const JackServerLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace testsupport
