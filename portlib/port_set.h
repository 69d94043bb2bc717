#pragma once
// The port library's two ports and its input thread, over the device layer
// (platform/midi_device.h). Window-free; the exports in exports.cpp are thin
// calls into one PortSet.
//
// Port operations first clear the port's last result, and return 1 when it
// is still 0 afterwards and 0 otherwise (the "port result"); the code stays
// for GetLastResult and GetErrorText.

#include "platform/midi_device.h"
#include "portlib/portlynx.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace portlib {

enum : int32_t { kOutputPortKind = 0, kInputPortKind = 1 };

class MidiPort {
public:
    explicit MidiPort(int32_t kind) : kind_(kind) {}
    virtual ~MidiPort() = default;
    MidiPort(const MidiPort&) = delete;
    MidiPort& operator=(const MidiPort&) = delete;

    // Takes `number` only when it is below the direction's device count,
    // compared unsigned so that -1 is never taken. Returns the previous
    // number either way; an open port keeps its device until reopened.
    virtual int32_t SetDeviceNumber(int32_t number);
    virtual int32_t GetDeviceNumber() const { return deviceNumber_; }
    // The text of the last result; returns the result of the text call.
    // While the port is open on a device that the system removed, the last
    // result is kMidiNoDriver whatever ran since, until the port is closed.
    virtual uint32_t GetErrorText(std::string& out) const;
    virtual uint32_t GetLastResult() const { return DeviceGone() ? platform::kMidiNoDriver : lastResult_; }

    int32_t kind() const { return kind_; }
    // The first device whose product name equals `name` byte for byte
    // becomes the device number; nothing changes when there is none.
    void ChooseDeviceNamed(const std::string& name);

protected:
    int32_t PortResult() const { return lastResult_ == platform::kMidiOk ? 1 : 0; }
    virtual bool DeviceGone() const { return false; }
    uint32_t DeviceCount() const;

    int32_t kind_;
    int32_t deviceNumber_ = 0;
    platform::MidiResult lastResult_ = platform::kMidiOk;
};

// The input port and the thread that hands filled buffers to the caller.
//
// The device layer reports each filled buffer to the thread through a
// blocking queue; the thread copies the bytes into its own hand-over buffer,
// calls the ReceiveCallback with them, and queues the buffer on the device
// again. Closing the port marks it closing first (so the thread queues no
// buffer again), stops and resets the device (which returns every buffer),
// then waits until the thread has handled everything posted before; only
// then are the buffers freed. So no buffer is freed while the thread or the
// device still holds it. When the system removes the device's port, the
// thread calls the ReceiveCallback once more, with no bytes, after the last
// bytes it handed over: the receiver's signal to stop waiting.
class MidiInPort final : public MidiPort {
public:
    static constexpr int kBufferCount = 16;
    static constexpr uint32_t kBufferSize = 1024;

    MidiInPort();
    ~MidiInPort() override; // closes the port, then ends the thread

    int32_t Open(ReceiveCallback callback, int32_t number);
    int32_t Close();
    int32_t Start();
    int32_t Stop();
    bool IsOpen() const { return device_ != nullptr; }
    // The MIDI system of the open device; empty while closed.
    std::string System() const { return device_ ? device_->System() : std::string(); }
    std::thread::id ThreadId() const { return thread_.get_id(); }

private:
    struct Post {
        enum Kind { Buffer, Gone, Sync, Quit } kind;
        platform::MidiHeader* header = nullptr;
    };

    void Enqueue(Post post);
    void Run();
    void HandOver(platform::MidiHeader& header);
    bool SetUpBuffers();
    void ReleaseBuffers();
    bool DeviceGone() const override { return device_ && device_->Gone(); }
    // Returns once the thread has handled every post made before the call.
    void WaitForThread();

    std::atomic<ReceiveCallback> callback_{nullptr};
    std::unique_ptr<platform::MidiIn> device_;
    platform::MidiHeader headers_[kBufferCount];
    std::atomic<bool> closing_{false};

    std::mutex postMutex_;
    std::condition_variable posted_;
    std::deque<Post> posts_;
    uint64_t postsMade_ = 0;
    uint64_t postsHandled_ = 0;
    std::condition_variable handled_;
    uint8_t handOver_[kBufferSize];
    std::thread thread_;
};

// The output port with its 16 slots. A slot holds one message's copy from
// the moment it is handed to the device until the device reports it done;
// its busy mark is atomic because the device's sender thread clears it.
class MidiOutPort final : public MidiPort {
public:
    static constexpr int kSlotCount = 16;

    MidiOutPort() : MidiPort(kOutputPortKind) {}
    ~MidiOutPort() override;

    int32_t Open(int32_t number);
    // Waits until every queued message has left the line, then closes.
    int32_t Close();
    int32_t Write(const uint8_t* bytes, int32_t length);
    int32_t Dump(const uint8_t* bytes, int32_t length);
    bool IsOpen() const { return device_ != nullptr; }
    std::string System() const { return device_ ? device_->System() : std::string(); }
    int BusySlots() const;

private:
    bool DeviceGone() const override { return device_ && device_->Gone(); }
    struct Slot {
        platform::MidiHeader header;
        std::atomic<bool> busy{false};
    };

    int32_t Long(const uint8_t* bytes, int32_t length);
    void OnDone(platform::MidiHeader* header);
    void FreeSlot(Slot& slot);

    Slot slots_[kSlotCount];
    std::unique_ptr<platform::MidiOut> device_;
    std::mutex doneMutex_; // only to wake a closing thread
    std::condition_variable done_;
};

// The library-wide pair of ports: the input port first, then the output
// port; destroyed in the opposite order. Both start on the device that is
// named like the current instrument, if there is one, else on device 0.
class PortSet {
public:
    explicit PortSet(const std::optional<std::string>& currentInstrument);
    MidiPort& Port(int32_t kind) { return kind == kInputPortKind ? static_cast<MidiPort&>(in) : out; }

    MidiInPort in;
    MidiOutPort out;
};

// Copies `text` into a caller's buffer of `capacity` bytes as the exports
// promise: at most capacity - 1 bytes, never cutting a UTF-8 character,
// then a NUL.
void CopyOutString(const std::string& text, char* out, int32_t capacity);

} // namespace portlib
