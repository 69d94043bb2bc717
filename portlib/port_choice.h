#pragma once
// The two ports as the port selection dialog shows them (the plain data of
// portlib/port_dialog_module.h), and the choice made there applied back.

#include "portlib/port_dialog_module.h"
#include "portlib/port_set.h"

#include <string>
#include <vector>

namespace portlib {

class PortChoice {
public:
    // Lists each direction's devices whose capabilities can be read, each
    // with its device number (a device left out shifts no number after it),
    // and takes each port's device number.
    PortChoice(MidiPort& input, MidiPort& output);
    PortChoice(const PortChoice&) = delete;
    PortChoice& operator=(const PortChoice&) = delete;

    // The ports take the device numbers now in `input` and `output`
    // (SetDeviceNumber: an open port keeps its device until reopened).
    void Apply();

    PortDialogPort input{};
    PortDialogPort output{};

private:
    struct Direction {
        std::vector<std::string> names;
        std::vector<PortDialogDevice> devices;
    };
    static void List(const MidiPort& port, Direction& direction, PortDialogPort& shown);

    MidiPort& inputPort_;
    MidiPort& outputPort_;
    Direction inputDevices_;
    Direction outputDevices_;
};

} // namespace portlib
