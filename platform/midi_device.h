#pragma once
// The system MIDI interface of the port library: numbered devices per
// direction with their product names, and input and output devices that
// work with caller-owned buffer headers.
//
// Devices are numbered across the MIDI systems that the program registered
// (RegisterMidiBackend), in the order of registration: the programs register
// the ALSA sequencer, JACK, and last the simulator (see
// platform/midi_backend.h). A MIDI system that is missing (no sequencer
// device, no JACK server) simply contributes no devices. The numbering is
// taken afresh by every MidiInGetNumDevs/MidiOutGetNumDevs call and every
// open; capability queries refer to the numbering taken last.
//
// Input. A MidiIn collects only system-exclusive bytes (F0 ... F7) into the
// buffers that the caller queued with AddBuffer, in queue order. A buffer is
// handed back (flags: done set, in-queue cleared) when its message ended
// with F7, when it is full (a longer message continues in the next buffer),
// on Stop (a partly filled buffer), and on Reset (every queued buffer, most
// with 0 bytes recorded). Each hand-back is reported through the notifier
// given to Open, on a thread of the device layer, in order. Real-time bytes
// (F8-FF) are dropped wherever they are; other messages never reach a
// buffer; bytes that arrive while no buffer is queued are lost, and so is
// the rest of their message.
//
// Output. A MidiOut sends each message handed to LongMsg/ShortMsg in order,
// from a thread of its own, no faster than a 31 250-baud MIDI line carries
// it (10 bits a byte, 320 us), on the program clock (platform/clock.h). A
// long message's header is reported done once its last byte would have
// left the line, which is also when the next message may be sent. Neither
// call waits; a failure of the system while sending is returned by the next
// LongMsg, ShortMsg or Close call.
//
// Like the classic multimedia interface, these calls return a MidiResult
// (0 = success) and never throw.

#include "platform/midi_backend.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

inline constexpr MidiResult kMidiBadErrorNumber = 9; // MidiResultText: unknown code

// Header flags.
inline constexpr uint32_t kMidiHeaderDone = 0x1;
inline constexpr uint32_t kMidiHeaderPrepared = 0x2;
inline constexpr uint32_t kMidiHeaderInQueue = 0x4;

// A buffer header, owned by the caller. While kMidiHeaderInQueue is set the
// device layer owns the header and its data; the caller may touch neither.
struct MidiHeader {
    uint8_t* data = nullptr;
    uint32_t bufferLength = 0;
    uint32_t bytesRecorded = 0;
    uint32_t flags = 0;
    void* user = nullptr; // free for the caller
};

struct MidiCaps {
    std::string productName;
};

// The devices of every MIDI system, numbered.
class MidiSystem {
public:
    struct Device {
        MidiBackend* backend;
        size_t index; // into the backend's PortNames list
        std::string name;
    };

    explicit MidiSystem(std::vector<std::unique_ptr<MidiBackend>> backends);
    ~MidiSystem();
    MidiSystem(const MidiSystem&) = delete;
    MidiSystem& operator=(const MidiSystem&) = delete;

    // One more system, its devices numbered after those of the others.
    void Add(std::unique_ptr<MidiBackend> backend);
    // The name the device `deviceName` is locked by (MidiBackend::LockName):
    // the first system's that has one, else the device's own name.
    std::string LockName(const std::string& deviceName) const;

    // Renumbers the devices of one direction and returns their count.
    uint32_t Refresh(MidiDirection direction);
    // The numbering taken last (taken now if there was none yet).
    std::vector<Device> Devices(MidiDirection direction);

    struct State;
    std::shared_ptr<State> state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// The program's MIDI system. The device layer names no MIDI system itself:
// each program's entry point (novodesk, novox, the port library, the test
// programs) registers the ones it lists, before it first uses a device,
// in the order their devices are numbered. novodesk, novox and the port
// library register
//     for (auto& backend : platform::MakeRtMidiBackends())  // ALSA, JACK
//         platform::RegisterMidiBackend(std::move(backend));
//     platform::RegisterMidiBackend(MakeSimulatorBackend()); // "NovoX Simulator"
// A program that registers none lists no devices.
MidiSystem& GetMidiSystem();
void RegisterMidiBackend(std::unique_ptr<MidiBackend> backend);
// Installs another system (tests); nullptr restores the program's own. The
// caller keeps ownership and must uninstall it before destroying it.
void SetMidiSystem(MidiSystem* system);
// The name under which a program locks the device `deviceName` for a
// command (GetMidiSystem().LockName).
std::string MidiDeviceLockName(const std::string& deviceName);

uint32_t MidiInGetNumDevs();
uint32_t MidiOutGetNumDevs();
MidiResult MidiInGetDevCaps(uint32_t device, MidiCaps& caps);
MidiResult MidiOutGetDevCaps(uint32_t device, MidiCaps& caps);
// The text of a result code; kMidiOk, or kMidiBadErrorNumber when the code
// is unknown (text then says so).
MidiResult MidiResultText(MidiResult code, std::string& text);

// LongData: a buffer handed back. Gone: the system removed the device's
// port (header null), reported once, after the buffers handed back before;
// the device stays open until Close and receives nothing more.
enum class MidiInEvent { LongData, Gone };
using MidiInNotifier = std::function<void(MidiInEvent, MidiHeader*)>;
using MidiOutNotifier = std::function<void(MidiHeader*)>; // a long message is done

class MidiIn {
public:
    // Opens input device `device` of the current numbering. A device can be
    // open once per process at a time (kMidiAllocated otherwise).
    static MidiResult Open(uint32_t device, MidiInNotifier notifier, std::unique_ptr<MidiIn>& out);
    ~MidiIn(); // closes as Reset + Close would

    MidiResult PrepareHeader(MidiHeader& header);
    MidiResult UnprepareHeader(MidiHeader& header); // kMidiStillPlaying while queued
    MidiResult AddBuffer(MidiHeader& header);
    MidiResult Start();
    MidiResult Stop();
    MidiResult Reset();
    // kMidiStillPlaying while buffers are queued (Reset first). After a
    // successful Close the notifier is never called again.
    MidiResult Close();
    // The MIDI system the device belongs to (its backend's SystemName).
    const std::string& System() const;
    // The system removed the device's port since it was opened.
    bool Gone() const;

    struct Impl;

private:
    explicit MidiIn(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

class MidiOut {
public:
    static MidiResult Open(uint32_t device, MidiOutNotifier notifier, std::unique_ptr<MidiOut>& out);
    ~MidiOut(); // resets and closes

    MidiResult PrepareHeader(MidiHeader& header);
    MidiResult UnprepareHeader(MidiHeader& header); // kMidiStillPlaying while queued
    MidiResult LongMsg(MidiHeader& header);
    // Up to three bytes packed first byte lowest; as many bytes as the
    // status byte's message has.
    MidiResult ShortMsg(uint32_t packed);
    // Messages not yet sent are dropped and their headers reported done, as
    // are the sent ones whose buffers the system kept.
    MidiResult Reset();
    // kMidiStillPlaying while headers are queued.
    MidiResult Close();
    const std::string& System() const;
    // The system removed the device's port since it was opened: the queued
    // messages were dropped (reported done) and LongMsg and ShortMsg return
    // kMidiNoDriver from then on.
    bool Gone() const;

    struct Impl;

private:
    explicit MidiOut(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

// Microseconds that `bytes` take on a 31 250-baud line.
inline constexpr uint64_t MidiWireMicros(size_t bytes) { return static_cast<uint64_t>(bytes) * 320; }

} // namespace platform
