#pragma once
// The current instrument: the product name of the MIDI device that the user
// prefers for both directions, which the ports start on when the library is
// loaded. Linux has no system-wide MIDI mapper, so it is one key of
// novodesk's own settings file (platform/settings_file.h, read without Qt):
//
//     [MidiMapper]
//     CurrentInstrument=UM-ONE:UM-ONE MIDI 1
//
// Absent or empty: there is no current instrument.

#include <optional>
#include <string>

namespace portlib {

std::optional<std::string> ReadCurrentInstrument();

} // namespace portlib
