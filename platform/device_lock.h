#pragma once
// A per-user lock on one MIDI device, by name, so that two programs never
// talk to the same sequencer at once (one would turn bulk mode off under the
// other, or record the other's messages into a backup).
//
// The lock is flock(2) on a file of the user's runtime folders: the kernel
// drops it however the holder ends, SIGKILL included, so a lock is never
// left behind. The holder writes "PID PROGRAM" into the file, so that a
// refused program can say who has the device, and removes the file when it
// lets go (a program killed outright leaves its file behind, unlocked; the
// next program simply takes it).
//
// The same user's programs do not all see the same runtime folder: a
// desktop session has $XDG_RUNTIME_DIR (/run/user/UID), a cron job or a
// plain ssh login may have none. The lock is therefore taken in each of
// these folders that is there and safe - $XDG_RUNTIME_DIR/novodesk,
// /run/user/UID/novodesk and /tmp/novodesk-UID (made with mode 0700) - and
// a program holds the device only when it holds every one of them; two
// programs always meet at least in /tmp/novodesk-UID. A folder is used only
// when it belongs to this user and nobody else may write into it.
// The file is the device name with every character but letters, digits,
// '.', '_' and '-' made '_', cut to 64 characters, followed by a hash of
// the whole name: "NovoX_Simulator-0123456789abcdef.lock".

#include "platform/file.h"

#include <string>
#include <vector>

namespace platform {

class DeviceLock {
public:
    enum class Result { Taken, InUse, Failed };
    struct Holder {
        std::string program; // empty when the holder did not say
        long pid = 0;
    };

    DeviceLock() = default;
    ~DeviceLock() { Release(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;

    // Takes the lock on `name` without waiting. InUse: another program (or
    // another lock of this one) holds it; GetHolder() says who when it could
    // be read. Failed: no lock file could be had; Error() says why.
    Result Take(const std::string& name);
    void Release();
    bool Held() const { return !held_.empty(); }
    const Holder& GetHolder() const { return holder_; }
    FileError Error() const { return error_; }

    // The lock folders as described above, made when missing; empty, with
    // the reason in *error, when there is no safe one.
    static std::vector<std::string> Folders(FileError* error = nullptr);
    // The file name for a device name, without the folder.
    static std::string FileNameFor(const std::string& name);

private:
    struct HeldFile {
        int fd;
        std::string path;
    };
    std::vector<HeldFile> held_;
    Holder holder_;
    FileError error_;
};

} // namespace platform
