#pragma once
// Turning the port names that MIDI systems report into the product names
// that the user sees and that the settings store. Pure functions, so that
// they are tested without any MIDI system.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The client name under which our own programs appear in the MIDI systems
// (RtMidi clients of novodesk and novox). Their ports are never listed.
inline constexpr std::string_view kOwnMidiClientName = "novodesk";

// One raw port name as a product name:
//  - ALSA sequencer names end in the client and port numbers ("UM-ONE:UM-ONE
//    MIDI 1 24:0"); those numbers change when a device is re-plugged or the
//    clients start in another order, so they are cut off;
//  - surrounding white space is removed;
//  - a client named after its port ("mysim:mysim", and "mysim-01:mysim",
//    JACK's name for a second client "mysim") is the port's name alone
//    ("mysim"), so that a virtual port pair of two clients shows one name
//    in both directions.
// Other JACK names ("client:port") carry no numbers and stay as they are.
std::string CleanPortName(std::string_view raw);

// Whether a raw port name should be left out of the device list: our own
// ports (client part equal to kOwnMidiClientName) and the ALSA sequencer's
// "Midi Through" loop-back, which is no device and echoes what is sent to it.
bool IsHiddenPort(std::string_view raw);

// Cleans a whole list in order, leaving hidden ports out. `kept` receives the
// index into `raw` of each name returned. Names that come out equal (two
// interfaces of the same model) get " (2)", " (3)", ... in the order listed,
// so that every entry stays distinguishable.
std::vector<std::string> CleanPortNames(const std::vector<std::string>& raw, std::vector<size_t>* kept);

} // namespace platform
