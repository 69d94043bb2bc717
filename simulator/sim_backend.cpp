// The simulator behind the device layer's backend interface.

#include "simulator/sim_backend.h"

#include "platform/midi_backend.h"
#include "simulator/simulator.h"

#include <atomic>

namespace simulator {

namespace {

// One device: each direction can be open once at a time, like a real port.
std::atomic<bool> inputOpen{false};
std::atomic<bool> outputOpen{false};

// The simulator's memory is its state file, which other programs use in
// turn (each holding the lock on the device while it has the ports open):
// the memory is read again when this program opens the first port, and a
// change is written when it closes the last one.
void Opening(std::atomic<bool>& other) {
    if (!other.load()) SharedSimulator().Refresh();
}
void Closed(std::atomic<bool>& other) {
    if (!other.load()) SharedSimulator().Flush();
}

class SimInput final : public platform::MidiInputConnection {
public:
    explicit SimInput(platform::MidiReceiver receiver) {
        SharedSimulator().SetOutput(
            [receiver = std::move(receiver)](const uint8_t* bytes, size_t length) { receiver(bytes, length); });
    }
    ~SimInput() override {
        SharedSimulator().SetOutput({});
        inputOpen.store(false);
        Closed(outputOpen);
    }
};

class SimOutput final : public platform::MidiOutputConnection {
public:
    ~SimOutput() override {
        outputOpen.store(false);
        Closed(inputOpen);
    }
    platform::MidiResult Send(const uint8_t* bytes, size_t length) override {
        if (!bytes && length) return platform::kMidiInvalidParam;
        SharedSimulator().Receive(bytes, length);
        return platform::kMidiOk;
    }
    // The hold-output fault: the device takes every message, but its buffer
    // never comes back.
    bool KeepsSentMessages() const override { return SharedSimulator().GetFaults().holdOutput; }
};

class SimBackend final : public platform::MidiBackend {
public:
    std::string SystemName() const override { return "Simulator"; }
    std::vector<std::string> PortNames(platform::MidiDirection) override { return {kSimulatorPortName}; }
    // Locked by its name together with its state file: programs that share
    // that file share one simulated memory and take turns on it.
    std::string LockName(const std::string& portName) const override {
        if (portName != kSimulatorPortName) return {};
        return StateLockName(DefaultStatePath());
    }

    std::unique_ptr<platform::MidiInputConnection> OpenInput(size_t index, platform::MidiReceiver receiver,
                                                             platform::MidiResult& result) override {
        if (index != 0 || !receiver) {
            result = index != 0 ? platform::kMidiBadDeviceId : platform::kMidiInvalidParam;
            return nullptr;
        }
        if (inputOpen.exchange(true)) {
            result = platform::kMidiAllocated;
            return nullptr;
        }
        Opening(outputOpen);
        result = platform::kMidiOk;
        return std::make_unique<SimInput>(std::move(receiver));
    }

    std::unique_ptr<platform::MidiOutputConnection> OpenOutput(size_t index, platform::MidiResult& result) override {
        if (index != 0) {
            result = platform::kMidiBadDeviceId;
            return nullptr;
        }
        if (outputOpen.exchange(true)) {
            result = platform::kMidiAllocated;
            return nullptr;
        }
        Opening(inputOpen);
        result = platform::kMidiOk;
        return std::make_unique<SimOutput>();
    }
};

} // namespace

std::unique_ptr<platform::MidiBackend> MakeSimulatorBackend() { return std::make_unique<SimBackend>(); }

} // namespace simulator
