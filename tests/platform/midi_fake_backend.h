#pragma once
// A MIDI system for tests: ports with given names, opens that fail on
// request, input bytes injected by the test, output recorded, and a gate that
// holds every send until the test opens it (a device that is still busy).

#include "platform/midi_device.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fakemidi {

struct Ports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> inNames, outNames;
    std::map<size_t, platform::MidiResult> inFailure, outFailure; // by index
    platform::MidiReceiver receiver;                                // of the open input
    int openInputs = 0;
    std::vector<std::vector<uint8_t>> sent;
    bool gateClosed = false;
    int sendsHeld = 0; // sends waiting at the closed gate
    bool vanished = false;                       // the system removed the ports
    platform::MidiGoneHandler inGone, outGone;   // of the open connections

    // The system removes the ports: the open connections hear of it (as a
    // backend tells them, from a thread of its own) and sends fail.
    void Vanish() {
        platform::MidiGoneHandler in, out;
        {
            std::lock_guard lock(mutex);
            vanished = true;
            in = inGone;
            out = outGone;
        }
        changed.notify_all();
        if (in) in();
        if (out) out();
    }

    // Feeds bytes to the open input as the MIDI system would.
    void Inject(const std::vector<uint8_t>& bytes) {
        platform::MidiReceiver r;
        {
            std::lock_guard lock(mutex);
            r = receiver;
        }
        if (r) r(bytes.data(), bytes.size());
    }
    void SetGate(bool closed) {
        {
            std::lock_guard lock(mutex);
            gateClosed = closed;
        }
        changed.notify_all();
    }
    // Returns once `n` sends wait at the closed gate.
    void WaitUntilHeld(int n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return sendsHeld >= n; });
    }
    std::vector<std::vector<uint8_t>> Sent() {
        std::lock_guard lock(mutex);
        return sent;
    }
};

class Backend final : public platform::MidiBackend {
public:
    Backend(std::string system, std::shared_ptr<Ports> ports) : system_(std::move(system)), ports_(std::move(ports)) {}

    std::string SystemName() const override { return system_; }
    std::vector<std::string> PortNames(platform::MidiDirection d) override {
        std::lock_guard lock(ports_->mutex);
        return d == platform::MidiDirection::In ? ports_->inNames : ports_->outNames;
    }

    class Input final : public platform::MidiInputConnection {
    public:
        explicit Input(std::shared_ptr<Ports> p) : p_(std::move(p)) {}
        ~Input() override {
            std::lock_guard lock(p_->mutex);
            p_->receiver = nullptr;
            p_->inGone = nullptr;
            --p_->openInputs;
        }
        void SetGoneHandler(platform::MidiGoneHandler handler) override {
            std::lock_guard lock(p_->mutex);
            p_->inGone = std::move(handler);
        }

    private:
        std::shared_ptr<Ports> p_;
    };

    class Output final : public platform::MidiOutputConnection {
    public:
        explicit Output(std::shared_ptr<Ports> p) : p_(std::move(p)) {}
        ~Output() override {
            std::lock_guard lock(p_->mutex);
            p_->outGone = nullptr;
        }
        void SetGoneHandler(platform::MidiGoneHandler handler) override {
            std::lock_guard lock(p_->mutex);
            p_->outGone = std::move(handler);
        }
        platform::MidiResult Send(const uint8_t* bytes, size_t length) override {
            std::unique_lock lock(p_->mutex);
            if (p_->vanished) return platform::kMidiNoDriver;
            ++p_->sendsHeld;
            p_->changed.notify_all();
            p_->changed.wait(lock, [&] { return !p_->gateClosed; });
            --p_->sendsHeld;
            p_->sent.emplace_back(bytes, bytes + length);
            p_->changed.notify_all();
            return platform::kMidiOk;
        }

    private:
        std::shared_ptr<Ports> p_;
    };

    std::unique_ptr<platform::MidiInputConnection> OpenInput(size_t index, platform::MidiReceiver receiver,
                                                             platform::MidiResult& result) override {
        std::lock_guard lock(ports_->mutex);
        if (auto f = ports_->inFailure.find(index); f != ports_->inFailure.end()) {
            result = f->second;
            return nullptr;
        }
        ports_->receiver = std::move(receiver);
        ++ports_->openInputs;
        result = platform::kMidiOk;
        return std::make_unique<Input>(ports_);
    }
    std::unique_ptr<platform::MidiOutputConnection> OpenOutput(size_t index, platform::MidiResult& result) override {
        std::lock_guard lock(ports_->mutex);
        if (auto f = ports_->outFailure.find(index); f != ports_->outFailure.end()) {
            result = f->second;
            return nullptr;
        }
        result = platform::kMidiOk;
        return std::make_unique<Output>(ports_);
    }

private:
    std::string system_;
    std::shared_ptr<Ports> ports_;
};

// Two fake systems ("ALSA" first, then "JACK"), installed as the program's
// MIDI system for the lifetime of the object.
class FakeSystem {
public:
    FakeSystem(std::vector<std::string> alsaNames, std::vector<std::string> jackNames = {})
        : alsa(std::make_shared<Ports>()), jack(std::make_shared<Ports>()) {
        alsa->inNames = alsa->outNames = std::move(alsaNames);
        jack->inNames = jack->outNames = std::move(jackNames);
        std::vector<std::unique_ptr<platform::MidiBackend>> backends;
        backends.push_back(std::make_unique<Backend>("ALSA", alsa));
        backends.push_back(std::make_unique<Backend>("JACK", jack));
        system = std::make_unique<platform::MidiSystem>(std::move(backends));
        platform::SetMidiSystem(system.get());
    }
    ~FakeSystem() { platform::SetMidiSystem(nullptr); }

    std::shared_ptr<Ports> alsa, jack;
    std::unique_ptr<platform::MidiSystem> system;
};

} // namespace fakemidi
