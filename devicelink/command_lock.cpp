/*
 * Reserves the session's chosen MIDI devices for one command and words the refusal when another
 * program holds one. Take collects the lock names, acquires them one by one and sets taken_ only
 * once all are held; Release and the destructor act on that flag.
 */
#include "devicelink/command_lock.h"

#include "devicelink/device_session.h"
#include "devicelink/port_binding.h"
#include "platform/midi_device.h"

#include <algorithm>

namespace devicelink {

std::string DeviceInUseText(const platform::DeviceLock::Holder& holder) {
    const std::string program = holder.program.empty() ? "another program" : holder.program;
    // A pid of 0 or less leaves out the process part: with an empty program too, the text ends "in
    // use by another program".
    if (holder.pid <= 0) return "The NovoX is in use by " + program;
    return "The NovoX is in use by " + program + " (process " + std::to_string(holder.pid) + ")";
}

std::string DeviceLockName(const std::string& deviceName) {
    return platform::MidiDeviceLockName(deviceName);
}

CommandLock::~CommandLock() { Release(); }

bool CommandLock::TakeQuietly() { return Take().Succeeded(); }

devicelink::LinkResult CommandLock::Take() {
    Release();
    std::vector<std::string> names;
    for (const std::string* device : {&session_.inDeviceName, &session_.outDeviceName}) {
        if (device->empty()) continue;
        const std::string name = DeviceLockName(*device);
        // Both directions can resolve to one lock name, which must be taken only once.
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    // Always in the same order, so that two programs that want the same
    // pair meet at the first one.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        platform::DeviceLock lock;
        switch (lock.Take(name)) {
        case platform::DeviceLock::Result::Taken:
            locks_.push_back(std::move(lock));
            continue;
        case platform::DeviceLock::Result::InUse:
            // Drops a first lock already gained; taken_ is still false, so a later Release does
            // nothing.
            locks_.clear();
            return devicelink::LinkResult::Error(DeviceInUseText(lock.GetHolder()));
        case platform::DeviceLock::Result::Failed:
            locks_.clear();
            return devicelink::LinkResult::Error("The NovoX cannot be reserved for this program: " +
                                                 lock.Error().Text());
        }
        locks_.clear();
        return devicelink::LinkResult::Error();
    }
    // With neither device chosen, this is reached holding no locks, and Held() is still true.
    taken_ = true;
    return devicelink::LinkResult::Success();
}

void CommandLock::Release() {
    // Makes repeated calls harmless, and leaves the session's ports alone after a refused Take.
    if (!taken_) return;
    taken_ = false;
    session_.CloseInputPort();
    session_.CloseOutputPort();
    locks_.clear();
}

} // namespace devicelink
