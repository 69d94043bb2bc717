#pragma once
// The binding of the port library (libportlynx.so) and the few port
// operations the device protocol needs.
//
// The library is loaded once at start-up from the running program's own
// folder by absolute path - never from the current folder or a search path -
// and its fourteen exports are bound by name. All fourteen must be present;
// when one is missing nothing of the library is called and it is released.
//
// Results follow the port wrappers' convention: 0 ok, 5 failure. While no
// library is bound, the open and close operations and SendToDevice return
// 0, the checks return 0.
//
// Received system-exclusive data arrive on the library's input thread in
// ReceiveToQueue, which assembles whole messages into the program-wide
// receive queue; the protocol reads them on its own thread with ReadMessage
// or waits for them with WaitForMessage.

#include "devicelink/receive_queue.h"
#include "portlib/portlynx.h"

#include <cstdint>
#include <memory>
#include <string>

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

namespace platform {
class DynamicLibrary;
}

// The bound library. One at most, program-wide (null while not loaded).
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

// The bound library, or null.
PortLibrary* GetPortLibrary();

// File name of the port library, looked for in the program's folder, then
// in kPortLibraryInstallFolder of the folder above it (bin/../lib/novodesk,
// where an installation puts it), each by its absolute path.
inline constexpr const char* kPortLibraryFileName = "libportlynx.so";
inline constexpr const char* kPortLibraryInstallFolder = "lib/novodesk";

// 1 loaded and bound, 0 not (silently). A second call while loaded returns
// 0 and keeps the binding.
int LoadPortLibrary();
// The same with the library's absolute path given (tests, tools).
int LoadPortLibraryFrom(const std::string& absolutePath);
// Closes both ports, releases the library. Nothing happens when not loaded.
void UnloadPortLibrary();

int OpenInputPort(int32_t device);
int IsInputPortOn(int32_t device);
int OpenOutputPort(int32_t device);
int IsOutputPortOn(int32_t device);
int CloseInputPort();
int CloseOutputPort();

// Sends `length` bytes as one long message when the library's output port is
// on `device`; the result is the output port's last result (0 = success),
// and 0 when nothing was sent because the port is on another device.
int32_t SendToDevice(const uint8_t* bytes, uint32_t length, int32_t device);

// What happened to one message, for the senders that must not lose one.
enum class SendOutcome { Sent, NotOnDevice, NoFreeSlot, Failed };
// The same send with its true outcome: the library refuses a long message
// without an error code when its 16 output slots are all in the driver's
// hands (NoFreeSlot), which the caller waits out and retries.
SendOutcome SendToDeviceChecked(const uint8_t* bytes, uint32_t length, int32_t device);

// The system removed the device of an open port since it was opened (the
// interface unplugged, its JACK client gone): the port library's callback
// without bytes, or a port whose last result is kPortGoneResult.
inline constexpr uint32_t kPortGoneResult = 6;
bool DevicePortsGone();

// The oldest complete message, cut to `capacity`; 0 when none.
int32_t ReadMessage(uint8_t* buffer, uint32_t capacity);
// The library's receive callback.
extern "C" void ReceiveToQueue(const uint8_t* bytes, int32_t length);
void ResetReceiveQueue();
// The program-wide queue (loss counts, waiting).
ReceiveQueue& GetReceiveQueue();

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

// The device configuration: product names as stored in the settings and the
// device numbers they resolve to (-1 = no such device).
extern std::string inDeviceName;
extern std::string outDeviceName;
extern int32_t inDeviceNumber;
extern int32_t outDeviceNumber;
