#include "portlib/port_set.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>

using namespace platform;

namespace portlib {

// ------------------------------------------------------------------ MidiPort

uint32_t MidiPort::DeviceCount() const {
    return kind_ == kInputPortKind ? MidiInGetNumDevs() : MidiOutGetNumDevs();
}

int32_t MidiPort::SetDeviceNumber(int32_t number) {
    int32_t previous = deviceNumber_;
    if (static_cast<uint32_t>(number) < DeviceCount()) deviceNumber_ = number;
    return previous;
}

uint32_t MidiPort::GetErrorText(std::string& out) const { return MidiResultText(GetLastResult(), out); }

void MidiPort::ChooseDeviceNamed(const std::string& name) {
    uint32_t count = DeviceCount();
    for (uint32_t d = 0; d < count; ++d) {
        MidiCaps caps;
        MidiResult r = kind_ == kInputPortKind ? MidiInGetDevCaps(d, caps) : MidiOutGetDevCaps(d, caps);
        if (r == kMidiOk && caps.productName == name) {
            deviceNumber_ = static_cast<int32_t>(d);
            return;
        }
    }
}

// ---------------------------------------------------------------- MidiInPort

MidiInPort::MidiInPort() : MidiPort(kInputPortKind) {
    std::memset(handOver_, 0, sizeof handOver_);
    thread_ = std::thread([this] { Run(); });
    // Real-time where the system lets us, so that a busy desktop does not
    // keep the driver waiting for its buffers; an ordinary user usually may
    // not, and the thread then runs at normal priority. A low real-time
    // priority: the thread only copies bytes and must not push the audio
    // threads of a JACK server aside.
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 9;
    pthread_setschedparam(thread_.native_handle(), SCHED_FIFO, &param);
}

MidiInPort::~MidiInPort() {
    Close();
    Enqueue({Post::Quit});
    if (thread_.joinable()) thread_.join();
}

void MidiInPort::Enqueue(Post post) {
    {
        std::lock_guard lock(postMutex_);
        posts_.push_back(post);
        ++postsMade_;
    }
    posted_.notify_one();
}

void MidiInPort::Run() {
    while (true) {
        Post post;
        {
            std::unique_lock lock(postMutex_);
            posted_.wait(lock, [&] { return !posts_.empty(); });
            post = posts_.front();
            posts_.pop_front();
        }
        if (post.kind == Post::Buffer) HandOver(*post.header);
        if (post.kind == Post::Gone && !closing_.load()) {
            if (ReceiveCallback callback = callback_.load()) callback(nullptr, 0);
        }
        {
            std::lock_guard lock(postMutex_);
            ++postsHandled_;
        }
        handled_.notify_all();
        if (post.kind == Post::Quit) return;
    }
}

void MidiInPort::HandOver(MidiHeader& header) {
    // A header released by a close that ran on this very thread (from inside
    // the callback) has lost its done flag: nothing to do.
    if (!(header.flags & kMidiHeaderDone)) return;
    if (header.bytesRecorded != 0 && header.data) {
        uint32_t n = header.bytesRecorded < kBufferSize ? header.bytesRecorded : kBufferSize;
        std::memcpy(handOver_, header.data, n);
        if (ReceiveCallback callback = callback_.load()) callback(handOver_, static_cast<int32_t>(n));
    }
    if (closing_.load()) return;
    header.bytesRecorded = 0;
    header.flags = 0;
    // Failures here take this buffer out of circulation until the port is
    // reopened; input goes on with the others.
    if (device_ && device_->PrepareHeader(header) == kMidiOk) device_->AddBuffer(header);
}

void MidiInPort::WaitForThread() {
    if (std::this_thread::get_id() == thread_.get_id()) return; // called from the callback
    std::unique_lock lock(postMutex_);
    uint64_t target = postsMade_ + 1;
    posts_.push_back({Post::Sync});
    ++postsMade_;
    posted_.notify_one();
    handled_.wait(lock, [&] { return postsHandled_ >= target; });
}

int32_t MidiInPort::Open(ReceiveCallback callback, int32_t number) {
    lastResult_ = kMidiOk;
    if (device_) return 1; // callback and device number stay as they are
    if (number != -1) deviceNumber_ = number;
    callback_.store(callback);
    closing_.store(false);
    lastResult_ = MidiIn::Open(static_cast<uint32_t>(deviceNumber_),
                               [this](MidiInEvent event, MidiHeader* header) {
                                   Enqueue(event == MidiInEvent::Gone ? Post{Post::Gone} : Post{Post::Buffer, header});
                               },
                               device_);
    if (lastResult_ != kMidiOk) {
        device_.reset();
        return 0;
    }
    if (!SetUpBuffers()) {
        MidiResult failure = lastResult_;
        ReleaseBuffers();
        if (failure != kMidiOk) lastResult_ = failure;
        return 0; // the device stays open until Close
    }
    return PortResult();
}

bool MidiInPort::SetUpBuffers() {
    for (MidiHeader& h : headers_) h = MidiHeader{};
    for (MidiHeader& h : headers_) {
        h.data = static_cast<uint8_t*>(std::calloc(1, kBufferSize));
        if (!h.data) {
            lastResult_ = kMidiNoMemory;
            return false;
        }
        h.bufferLength = kBufferSize;
        lastResult_ = device_->PrepareHeader(h);
        if (lastResult_ == kMidiOk) lastResult_ = device_->AddBuffer(h);
        if (lastResult_ != kMidiOk) return false;
    }
    return true;
}

void MidiInPort::ReleaseBuffers() {
    closing_.store(true);
    if (device_) {
        device_->Stop();
        device_->Reset(); // every queued buffer comes back to the thread
    }
    WaitForThread();
    if (device_) {
        // The thread may have been queuing a buffer again just as closing
        // began (it had looked at the flag a moment before). It has finished
        // that now and will queue nothing more: one more reset brings such a
        // buffer back, and the wait lets the thread let go of it.
        device_->Reset();
        WaitForThread();
    }
    for (MidiHeader& h : headers_) {
        if (h.flags & kMidiHeaderInQueue) {
            // Still the device's: losing the memory beats freeing it under
            // the device. Cannot happen after the second reset.
            continue;
        }
        if (device_) device_->UnprepareHeader(h);
        std::free(h.data);
        h = MidiHeader{};
    }
}

int32_t MidiInPort::Close() {
    lastResult_ = kMidiOk;
    if (!device_) return 1;
    lastResult_ = device_->Stop();
    lastResult_ = device_->Reset();
    ReleaseBuffers();
    lastResult_ = device_->Close();
    if (lastResult_ != kMidiOk) {
        device_->Reset();
        lastResult_ = device_->Close();
    }
    device_.reset();
    return PortResult();
}

int32_t MidiInPort::Start() {
    lastResult_ = kMidiOk;
    if (device_) lastResult_ = device_->Start();
    return PortResult();
}

int32_t MidiInPort::Stop() {
    lastResult_ = kMidiOk;
    if (device_) {
        lastResult_ = device_->Stop();
        if (lastResult_ == kMidiOk) lastResult_ = device_->Reset();
        // The reset hands every buffer back to the thread, which queues it
        // again; once Stop returns they are all queued, so a Start right
        // after it loses nothing.
        WaitForThread();
    }
    return PortResult();
}

// --------------------------------------------------------------- MidiOutPort

MidiOutPort::~MidiOutPort() { Close(); }

int MidiOutPort::BusySlots() const {
    int n = 0;
    for (const Slot& s : slots_) n += s.busy.load(std::memory_order_acquire) ? 1 : 0;
    return n;
}

void MidiOutPort::OnDone(MidiHeader* header) {
    auto* slot = static_cast<Slot*>(header->user);
    if (!slot) return;
    {
        std::lock_guard lock(doneMutex_);
        slot->busy.store(false, std::memory_order_release);
    }
    done_.notify_all();
}

int32_t MidiOutPort::Open(int32_t number) {
    lastResult_ = kMidiOk;
    if (device_) return 1;
    if (number != -1) deviceNumber_ = number;
    lastResult_ = MidiOut::Open(static_cast<uint32_t>(deviceNumber_), [this](MidiHeader* h) { OnDone(h); }, device_);
    if (lastResult_ != kMidiOk) device_.reset();
    return PortResult();
}

void MidiOutPort::FreeSlot(Slot& slot) {
    if (slot.header.data && device_) device_->UnprepareHeader(slot.header);
    std::free(slot.header.data);
    slot.header = MidiHeader{};
}

int32_t MidiOutPort::Close() {
    lastResult_ = kMidiOk;
    if (!device_) return 1;
    // Let what is queued leave the line first: closing earlier would cut the
    // last messages of a transfer off. Only a MIDI system that stopped
    // taking bytes could make this wait long, so it is bounded by the real
    // time that what the slots hold needs at real speed (the program clock
    // may run faster, never slower), plus two seconds.
    uint64_t wireUs = 0;
    for (Slot& s : slots_)
        if (s.busy.load(std::memory_order_acquire)) wireUs += MidiWireMicros(s.header.bufferLength);
    {
        std::unique_lock lock(doneMutex_);
        done_.wait_for(lock, std::chrono::microseconds(wireUs) + std::chrono::seconds(2),
                       [&] { return BusySlots() == 0; });
    }
    if (BusySlots() != 0) device_->Reset();
    for (Slot& s : slots_)
        if (!s.busy.load(std::memory_order_acquire)) FreeSlot(s);
    lastResult_ = device_->Close();
    // Destroying the device ends its sender; every header it still had is
    // reported done before that, so the remaining slots are ours again.
    device_.reset();
    for (Slot& s : slots_) {
        s.busy.store(false);
        FreeSlot(s);
    }
    return PortResult();
}

int32_t MidiOutPort::Write(const uint8_t* bytes, int32_t length) {
    lastResult_ = kMidiOk;
    if (!bytes || length <= 0) return 0;
    if (!device_ && !Open(-1)) return 0;
    if (length <= 3 && bytes[0] < 0xF0) {
        uint32_t packed = 0;
        for (int32_t i = 0; i < length; ++i) packed |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        lastResult_ = device_->ShortMsg(packed);
        return PortResult();
    }
    return Long(bytes, length);
}

int32_t MidiOutPort::Dump(const uint8_t* bytes, int32_t length) {
    lastResult_ = kMidiOk;
    if (!bytes || length <= 0) return 0;
    if (!device_ && !Open(-1)) return 0;
    return Long(bytes, length);
}

int32_t MidiOutPort::Long(const uint8_t* bytes, int32_t length) {
    Slot* slot = nullptr;
    for (Slot& s : slots_) {
        if (!s.busy.load(std::memory_order_acquire)) {
            slot = &s;
            break;
        }
    }
    if (!slot) return 0; // all 16 still with the device: nothing is sent
    FreeSlot(*slot);
    auto* copy = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(length)));
    if (!copy) return 0;
    std::memcpy(copy, bytes, static_cast<size_t>(length));
    slot->header.data = copy;
    slot->header.bufferLength = static_cast<uint32_t>(length);
    slot->header.user = slot;
    slot->busy.store(true, std::memory_order_release);
    lastResult_ = device_->PrepareHeader(slot->header);
    if (lastResult_ == kMidiOk) lastResult_ = device_->LongMsg(slot->header);
    // A message the device refused is not in its hands: the slot is free
    // again, or sixteen refusals would block the port for good.
    if (lastResult_ != kMidiOk) slot->busy.store(false, std::memory_order_release);
    return PortResult();
}

// ------------------------------------------------------------------- PortSet

PortSet::PortSet(const std::optional<std::string>& currentInstrument) {
    if (currentInstrument) {
        in.ChooseDeviceNamed(*currentInstrument);
        out.ChooseDeviceNamed(*currentInstrument);
    }
}

void CopyOutString(const std::string& text, char* out, int32_t capacity) {
    if (!out || capacity < 1) return;
    size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    // Back up over UTF-8 continuation bytes so no character is cut in two.
    if (n < text.size())
        while (n > 0 && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace portlib
