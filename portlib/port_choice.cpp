/*
 * Snapshots both ports into plain structs whose pointers lead into vectors this object owns, so
 * they stay valid only while it lives, and writes the edited numbers back on request.
 */
#include "portlib/port_choice.h"

namespace portlib {

PortChoice::PortChoice(MidiPort& input, MidiPort& output) : inputPort_(input), outputPort_(output) {
    List(inputPort_, inputDevices_, this->input);
    List(outputPort_, outputDevices_, this->output);
}

void PortChoice::List(const MidiPort& port, Direction& direction, PortDialogPort& shown) {
    const bool in = port.kind() == kInputPortKind;
    const uint32_t count = in ? platform::MidiInGetNumDevs() : platform::MidiOutGetNumDevs();
    std::vector<int32_t> numbers;
    for (uint32_t d = 0; d < count; ++d) {
        platform::MidiCaps caps;
        const platform::MidiResult r = in ? platform::MidiInGetDevCaps(d, caps) : platform::MidiOutGetDevCaps(d, caps);
        // With devices 0, 1 and 2 where 1 fails, the entries carry 0 and 2, so an entry's index is
        // not its device number.
        if (r != platform::kMidiOk) continue;
        // Growing this vector can move its strings, which would leave earlier c_str() pointers
        // dangling; hence the second pass below.
        direction.names.push_back(caps.productName);
        numbers.push_back(static_cast<int32_t>(d));
    }
    // The names are all in place before any pointer to them is taken.
    for (size_t i = 0; i < numbers.size(); ++i) direction.devices.push_back({numbers[i], direction.names[i].c_str()});
    shown.devices = direction.devices.data();
    shown.count = static_cast<int32_t>(direction.devices.size());
    shown.deviceNumber = port.GetDeviceNumber();
}

void PortChoice::Apply() {
    inputPort_.SetDeviceNumber(input.deviceNumber);
    outputPort_.SetDeviceNumber(output.deviceNumber);
}

} // namespace portlib
