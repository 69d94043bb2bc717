#pragma once
// One program at a time on one sequencer: a command of novox or novodesk
// holds the per-user locks (platform/device_lock.h) on the chosen MIDI IN
// and OUT devices from its start to its end, before anything is sent. A
// second program is refused with "The NovoX is in use by PROGRAM (process
// N)" and sends nothing.
//
// A device is locked by the name its MIDI system gives it (the device
// layer's MidiDeviceLockName): the built-in simulator's is its name together
// with its state file, so that programs that share that file share one
// simulated memory and take turns on it.

#include "devicelink/device_session.h"
#include "platform/device_lock.h"

#include <string>
#include <vector>

namespace devicelink {

// The text of the refusal.
std::string DeviceInUseText(const platform::DeviceLock::Holder& holder);

// The name the device `deviceName` is locked by.
std::string DeviceLockName(const std::string& deviceName);

class CommandLock {
public:
    // The lock of the devices `session` has chosen, for one command.
    explicit CommandLock(devicelink::DeviceSession& session) : session_(session) {}
    // Releases the locks (see Release).
    ~CommandLock();
    CommandLock(const CommandLock&) = delete;
    CommandLock& operator=(const CommandLock&) = delete;

    // Takes the locks of inDeviceName and outDeviceName (one lock when both
    // are the same device; none for a device not chosen). A refusal holds
    // nothing and is an error with its message, for the command's flow to
    // tell.
    devicelink::LinkResult Take();
    // The same where no one is told (the program's exit).
    bool TakeQuietly();
    // Closes both ports of the session, where a command that ended
    // early may have left them open, then lets the locks go: the device is
    // this program's only while it holds them.
    void Release();
    bool Held() const { return taken_; }

private:
    devicelink::DeviceSession& session_;
    std::vector<platform::DeviceLock> locks_;
    bool taken_ = false;
};

} // namespace devicelink
