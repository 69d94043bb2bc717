#pragma once
// A per-user lock on one MIDI device, by name, so that two programs never
// talk to the same sequencer at once (one would turn bulk mode off under the
// other, or record the other's messages into a backup).
//
// The lock is flock(2) on a file of the user's runtime folder: the kernel
// drops it however the holder ends, SIGKILL included, so a lock is never
// left behind. The holder writes "PID PROGRAM" into the file, so that a
// refused program can say who has the device.
//
// The folder is $XDG_RUNTIME_DIR/novodesk when XDG_RUNTIME_DIR names a
// folder of this user that nobody else may write, else /tmp/novodesk-UID,
// made (mode 0700) and used only when it is such a folder of this user.
// The file is the device name with every character but letters, digits,
// '.', '_' and '-' made '_', cut to 64 characters, followed by a hash of
// the whole name: "NovoX_Simulator-0123456789abcdef.lock".

#include "platform/file.h"

#include <string>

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
    bool Held() const { return fd_ >= 0; }
    const Holder& GetHolder() const { return holder_; }
    FileError Error() const { return error_; }

    // The lock folder as described above (made when missing); empty, with
    // the reason in *error, when there is no safe one.
    static std::string Folder(FileError* error = nullptr);
    // The file name for a device name, without the folder.
    static std::string FileNameFor(const std::string& name);

private:
    int fd_ = -1;
    Holder holder_;
    FileError error_;
};

} // namespace platform
