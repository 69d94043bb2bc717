#pragma once
// The binding of the port library (libportlynx.so) and the few port
// operations the device protocol needs.
//
// The library is loaded once at start-up from the running program's own
// folder by absolute path - never from the current folder or a search path -
// and its fourteen exports are bound by name. All fourteen must be present;
// when one is missing nothing of the library is called and it is released.
//
// A DeviceSession (devicelink/device_session.h) holds the binding and
// offers the port operations on it.
//
// Received system-exclusive data arrive on the library's input thread in
// ReceiveToQueue, which assembles whole messages into the receive queue of
// the session whose input port is open; the protocol reads them on its own
// thread with ReadMessage or waits for them with WaitForMessage.

#include "devicelink/receive_queue.h"
#include "portlib/portlynx.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class DynamicLibrary;
}

namespace devicelink {

// The four entry points shared by both ports take the port's kind first
// (1 input, 0 output); each block carries its kind value.
class PortEntryBlock {
public:
    explicit PortEntryBlock(int32_t kind) : kind(kind) {}
    virtual ~PortEntryBlock() = default;
    int32_t kind;
    PFN_ENTRYcomSetDeviceID comSetDeviceID = nullptr;
    PFN_ENTRYcomGetDeviceID comGetDeviceID = nullptr;
    PFN_ENTRYcomGetErrorText comGetErrorText = nullptr;
    PFN_ENTRYcomGetLastResult comGetLastResult = nullptr;
};

class PortInputEntries final : public PortEntryBlock {
public:
    PortInputEntries() : PortEntryBlock(1) {}
    PFN_ENTRYinOpen inOpen = nullptr;
    PFN_ENTRYinClose inClose = nullptr;
    PFN_ENTRYinStart inStart = nullptr;
    PFN_ENTRYinStop inStop = nullptr;
};

class PortOutputEntries final : public PortEntryBlock {
public:
    PortOutputEntries() : PortEntryBlock(0) {}
    PFN_ENTRYoutOpen outOpen = nullptr;
    PFN_ENTRYoutClose outClose = nullptr;
    PFN_ENTRYoutWrite outWrite = nullptr;
    PFN_ENTRYoutDump outDump = nullptr;
};

// A loaded library and its bound entry points. Sessions hold it (shared
// between the sessions of one process that use the same loaded library).
class PortLibrary {
public:
    PortLibrary();
    // Closes both ports and releases a loaded library, as UnloadPortLibrary,
    // but calls into the library only when every entry point was bound.
    virtual ~PortLibrary();
    PortLibrary(const PortLibrary&) = delete;
    PortLibrary& operator=(const PortLibrary&) = delete;

    PortInputEntries input;
    PortOutputEntries output;
    PFN_ENTRYctrlGetSysCurInstrument ctrlGetSysCurInstrument = nullptr;
    PFN_ENTRYctrlSelectDevice ctrlSelectDevice = nullptr;
    std::unique_ptr<platform::DynamicLibrary> library; // null when not loaded
    bool complete = false;                         // all fourteen bound
};

// File name of the port library, looked for in the program's folder, then
// in kPortLibraryInstallFolder of the folder above it (bin/../lib/novodesk,
// where an installation puts it), each by its absolute path.
inline constexpr const char* kPortLibraryFileName = "libportlynx.so";
inline constexpr const char* kPortLibraryInstallFolder = "lib/novodesk";

// Loads and binds the library at `absolutePath`; null (silently) when it
// cannot be opened or lacks an entry point (then nothing of it is called).
std::unique_ptr<PortLibrary> LoadPortLibraryAt(const std::string& absolutePath);
// The path LoadPortLibrary looks at: beside the program, or in
// kPortLibraryInstallFolder above it; empty when the program's folder is
// unknown.
std::string PortLibraryPath();

// What happened to one message, for the senders that must not lose one:
// the library refuses a long message without an error code when its 16
// output slots are all in the driver's hands (NoFreeSlot), which the caller
// waits out and retries.
enum class SendOutcome { Sent, NotOnDevice, NoFreeSlot, Failed };

// The system removed the device of an open port since it was opened (the
// interface unplugged, its JACK client gone): the port library's callback
// without bytes, or a port whose last result is kPortGoneResult
// (DeviceSession::DevicePortsGone).
inline constexpr uint32_t kPortGoneResult = 6;

} // namespace devicelink

// The library's receive callback. Its C signature carries no user pointer,
// so it reaches the session through the one registration the process keeps:
// the session whose input port is open (set before the port opens, cleared
// after it closes - the library delivers nothing outside that span). Bytes
// that arrive while no session's port is open are dropped. No bytes and
// length 0: the input's device is gone.
extern "C" void ReceiveToQueue(const uint8_t* bytes, int32_t length);

namespace devicelink {

// Device capabilities: what the start-up and the device setup dialog compare
// and show.
struct MidiDeviceCaps {
    std::string productName;
};
int32_t GetInputDeviceCount();
int32_t GetOutputDeviceCount();
int GetInputDeviceCaps(MidiDeviceCaps& caps, int32_t device);  // 0 ok, 5 failure
int GetOutputDeviceCaps(MidiDeviceCaps& caps, int32_t device); // 0 ok, 5 failure
// The lowest device number whose product name equals `name` exactly; -1.
int32_t FindInputDevice(const std::string& name);
int32_t FindOutputDevice(const std::string& name);

} // namespace devicelink
