#include "platform/midi_device.h"

#include "platform/clock.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace platform {

struct MidiSystem::State {
    std::mutex mutex;
    std::vector<std::unique_ptr<MidiBackend>> backends;
    std::vector<Device> devices[2];
    bool numbered[2] = {false, false};
    std::set<std::string> inUse; // devices open in this process

    static int Slot(MidiDirection d) { return d == MidiDirection::In ? 0 : 1; }

    uint32_t RefreshLocked(MidiDirection direction) {
        std::vector<Device>& list = devices[Slot(direction)];
        list.clear();
        for (auto& backend : backends) {
            std::vector<std::string> names = backend->PortNames(direction);
            for (size_t i = 0; i < names.size(); ++i) list.push_back({backend.get(), i, names[i]});
        }
        numbered[Slot(direction)] = true;
        return static_cast<uint32_t>(list.size());
    }

    const std::vector<Device>& DevicesLocked(MidiDirection direction) {
        if (!numbered[Slot(direction)]) RefreshLocked(direction);
        return devices[Slot(direction)];
    }

    static std::string Key(MidiDirection direction, const Device& d) {
        return std::string(direction == MidiDirection::In ? "in:" : "out:") + d.backend->SystemName() + ":" + d.name;
    }

    void Release(const std::string& key) {
        std::lock_guard lock(mutex);
        inUse.erase(key);
    }
};

MidiSystem::MidiSystem(std::vector<std::unique_ptr<MidiBackend>> backends) : state_(std::make_shared<State>()) {
    state_->backends = std::move(backends);
}

MidiSystem::~MidiSystem() = default;

void MidiSystem::Add(std::unique_ptr<MidiBackend> backend) {
    if (!backend) return;
    std::lock_guard lock(state_->mutex);
    state_->backends.push_back(std::move(backend));
    // The next numbering lists its devices too.
    state_->numbered[0] = state_->numbered[1] = false;
}

std::string MidiSystem::LockName(const std::string& deviceName) const {
    std::lock_guard lock(state_->mutex);
    for (const auto& backend : state_->backends)
        if (std::string name = backend->LockName(deviceName); !name.empty()) return name;
    return deviceName;
}

uint32_t MidiSystem::Refresh(MidiDirection direction) {
    std::lock_guard lock(state_->mutex);
    return state_->RefreshLocked(direction);
}

std::vector<MidiSystem::Device> MidiSystem::Devices(MidiDirection direction) {
    std::lock_guard lock(state_->mutex);
    return state_->DevicesLocked(direction);
}

namespace {

std::mutex systemMutex;
MidiSystem* installedSystem = nullptr;

// The MIDI systems that the program's entry point registered, in their
// order; made empty at the first registration or use.
MidiSystem& ProgramSystem() {
    static MidiSystem system(std::vector<std::unique_ptr<MidiBackend>>{});
    return system;
}

MidiResult Caps(MidiDirection direction, uint32_t device, MidiCaps& caps) {
    std::vector<MidiSystem::Device> devices = GetMidiSystem().Devices(direction);
    if (device >= devices.size()) return kMidiBadDeviceId;
    caps.productName = devices[device].name;
    return kMidiOk;
}

// Finds and reserves a device; on success `device` and `key` describe it.
MidiResult Reserve(const std::shared_ptr<MidiSystem::State>& state, MidiDirection direction, uint32_t number,
                   MidiSystem::Device& device, std::string& key) {
    std::lock_guard lock(state->mutex);
    // Numbered afresh: the caller may have counted the devices through
    // another copy of this layer (novodesk's own, beside the port
    // library's), and both agree only on the devices as they are now.
    state->RefreshLocked(direction);
    const auto& devices = state->DevicesLocked(direction);
    if (number >= devices.size()) return kMidiBadDeviceId;
    device = devices[number];
    key = MidiSystem::State::Key(direction, device);
    if (!state->inUse.insert(key).second) return kMidiAllocated;
    return kMidiOk;
}

// Bytes of a short message with this status byte (running status is not
// carried by the systems below us, so a data byte first is refused).
size_t ShortMessageLength(uint8_t status) {
    if (status < 0x80) return 0;
    if (status < 0xC0) return 3;
    if (status < 0xE0) return 2;
    if (status < 0xF0) return 3;
    switch (status) {
    case 0xF1: case 0xF3: return 2;
    case 0xF2: return 3;
    case 0xF0: case 0xF7: return 0;
    default: return 1;
    }
}

// Preparing a header only marks it; both directions share the rule that a
// header still queued to the device cannot be unprepared.
MidiResult PrepareHeaderUnder(std::mutex& mutex, MidiHeader& header) {
    if (!header.data || header.bufferLength == 0) return kMidiInvalidParam;
    std::lock_guard lock(mutex);
    header.flags |= kMidiHeaderPrepared;
    return kMidiOk;
}

MidiResult UnprepareHeaderUnder(std::mutex& mutex, MidiHeader& header) {
    std::lock_guard lock(mutex);
    if (header.flags & kMidiHeaderInQueue) return kMidiStillPlaying;
    header.flags &= ~kMidiHeaderPrepared;
    return kMidiOk;
}

} // namespace

MidiSystem& GetMidiSystem() {
    {
        std::lock_guard lock(systemMutex);
        if (installedSystem) return *installedSystem;
    }
    return ProgramSystem();
}

void SetMidiSystem(MidiSystem* system) {
    std::lock_guard lock(systemMutex);
    installedSystem = system;
}

void RegisterMidiBackend(std::unique_ptr<MidiBackend> backend) { ProgramSystem().Add(std::move(backend)); }

std::string MidiDeviceLockName(const std::string& deviceName) { return GetMidiSystem().LockName(deviceName); }

uint32_t MidiInGetNumDevs() { return GetMidiSystem().Refresh(MidiDirection::In); }
uint32_t MidiOutGetNumDevs() { return GetMidiSystem().Refresh(MidiDirection::Out); }
MidiResult MidiInGetDevCaps(uint32_t device, MidiCaps& caps) { return Caps(MidiDirection::In, device, caps); }
MidiResult MidiOutGetDevCaps(uint32_t device, MidiCaps& caps) { return Caps(MidiDirection::Out, device, caps); }

MidiResult MidiResultText(MidiResult code, std::string& text) {
    switch (code) {
    case kMidiOk: text = "The operation completed successfully."; return kMidiOk;
    case kMidiError: text = "The MIDI system reported an error."; return kMidiOk;
    case kMidiBadDeviceId: text = "There is no MIDI device with this number."; return kMidiOk;
    case kMidiNotEnabled: text = "The MIDI system is no longer available."; return kMidiOk;
    case kMidiAllocated: text = "The MIDI device is already in use."; return kMidiOk;
    case kMidiInvalidHandle: text = "The MIDI port is not open."; return kMidiOk;
    case kMidiNoDriver: text = "The MIDI device is no longer connected."; return kMidiOk;
    case kMidiNoMemory: text = "There is not enough memory."; return kMidiOk;
    case kMidiInvalidParam: text = "An invalid argument was passed to the MIDI system."; return kMidiOk;
    case kMidiUnprepared: text = "The MIDI buffer has not been prepared."; return kMidiOk;
    case kMidiStillPlaying: text = "MIDI buffers are still queued on the device."; return kMidiOk;
    case kMidiNotReady: text = "The MIDI device is busy."; return kMidiOk;
    default: text = "Unknown MIDI error code " + std::to_string(code) + "."; return kMidiBadErrorNumber;
    }
}

// ---------------------------------------------------------------- input

struct MidiIn::Impl {
    std::shared_ptr<MidiSystem::State> system;
    std::string key;
    std::string systemName;
    MidiInNotifier notifier;
    // Held across the whole of each operation that hands buffers back, so
    // that hand-backs are notified in the order they happened. Recursive:
    // a notifier may call back into the device.
    std::recursive_mutex order;
    std::mutex mutex; // everything below
    std::deque<MidiHeader*> queue;
    bool started = false;
    bool inSysex = false;
    bool lost = false; // bytes of the current message found no buffer
    bool open = true;
    bool gone = false; // the system removed the port
    std::unique_ptr<MidiInputConnection> connection;

    // Takes the buffer at the head of the queue out (mutex held).
    MidiHeader* HandBackLocked() {
        MidiHeader* h = queue.front();
        queue.pop_front();
        h->flags = (h->flags & ~kMidiHeaderInQueue) | kMidiHeaderDone;
        return h;
    }

    void Notify(const std::vector<MidiHeader*>& done) {
        for (MidiHeader* h : done)
            if (notifier) notifier(MidiInEvent::LongData, h);
    }

    // Appends one system-exclusive byte to the buffer being filled
    // (mutex held); a full buffer is handed back.
    void AppendLocked(uint8_t b, std::vector<MidiHeader*>& done) {
        if (lost) return;
        if (queue.empty()) {
            // No buffer: the byte is lost, and with it the rest of the
            // message, so that a buffer queued meanwhile does not receive
            // a message's tail without its head.
            lost = true;
            return;
        }
        MidiHeader* h = queue.front();
        h->data[h->bytesRecorded++] = b;
        if (h->bytesRecorded >= h->bufferLength) done.push_back(HandBackLocked());
    }

    void EndMessageLocked(std::vector<MidiHeader*>& done) {
        if (!queue.empty() && queue.front()->bytesRecorded > 0) done.push_back(HandBackLocked());
    }

    // The port is gone: an unfinished message is handed back as it is (the
    // receiver judges it), and the notifier hears of the loss once, after
    // every buffer handed back before it.
    void OnGone() {
        std::lock_guard orderLock(order);
        std::vector<MidiHeader*> done;
        {
            std::lock_guard lock(mutex);
            if (!open || gone) return;
            gone = true;
            if (inSysex) EndMessageLocked(done);
            inSysex = false;
        }
        Notify(done);
        if (notifier) notifier(MidiInEvent::Gone, nullptr);
    }

    void OnBytes(const uint8_t* bytes, size_t length) {
        std::lock_guard orderLock(order);
        std::vector<MidiHeader*> done;
        {
            std::lock_guard lock(mutex);
            if (!open || !started) return;
            for (size_t i = 0; i < length; ++i) {
                uint8_t b = bytes[i];
                if (b >= 0xF8) continue; // real-time bytes may sit anywhere
                if (b == 0xF0) {
                    // A new message ends one that never saw its F7.
                    if (inSysex) EndMessageLocked(done);
                    inSysex = true;
                    lost = false;
                    AppendLocked(b, done);
                } else if (!inSysex) {
                    continue; // channel messages and stray data bytes
                } else if (b == 0xF7) {
                    AppendLocked(b, done);
                    EndMessageLocked(done);
                    inSysex = false;
                } else if (b & 0x80) {
                    // Any other status byte cuts the message off.
                    EndMessageLocked(done);
                    inSysex = false;
                } else {
                    AppendLocked(b, done);
                }
            }
        }
        Notify(done);
    }
};

MidiIn::MidiIn(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

MidiResult MidiIn::Open(uint32_t device, MidiInNotifier notifier, std::unique_ptr<MidiIn>& out) {
    out.reset();
    auto state = GetMidiSystem().state();
    MidiSystem::Device d{};
    std::string key;
    if (MidiResult r = Reserve(state, MidiDirection::In, device, d, key); r != kMidiOk) return r;
    auto impl = std::make_shared<Impl>();
    impl->system = state;
    impl->key = key;
    impl->systemName = d.backend->SystemName();
    impl->notifier = std::move(notifier);
    std::weak_ptr<Impl> weak = impl;
    MidiResult result = kMidiOk;
    impl->connection = d.backend->OpenInput(
        d.index,
        [weak](const uint8_t* bytes, size_t length) {
            if (auto self = weak.lock()) self->OnBytes(bytes, length);
        },
        result);
    if (!impl->connection) {
        state->Release(key);
        return result == kMidiOk ? kMidiError : result;
    }
    impl->connection->SetGoneHandler([weak] {
        if (auto self = weak.lock()) self->OnGone();
    });
    out.reset(new MidiIn(std::move(impl)));
    return kMidiOk;
}

MidiIn::~MidiIn() {
    if (!impl_) return;
    Reset();
    Close();
}

const std::string& MidiIn::System() const { return impl_->systemName; }

bool MidiIn::Gone() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->gone;
}

MidiResult MidiIn::PrepareHeader(MidiHeader& header) { return PrepareHeaderUnder(impl_->mutex, header); }

MidiResult MidiIn::UnprepareHeader(MidiHeader& header) { return UnprepareHeaderUnder(impl_->mutex, header); }

MidiResult MidiIn::AddBuffer(MidiHeader& header) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->open) return kMidiInvalidHandle;
    if (!(header.flags & kMidiHeaderPrepared)) return kMidiUnprepared;
    if (header.flags & kMidiHeaderInQueue) return kMidiStillPlaying;
    if (!header.data || header.bufferLength == 0) return kMidiInvalidParam;
    header.bytesRecorded = 0;
    header.flags = (header.flags & ~kMidiHeaderDone) | kMidiHeaderInQueue;
    impl_->queue.push_back(&header);
    return kMidiOk;
}

MidiResult MidiIn::Start() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->open) return kMidiInvalidHandle;
    impl_->started = true;
    return kMidiOk;
}

MidiResult MidiIn::Stop() {
    std::lock_guard orderLock(impl_->order);
    std::vector<MidiHeader*> done;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->open) return kMidiInvalidHandle;
        impl_->started = false;
        impl_->inSysex = false;
        impl_->EndMessageLocked(done);
    }
    impl_->Notify(done);
    return kMidiOk;
}

MidiResult MidiIn::Reset() {
    std::lock_guard orderLock(impl_->order);
    std::vector<MidiHeader*> done;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->open) return kMidiInvalidHandle;
        impl_->started = false;
        impl_->inSysex = false;
        while (!impl_->queue.empty()) done.push_back(impl_->HandBackLocked());
    }
    impl_->Notify(done);
    return kMidiOk;
}

MidiResult MidiIn::Close() {
    std::unique_ptr<MidiInputConnection> connection;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->open) return kMidiInvalidHandle;
        if (!impl_->queue.empty()) return kMidiStillPlaying;
        impl_->open = false;
        connection = std::move(impl_->connection);
    }
    // Closing the connection waits for the backend's receiver to return; no
    // lock of ours is held meanwhile, so a receiver in progress can finish.
    connection.reset();
    // A receiver that was already past the open check found no buffer and
    // notifies nothing; taking the order lock waits for it to leave.
    { std::lock_guard orderLock(impl_->order); }
    impl_->system->Release(impl_->key);
    return kMidiOk;
}

// ---------------------------------------------------------------- output

struct MidiOut::Impl {
    struct Item {
        MidiHeader* header = nullptr; // a long message
        uint8_t shortBytes[3] = {0, 0, 0};
        size_t shortLength = 0;
    };

    std::shared_ptr<MidiSystem::State> system;
    std::string key;
    std::string systemName;
    MidiOutNotifier notifier;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Item> items;
    // Sent long messages whose buffers the system keeps (KeepsSentMessages):
    // reported done only by Reset or when the port closes.
    std::vector<MidiHeader*> kept;
    bool sending = false; // an item has been taken by the sender
    bool stop = false;
    bool open = true;
    MidiResult failure = kMidiOk; // a send failure not yet reported
    bool gone = false;            // the system removed the port: nothing more goes out
    uint64_t lineFreeUs = 0;      // program time when the line is idle again
    std::unique_ptr<MidiOutputConnection> connection;
    std::thread sender;

    void Complete(MidiHeader* h) {
        {
            std::lock_guard lock(mutex);
            h->flags = (h->flags & ~kMidiHeaderInQueue) | kMidiHeaderDone;
        }
        if (notifier) notifier(h);
    }

    void Run() {
        Clock& clock = GetClock();
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return stop || !items.empty(); });
            if (stop) break;
            Item item = items.front();
            items.pop_front();
            sending = true;
            // Back to back when the line is still busy; otherwise from now.
            // The clock counts milliseconds, so an idle line that freed up
            // within the current millisecond counts as free from then on.
            uint64_t nowUs = clock.NowMs() * 1000;
            uint64_t startUs = nowUs > lineFreeUs + 999 ? nowUs : lineFreeUs;
            clock.WaitUntil(lock, wake, (startUs + 999) / 1000, [&] { return stop; });
            const uint8_t* bytes = item.header ? item.header->data : item.shortBytes;
            size_t length = item.header ? item.header->bufferLength : item.shortLength;
            bool keep = false;
            if (!stop && !gone) {
                lock.unlock();
                MidiResult r = connection->Send(bytes, length);
                keep = r == kMidiOk && item.header && connection->KeepsSentMessages();
                lock.lock();
                if (r != kMidiOk) failure = r;
                lineFreeUs = startUs + MidiWireMicros(length);
                // The message has left only when its last byte has.
                clock.WaitUntil(lock, wake, (lineFreeUs + 999) / 1000, [&] { return stop; });
            }
            sending = false;
            if (keep && !stop) {
                kept.push_back(item.header);
            } else if (item.header) {
                lock.unlock();
                Complete(item.header);
                lock.lock();
            }
            wake.notify_all();
        }
    }

    MidiResult Queue(const Item& item) {
        std::lock_guard lock(mutex);
        if (!open) return kMidiInvalidHandle;
        MidiResult r = gone ? kMidiNoDriver : failure;
        failure = kMidiOk;
        if (r != kMidiOk) {
            if (item.header) item.header->flags = (item.header->flags & ~kMidiHeaderInQueue) | kMidiHeaderDone;
            return r;
        }
        items.push_back(item);
        wake.notify_all();
        return kMidiOk;
    }

    // The port is gone: what is queued is dropped (reported done, as by a
    // reset) and every later message is refused with kMidiNoDriver.
    void OnGone() {
        std::vector<MidiHeader*> dropped;
        {
            std::lock_guard lock(mutex);
            if (!open || gone) return;
            gone = true;
            for (const auto& item : items)
                if (item.header) dropped.push_back(item.header);
            items.clear();
        }
        wake.notify_all();
        for (MidiHeader* h : dropped) Complete(h);
    }

    void Shutdown() {
        {
            std::lock_guard lock(mutex);
            stop = true;
            open = false;
        }
        wake.notify_all();
        if (sender.joinable()) sender.join();
        connection.reset();
        std::vector<MidiHeader*> held;
        {
            std::lock_guard lock(mutex);
            held.swap(kept);
        }
        for (MidiHeader* h : held) Complete(h);
    }
};

MidiOut::MidiOut(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

MidiResult MidiOut::Open(uint32_t device, MidiOutNotifier notifier, std::unique_ptr<MidiOut>& out) {
    out.reset();
    auto state = GetMidiSystem().state();
    MidiSystem::Device d{};
    std::string key;
    if (MidiResult r = Reserve(state, MidiDirection::Out, device, d, key); r != kMidiOk) return r;
    auto impl = std::make_shared<Impl>();
    impl->system = state;
    impl->key = key;
    impl->systemName = d.backend->SystemName();
    impl->notifier = std::move(notifier);
    MidiResult result = kMidiOk;
    impl->connection = d.backend->OpenOutput(d.index, result);
    if (!impl->connection) {
        state->Release(key);
        return result == kMidiOk ? kMidiError : result;
    }
    Impl* raw = impl.get();
    std::weak_ptr<Impl> weak = impl;
    impl->connection->SetGoneHandler([weak] {
        if (auto self = weak.lock()) self->OnGone();
    });
    impl->sender = std::thread([raw] { raw->Run(); });
    out.reset(new MidiOut(std::move(impl)));
    return kMidiOk;
}

MidiOut::~MidiOut() {
    if (!impl_) return;
    Reset();
    bool wasOpen;
    {
        std::lock_guard lock(impl_->mutex);
        wasOpen = impl_->open;
    }
    if (wasOpen) {
        // The message on the line completes (or is cut short by the stop),
        // and its header is reported done before the sender ends.
        impl_->Shutdown();
        impl_->system->Release(impl_->key);
    }
}

const std::string& MidiOut::System() const { return impl_->systemName; }

bool MidiOut::Gone() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->gone;
}

MidiResult MidiOut::PrepareHeader(MidiHeader& header) { return PrepareHeaderUnder(impl_->mutex, header); }

MidiResult MidiOut::UnprepareHeader(MidiHeader& header) { return UnprepareHeaderUnder(impl_->mutex, header); }

MidiResult MidiOut::LongMsg(MidiHeader& header) {
    {
        std::lock_guard lock(impl_->mutex);
        if (!(header.flags & kMidiHeaderPrepared)) return kMidiUnprepared;
        if (header.flags & kMidiHeaderInQueue) return kMidiStillPlaying;
        header.flags = (header.flags & ~kMidiHeaderDone) | kMidiHeaderInQueue;
    }
    Impl::Item item;
    item.header = &header;
    MidiResult r = impl_->Queue(item);
    if (r == kMidiInvalidHandle) {
        std::lock_guard lock(impl_->mutex);
        header.flags &= ~kMidiHeaderInQueue;
    }
    return r;
}

MidiResult MidiOut::ShortMsg(uint32_t packed) {
    Impl::Item item;
    for (int i = 0; i < 3; ++i) item.shortBytes[i] = static_cast<uint8_t>(packed >> (8 * i));
    item.shortLength = ShortMessageLength(item.shortBytes[0]);
    if (item.shortLength == 0) return kMidiInvalidParam;
    return impl_->Queue(item);
}

MidiResult MidiOut::Reset() {
    std::vector<MidiHeader*> dropped;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->open) return kMidiInvalidHandle;
        for (const auto& item : impl_->items)
            if (item.header) dropped.push_back(item.header);
        impl_->items.clear();
        dropped.insert(dropped.end(), impl_->kept.begin(), impl_->kept.end());
        impl_->kept.clear();
    }
    for (MidiHeader* h : dropped) impl_->Complete(h);
    return kMidiOk;
}

MidiResult MidiOut::Close() {
    MidiResult failure;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->open) return kMidiInvalidHandle;
        if (!impl_->items.empty() || impl_->sending || !impl_->kept.empty()) return kMidiStillPlaying;
        failure = impl_->failure;
    }
    impl_->Shutdown();
    impl_->system->Release(impl_->key);
    return failure;
}

} // namespace platform
