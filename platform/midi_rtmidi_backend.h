#pragma once
// The ALSA sequencer and JACK as MIDI backends, through RtMidi.

#include "platform/midi_backend.h"

#include <memory>
#include <vector>

namespace platform {

// One backend per MIDI system that RtMidi was built with, ALSA first, then
// JACK. A backend whose system is missing (no sequencer device, no JACK
// server running) lists no ports; it is asked again at every renumbering,
// so a JACK server started later shows up.
std::vector<std::unique_ptr<MidiBackend>> MakeRtMidiBackends();

} // namespace platform
