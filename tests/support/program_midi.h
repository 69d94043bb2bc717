#pragma once
// The MIDI devices of the programs under test, in a test process: ALSA's and
// JACK's, then the built-in "NovoX Simulator", registered with the device
// layer as novodesk and novox register them (once per process). A test
// program that includes this links novo_mididevice and novo_simulator.

#include "platform/midi_device.h"
#include "platform/midi_rtmidi_backend.h"
#include "simulator/sim_backend.h"

#include <mutex>

namespace testsupport {

inline void RegisterProgramMidiBackends() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (auto& backend : platform::MakeRtMidiBackends()) platform::RegisterMidiBackend(std::move(backend));
        platform::RegisterMidiBackend(simulator::MakeSimulatorBackend());
    });
}

} // namespace testsupport
