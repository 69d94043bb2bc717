#pragma once
// The NovoX simulator as one MIDI system of the device layer: one input and
// one output port, both named "NovoX Simulator", wired to the process's
// shared simulator (simulator::SharedSimulator()). What the program sends on the
// output port goes into the simulator; its answers come back on the input
// port while that port is open, and are discarded while it is closed, like a
// device whose MIDI OUT nobody listens to. The memory is read again from the
// state file when the first port opens and a change is written when the last
// one closes, so that programs that use the device in turn share one memory.
// The programs that offer the simulator register this backend with the
// device layer (platform::RegisterMidiBackend) after ALSA and JACK, so that
// it is listed last.

#include <memory>

namespace platform {
class MidiBackend;
}

namespace simulator {

inline constexpr const char* kSimulatorPortName = "NovoX Simulator";

std::unique_ptr<platform::MidiBackend> MakeSimulatorBackend();

} // namespace simulator
