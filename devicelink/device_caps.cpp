// Device counts and product names from the MIDI device layer: what the
// start-up and the device setup dialog compare with the stored names.

#include "devicelink/port_binding.h"
#include "platform/midi_device.h"

namespace devicelink {

int32_t GetInputDeviceCount() { return static_cast<int32_t>(platform::MidiInGetNumDevs()); }

int32_t GetOutputDeviceCount() { return static_cast<int32_t>(platform::MidiOutGetNumDevs()); }

int GetInputDeviceCaps(MidiDeviceCaps& caps, int32_t device) {
    platform::MidiCaps c;
    // The sign test must come first: the cast would turn -1, the number for no such device, into
    // 4294967295. On failure caps is left untouched.
    if (device < 0 || platform::MidiInGetDevCaps(static_cast<uint32_t>(device), c) != platform::kMidiOk) return 5;
    caps.productName = c.productName;
    return 0;
}

int GetOutputDeviceCaps(MidiDeviceCaps& caps, int32_t device) {
    platform::MidiCaps c;
    if (device < 0 || platform::MidiOutGetDevCaps(static_cast<uint32_t>(device), c) != platform::kMidiOk) return 5;
    caps.productName = c.productName;
    return 0;
}

namespace {
// Compares names exactly, case included, and returns the lowest matching number, so of two devices
// with the same name the second is never returned.
int32_t Find(const std::string& name, int32_t count, int (*caps)(MidiDeviceCaps&, int32_t)) {
    // Without this, an empty name would match a device that reports an empty product name.
    if (name.empty()) return -1;
    for (int32_t d = 0; d < count; ++d) {
        MidiDeviceCaps c;
        // A device whose query fails is skipped, and the later ones keep their numbers.
        if (caps(c, d) == 0 && c.productName == name) return d;
    }
    return -1;
}
} // namespace

// Count and names are queried again on each call; nothing is cached here.
int32_t FindInputDevice(const std::string& name) { return Find(name, GetInputDeviceCount(), GetInputDeviceCaps); }

int32_t FindOutputDevice(const std::string& name) { return Find(name, GetOutputDeviceCount(), GetOutputDeviceCaps); }

} // namespace devicelink
