#include "platform/midi_rtmidi_backend.h"

#include "platform/midi_names.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unistd.h>

#ifdef NOVO_HAVE_JACK
#include "platform/midi_jack_ports.h"

#include <jack/jack.h>
#endif

namespace platform {
namespace {

// RtMidi reports problems through an error callback and, without one,
// prints them and throws. Every RtMidi object here gets this callback right
// after it is made; `user` points to the flag that records a failure.
void OnRtMidiError(RtMidiError::Type type, const std::string&, void* user) {
    if (type == RtMidiError::DEBUG_WARNING) return;
    if (user) static_cast<std::atomic<bool>*>(user)->store(true);
}

// Whether the system behind `api` is there at all, asked without letting
// RtMidi or the system libraries print anything.
bool SystemPresent(RtMidi::Api api) {
    if (api == RtMidi::LINUX_ALSA) return ::access("/dev/snd/seq", R_OK | W_OK) == 0;
#ifdef NOVO_HAVE_JACK
    if (api == RtMidi::UNIX_JACK) {
        static std::once_flag quiet;
        std::call_once(quiet, [] {
            jack_set_error_function([](const char*) {});
            jack_set_info_function([](const char*) {});
        });
        jack_status_t status{};
        jack_client_t* probe = jack_client_open("novodesk-probe", JackNoStartServer, &status);
        if (!probe) return false;
        jack_client_close(probe);
        return true;
    }
#endif
    return false;
}

const std::string kClientName(kOwnMidiClientName);

// Tells open connections when the system removed their port. RtMidi says
// nothing when a port it is connected to goes away (JACK and the ALSA
// sequencer just drop the connection, and output to it goes nowhere), so
// the watch listens to the system's own notices of ports and clients going
// away and of the server shutting down; each notice wakes the watch's
// thread, which looks every watched port up again by its raw name. A port
// that is no longer there is gone for good for its connection, even when a
// port of the same name appears again: that is a new port, for a new open.
class PortWatch {
public:
    explicit PortWatch(RtMidi::Api api) : api_(api) {}
    ~PortWatch() {
        thread_ = {}; // requests the stop and joins
#ifdef NOVO_HAVE_JACK
        if (jack_) jack_client_close(jack_);
#endif
    }
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    // Watches the port `rawName` for the connection `key`; `gone` runs once,
    // on the watch's thread. Without notices from the system (an API the
    // watch does not know) nothing is ever reported.
    void Add(const void* key, std::string rawName, MidiGoneHandler gone) {
        std::lock_guard lock(mutex_);
        if (!StartLocked()) return;
        entries_[key] = {std::move(rawName), std::move(gone)};
        changed_ = true; // it may have gone before the watch began
        wake_.notify_all();
    }
    void Remove(const void* key) {
        std::lock_guard lock(mutex_);
        entries_.erase(key);
    }

private:
    struct Entry {
        std::string rawName;
        MidiGoneHandler gone;
    };

    // From the system's notification threads: only wakes the watch.
    void Changed() {
        {
            std::lock_guard lock(mutex_);
            changed_ = true;
        }
        wake_.notify_all();
    }

    bool StartLocked() {
        if (thread_.joinable()) return true;
#ifdef NOVO_HAVE_JACK
        if (api_ == RtMidi::UNIX_JACK) {
            jack_status_t status{};
            jack_ = jack_client_open((kClientName + "-watch").c_str(), JackNoStartServer, &status);
            if (!jack_) return false;
            jack_set_port_registration_callback(
                jack_, [](jack_port_id_t, int registered, void* self) {
                    if (!registered) static_cast<PortWatch*>(self)->Changed();
                }, this);
            jack_set_client_registration_callback(
                jack_, [](const char*, int registered, void* self) {
                    if (!registered) static_cast<PortWatch*>(self)->Changed();
                }, this);
            jack_on_shutdown(
                jack_, [](void* self) {
                    static_cast<PortWatch*>(self)->serverGone_.store(true);
                    static_cast<PortWatch*>(self)->Changed();
                }, this);
            if (jack_activate(jack_) != 0) {
                jack_client_close(jack_);
                jack_ = nullptr;
                return false;
            }
            thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
            return true;
        }
#endif
        return false;
    }

    bool Exists(const std::string& rawName) {
#ifdef NOVO_HAVE_JACK
        if (jack_) return !serverGone_.load() && jack_port_by_name(jack_, rawName.c_str()) != nullptr;
#endif
        (void)rawName;
        return true;
    }

    void Run(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        std::stop_callback wakeOnStop(stop, [this] {
            { std::lock_guard inner(mutex_); }
            wake_.notify_all();
        });
        while (!stop.stop_requested()) {
            wake_.wait(lock, [&] { return changed_ || stop.stop_requested(); });
            if (stop.stop_requested()) break;
            changed_ = false;
            std::vector<MidiGoneHandler> gone;
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (Exists(it->second.rawName)) {
                    ++it;
                    continue;
                }
                gone.push_back(std::move(it->second.gone));
                it = entries_.erase(it);
            }
            lock.unlock();
            for (auto& handler : gone)
                if (handler) handler();
            lock.lock();
        }
    }

    RtMidi::Api api_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool changed_ = false;
    std::map<const void*, Entry> entries_;
    std::atomic<bool> serverGone_{false};
#ifdef NOVO_HAVE_JACK
    jack_client_t* jack_ = nullptr;
#endif
    std::jthread thread_; // last: stopped and joined first
};

// A connection's link to the watch: the flag that Send looks at and the
// front end's handler.
class WatchedPort {
public:
    explicit WatchedPort(PortWatch& watch) : watch_(watch) {}
    // The system's name of the port the connection was opened on.
    void SetRawName(std::string rawName) { rawName_ = std::move(rawName); }
    ~WatchedPort() { watch_.Remove(this); }
    void SetGoneHandler(MidiGoneHandler handler) {
        std::shared_ptr<std::atomic<bool>> flag = gone_;
        watch_.Add(this, rawName_, [flag, handler = std::move(handler)] {
            flag->store(true);
            if (handler) handler();
        });
    }
    bool Gone() const { return gone_->load(); }

private:
    PortWatch& watch_;
    std::string rawName_;
    std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
};

class RtMidiInput final : public MidiInputConnection {
public:
    RtMidiInput(std::unique_ptr<RtMidiIn> in, MidiReceiver receiver, PortWatch& watch)
        : in_(std::move(in)), receiver_(std::move(receiver)), watched_(watch) {}
    ~RtMidiInput() override {
        // Closing the port ends RtMidi's input thread, so no call of the
        // receiver outlives this object.
        in_->cancelCallback();
        in_->closePort();
    }
    void SetGoneHandler(MidiGoneHandler handler) override { watched_.SetGoneHandler(std::move(handler)); }
    static void Trampoline(double, std::vector<unsigned char>* message, void* user) {
        auto* self = static_cast<RtMidiInput*>(user);
        if (message && !message->empty()) self->receiver_(message->data(), message->size());
    }
    std::atomic<bool> failed{false};
    RtMidiIn& in() { return *in_; }
    WatchedPort& watched() { return watched_; }

private:
    std::unique_ptr<RtMidiIn> in_;
    MidiReceiver receiver_;
    WatchedPort watched_;
};

class RtMidiOutput final : public MidiOutputConnection {
public:
    RtMidiOutput(std::unique_ptr<RtMidiOut> out, PortWatch& watch) : out_(std::move(out)), watched_(watch) {}
    ~RtMidiOutput() override { out_->closePort(); }
    void SetGoneHandler(MidiGoneHandler handler) override { watched_.SetGoneHandler(std::move(handler)); }
    MidiResult Send(const uint8_t* bytes, size_t length) override {
        // The connection to a port that is gone carries nothing any more.
        if (watched_.Gone()) return kMidiNoDriver;
        // RtMidi reports a failed send only as a warning to the callback.
        failed.store(false);
        try {
            out_->sendMessage(bytes, length);
        } catch (const RtMidiError&) {
            return kMidiError;
        }
        return failed.load() ? kMidiError : kMidiOk;
    }
    std::atomic<bool> failed{false};
    RtMidiOut& out() { return *out_; }
    WatchedPort& watched() { return watched_; }

private:
    std::unique_ptr<RtMidiOut> out_;
    WatchedPort watched_;
};

class RtMidiBackend final : public MidiBackend {
public:
    explicit RtMidiBackend(RtMidi::Api api) : api_(api), watch_(api) {}

    std::string SystemName() const override { return api_ == RtMidi::UNIX_JACK ? "JACK" : "ALSA"; }

    std::vector<std::string> PortNames(MidiDirection direction) override {
        std::lock_guard lock(mutex_);
        const int d = Slot(direction);
        raw_[d].clear();
        kept_[d].clear();
        if (!SystemPresent(api_)) {
            probeIn_.reset();
            probeOut_.reset();
            return {};
        }
        try {
            RtMidi* probe = Probe(direction);
            if (!probe) return {};
            unsigned count = probe->getPortCount();
            for (unsigned i = 0; i < count; ++i) raw_[d].push_back(probe->getPortName(i));
        } catch (const RtMidiError&) {
            raw_[d].clear();
        }
        return CleanPortNames(raw_[d], &kept_[d]);
    }

    std::unique_ptr<MidiInputConnection> OpenInput(size_t index, MidiReceiver receiver, MidiResult& result) override {
        std::lock_guard lock(mutex_);
        std::string name;
        if (!RawName(MidiDirection::In, index, name)) {
            result = kMidiBadDeviceId;
            return nullptr;
        }
        try {
            // A large queue and system-exclusive input on; timing clock and
            // active sensing off, so that a clock byte between two pieces of
            // a long message does not split it.
            auto input = std::make_unique<RtMidiInput>(std::make_unique<RtMidiIn>(api_, kClientName, 4096),
                                                       std::move(receiver), watch_);
            RtMidiIn& in = input->in();
            in.setErrorCallback(OnRtMidiError, &input->failed);
            int port = FindPort(in, name);
            if (port < 0) {
                result = kMidiBadDeviceId;
                return nullptr;
            }
            input->watched().SetRawName(in.getPortName(static_cast<unsigned>(port)));
            in.ignoreTypes(false, true, true);
            in.setBufferSize(4096, 16);
            in.setCallback(&RtMidiInput::Trampoline, input.get());
            in.openPort(static_cast<unsigned>(port), kClientName + " in");
            if (input->failed.load() || !in.isPortOpen()) {
                result = kMidiAllocated;
                return nullptr;
            }
            result = kMidiOk;
            return input;
        } catch (const RtMidiError&) {
            result = kMidiError;
            return nullptr;
        }
    }

    std::unique_ptr<MidiOutputConnection> OpenOutput(size_t index, MidiResult& result) override {
        std::lock_guard lock(mutex_);
        std::string name;
        if (!RawName(MidiDirection::Out, index, name)) {
            result = kMidiBadDeviceId;
            return nullptr;
        }
        try {
            auto output =
                std::make_unique<RtMidiOutput>(std::make_unique<RtMidiOut>(api_, kClientName), watch_);
            output->out().setErrorCallback(OnRtMidiError, &output->failed);
            int port = FindPort(output->out(), name);
            if (port < 0) {
                result = kMidiBadDeviceId;
                return nullptr;
            }
            output->watched().SetRawName(output->out().getPortName(static_cast<unsigned>(port)));
            output->out().openPort(static_cast<unsigned>(port), kClientName + " out");
            if (output->failed.load() || !output->out().isPortOpen()) {
                result = kMidiAllocated;
                return nullptr;
            }
            result = kMidiOk;
            return output;
        } catch (const RtMidiError&) {
            result = kMidiError;
            return nullptr;
        }
    }

    std::unique_ptr<MidiPortSet> OpenPortSet(const std::vector<size_t>& inputs, const std::vector<size_t>& outputs,
                                             MidiPortSetReceiver receiver, MidiResult& result) override {
#ifdef NOVO_HAVE_JACK
        // JACK: one client for all the ports instead of one a port.
        if (api_ == RtMidi::UNIX_JACK) {
            std::vector<std::string> sources, destinations;
            {
                std::lock_guard lock(mutex_);
                for (size_t i : inputs) {
                    if (!RawName(MidiDirection::In, i, sources.emplace_back())) {
                        result = kMidiBadDeviceId;
                        return nullptr;
                    }
                }
                for (size_t i : outputs) {
                    if (!RawName(MidiDirection::Out, i, destinations.emplace_back())) {
                        result = kMidiBadDeviceId;
                        return nullptr;
                    }
                }
            }
            return OpenJackPortSet(kClientName, sources, destinations, std::move(receiver), result);
        }
#endif
        return MidiBackend::OpenPortSet(inputs, outputs, std::move(receiver), result);
    }

private:
    static int Slot(MidiDirection d) { return d == MidiDirection::In ? 0 : 1; }

    RtMidi* Probe(MidiDirection direction) {
        if (direction == MidiDirection::In) {
            if (!probeIn_) {
                probeIn_ = std::make_unique<RtMidiIn>(api_, kClientName);
                probeIn_->setErrorCallback(OnRtMidiError, nullptr);
            }
            return probeIn_.get();
        }
        if (!probeOut_) {
            probeOut_ = std::make_unique<RtMidiOut>(api_, kClientName);
            probeOut_->setErrorCallback(OnRtMidiError, nullptr);
        }
        return probeOut_.get();
    }

    // The raw name of the port listed at `index` when the ports were last
    // numbered; the port is looked up by that name when it is opened,
    // because the system's own numbering may have moved since.
    bool RawName(MidiDirection direction, size_t index, std::string& name) const {
        const int d = Slot(direction);
        if (index >= kept_[d].size()) return false;
        name = raw_[d][kept_[d][index]];
        return true;
    }

    static int FindPort(RtMidi& midi, const std::string& rawName) {
        const std::string wanted = CleanPortName(rawName);
        unsigned count = midi.getPortCount();
        for (unsigned i = 0; i < count; ++i)
            if (midi.getPortName(i) == rawName) return static_cast<int>(i);
        // Same device under new client numbers.
        for (unsigned i = 0; i < count; ++i)
            if (CleanPortName(midi.getPortName(i)) == wanted) return static_cast<int>(i);
        return -1;
    }

    RtMidi::Api api_;
    PortWatch watch_; // outlives every connection: the device layer closes them first
    std::mutex mutex_;
    std::unique_ptr<RtMidiIn> probeIn_;
    std::unique_ptr<RtMidiOut> probeOut_;
    std::vector<std::string> raw_[2];
    std::vector<size_t> kept_[2];
};

} // namespace

std::vector<std::unique_ptr<MidiBackend>> MakeRtMidiBackends() {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    std::vector<std::unique_ptr<MidiBackend>> backends;
    for (RtMidi::Api api : {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK})
        if (std::find(apis.begin(), apis.end(), api) != apis.end())
            backends.push_back(std::make_unique<RtMidiBackend>(api));
    return backends;
}

} // namespace platform
