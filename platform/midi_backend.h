#pragma once
// One MIDI system behind the device layer (platform/midi_device.h).
//
// The device layer numbers the devices of each direction across every MIDI
// system that the program registered and that is present, in the order of
// registration (platform/midi_device.h): the programs register the ALSA
// sequencer's ports (listed when the machine has a sequencer), JACK's ports
// (when a server runs), and last the built-in simulator, "NovoX Simulator".
// Each system is one MidiBackend, one class per file:
//   platform/midi_rtmidi_backend.h/.cpp   ALSA and JACK through RtMidi
//   simulator/sim_backend.h/.cpp          the NovoX simulator
//
// A backend only moves raw bytes. Buffering into input buffers, the
// system-exclusive filter, pacing output at wire speed and completion
// notifications are the device layer's job, so every backend behaves alike.
//
// How the device layer uses a backend:
//   1. PortNames(direction) lists the ports as the user should see them:
//      stable product names (no ALSA client:port numbers, none of our own
//      ports). The device layer calls it whenever it renumbers the devices;
//      the index into the returned list is what the Open calls take.
//   2. OpenInput(index, receiver) opens one input port. The backend calls
//      `receiver` with bytes as they arrive, from any one thread of its own,
//      in arrival order, split anywhere (a sysex message may come whole,
//      in pieces, or joined with the next one; real-time bytes may sit
//      anywhere). The receiver only copies the bytes and returns.
//      Destroying the returned MidiInputConnection closes the port; once
//      the destructor has returned, `receiver` is never called again.
//   3. OpenOutput(index) opens one output port. Send() hands one complete
//      message to the system and returns without waiting for it to leave;
//      the device layer calls Send() from one thread at a time and no
//      faster than a 31 250-baud line would carry the bytes, so a backend
//      needs no queue of its own. Destroying the MidiOutputConnection
//      closes the port.
//   4. SetGoneHandler(handler), right after an open: the backend calls
//      `handler` once, from a thread of its own, when the system removes
//      the port the connection is on (the USB interface unplugged, the JACK
//      client gone, the server shut down) - also at once when that already
//      happened. After it, Send fails with kMidiNoDriver. A port that comes
//      back is a new port: it needs a new open. A backend whose ports
//      cannot vanish keeps the default, which never calls the handler.
//   A failed open returns nullptr and puts a MidiResult code in `result`.
//   A backend never throws out of these calls and never prints.
//
// The simulator's backend is written beside the simulator, above this layer
// (simulator/sim_backend.h, MakeSimulatorBackend): it names its one input and
// one output port "NovoX Simulator" and shares one simulator per process
// between both directions. The device layer knows it only as one more
// registered backend.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class MidiDirection { In, Out };

// Result codes of the device layer and its backends; 0 is success. The
// values follow the classic multimedia MIDI codes so that programs that
// print them stay familiar. MidiResultText() gives their text.
using MidiResult = uint32_t;
inline constexpr MidiResult kMidiOk = 0;
inline constexpr MidiResult kMidiError = 1;          // unspecified failure
inline constexpr MidiResult kMidiBadDeviceId = 2;    // no device with that number
inline constexpr MidiResult kMidiNotEnabled = 3;     // the MIDI system went away
inline constexpr MidiResult kMidiAllocated = 4;      // device already in use
inline constexpr MidiResult kMidiInvalidHandle = 5;  // port not open
inline constexpr MidiResult kMidiNoDriver = 6;       // the device's port is gone
inline constexpr MidiResult kMidiNoMemory = 7;
inline constexpr MidiResult kMidiInvalidParam = 11;  // null or oversized argument
inline constexpr MidiResult kMidiUnprepared = 64;    // buffer header not prepared
inline constexpr MidiResult kMidiStillPlaying = 65;  // buffer still queued
inline constexpr MidiResult kMidiNotReady = 67;      // output device busy

// Receives raw input bytes (see step 2 above).
using MidiReceiver = std::function<void(const uint8_t* bytes, size_t length)>;

// Called once when the port of a connection is gone (step 4 above).
using MidiGoneHandler = std::function<void()>;

class MidiInputConnection {
public:
    virtual ~MidiInputConnection() = default;
    virtual void SetGoneHandler(MidiGoneHandler) {}
};

class MidiOutputConnection {
public:
    virtual ~MidiOutputConnection() = default;
    // One complete message; kMidiOk or the failure that the system reported.
    virtual MidiResult Send(const uint8_t* bytes, size_t length) = 0;
    // Asked after each Send: true when the system keeps that message's
    // buffer (a driver that takes messages but never reports them done, as
    // the simulator's hold-output fault does). The device layer then leaves
    // the header queued - not done - until the port is reset or closed.
    virtual bool KeepsSentMessages() const { return false; }
    virtual void SetGoneHandler(MidiGoneHandler) {}
};

// Several ports of one backend opened together, for a short exchange with
// many devices at once (the search for the sequencer asks every device). The
// receiver gets the input's position in the list given to OpenPortSet.
// Destroying the set closes every port of it, after what was sent has left;
// once the destructor has returned, the receiver is never called again.
using MidiPortSetReceiver = std::function<void(size_t input, const uint8_t* bytes, size_t length)>;

class MidiPortSet {
public:
    virtual ~MidiPortSet() = default;
    // One complete message to the output at `output` in the list given.
    virtual MidiResult Send(size_t output, const uint8_t* bytes, size_t length) = 0;
};

class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    // "ALSA", "JACK", "Simulator": for diagnostics only.
    virtual std::string SystemName() const = 0;
    virtual std::vector<std::string> PortNames(MidiDirection direction) = 0;
    virtual std::unique_ptr<MidiInputConnection> OpenInput(size_t index, MidiReceiver receiver,
                                                           MidiResult& result) = 0;
    virtual std::unique_ptr<MidiOutputConnection> OpenOutput(size_t index, MidiResult& result) = 0;
    // The ports at `inputs` and `outputs` (indices as for OpenInput and
    // OpenOutput) as one set, where the system opens many ports much faster
    // together than one by one (JACK: one client of ours instead of one a
    // port). nullptr when the backend has no such way (the caller then opens
    // the ports one by one) or the set could not be opened (`result` says).
    virtual std::unique_ptr<MidiPortSet> OpenPortSet(const std::vector<size_t>& inputs,
                                                     const std::vector<size_t>& outputs,
                                                     MidiPortSetReceiver receiver, MidiResult& result) {
        (void)inputs;
        (void)outputs;
        (void)receiver;
        result = kMidiOk;
        return nullptr;
    }
    // The name under which programs lock this system's port `portName` for
    // a command (devicelink/command_lock.h), when that is not the port's own
    // name; empty otherwise (and for a name that is none of its ports).
    virtual std::string LockName(const std::string& portName) const {
        (void)portName;
        return {};
    }
};

} // namespace platform
