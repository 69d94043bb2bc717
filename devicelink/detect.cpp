#include "devicelink/detect.h"

#include "devicelink/command_lock.h"
#include "devicelink/protocol.h"
#include "devicelink/transfer_log.h"
#include "platform/clock.h"
#include "platform/device_lock.h"
#include "platform/midi_device.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace devicelink {

namespace {

using platform::MidiDirection;
using platform::MidiSystem;

// The built-in simulator's system, as its backend names it.
constexpr const char* kBuiltInSimulatorSystem = "Simulator";
// The identity reply is 15 bytes; a longer message is something else and is
// not collected any further.
constexpr size_t kLongestCollected = 32;
// Program milliseconds between two looks at the cancel request.
constexpr uint64_t kCancelPollMs = 20;

// Counts, per input, the identity replies of this sequencer that arrived.
// Receivers run on the MIDI systems' threads: they frame the bytes into
// messages (a reply may come in pieces, with real-time bytes inside) and
// only count.
class Listener {
public:
    Listener(const std::vector<std::string>& names, TransferLog* log) : inputs_(names.size()), names_(names), log_(log) {}

    void OnBytes(size_t input, const uint8_t* bytes, size_t length) {
        bool answered = false;
        {
            std::lock_guard lock(mutex_);
            Input& in = inputs_[input];
            for (size_t i = 0; i < length; ++i) {
                const uint8_t b = bytes[i];
                if (b >= 0xF8) continue; // real-time bytes may sit anywhere
                if (b == 0xF0) {
                    in.message.assign(1, b);
                    in.open = true;
                } else if (!in.open) {
                    continue; // channel messages, stray data bytes
                } else if (b == 0xF7) {
                    in.message.push_back(b);
                    in.open = false;
                    if (log_)
                        log_->Message(platform::GetClock().NowMs(), TransferLog::Direction::In, names_[input],
                                      in.message.data(), in.message.size());
                    if (IsSequencerIdentityReply(in.message.data(), in.message.size())) {
                        ++in.answers;
                        answered = true;
                    }
                } else if ((b & 0x80) || in.message.size() >= kLongestCollected) {
                    in.open = false; // cut short, or too long to be the reply
                } else {
                    in.message.push_back(b);
                }
            }
        }
        if (answered) changed_.notify_all();
    }

    size_t Answers(size_t input) {
        std::lock_guard lock(mutex_);
        return inputs_[input].answers;
    }

    // The same, for the predicates of WaitFor (the mutex is held there).
    size_t AnswersHeld(size_t input) const { return inputs_[input].answers; }
    bool AnyAnsweredHeld() const {
        return std::any_of(inputs_.begin(), inputs_.end(), [](const Input& in) { return in.answers > 0; });
    }

    // Waits on the program clock until `ready()` (called with the mutex
    // held) or `deadline`; false on the deadline. A cancel request ends the
    // wait too, with `cancelled` set.
    bool WaitFor(const std::function<bool()>& ready, uint64_t deadline, const std::function<bool()>& cancel,
                 bool& cancelled) {
        platform::Clock& clock = platform::GetClock();
        for (;;) {
            if (cancel && cancel()) {
                cancelled = true;
                return false;
            }
            std::unique_lock lock(mutex_);
            const uint64_t now = clock.NowMs();
            if (now >= deadline) return ready();
            const uint64_t until = cancel ? std::min(deadline, now + kCancelPollMs) : deadline;
            if (clock.WaitUntil(lock, changed_, until, ready)) return true;
        }
    }

private:
    struct Input {
        std::vector<uint8_t> message;
        bool open = false;
        size_t answers = 0;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Input> inputs_;
    const std::vector<std::string> names_;
    TransferLog* const log_;
};

// One output the search may ask: opened alone, or as a member of a port set.
struct Outlet {
    MidiSystem::Device device;
    platform::DeviceLock lock;
    std::unique_ptr<platform::MidiOutputConnection> connection;
    platform::MidiPortSet* set = nullptr;
    size_t setIndex = 0;

    bool Open() const { return connection || set; }
    platform::MidiResult Send(const uint8_t* bytes, size_t length) {
        return connection ? connection->Send(bytes, length) : set->Send(setIndex, bytes, length);
    }
    void Close() {
        connection.reset();
        set = nullptr;
        lock.Release();
    }
};

std::string ResultText(platform::MidiResult r) {
    std::string text;
    platform::MidiResultText(r, text);
    return text;
}

std::vector<MidiSystem::Device> Searched(MidiSystem& system, MidiDirection direction, bool withSimulator) {
    system.Refresh(direction);
    std::vector<MidiSystem::Device> devices = system.Devices(direction);
    if (!withSimulator)
        devices.erase(std::remove_if(devices.begin(), devices.end(),
                                     [](const MidiSystem::Device& d) {
                                         return d.backend->SystemName() == kBuiltInSimulatorSystem;
                                     }),
                      devices.end());
    return devices;
}

class Search {
public:
    explicit Search(const DetectOptions& options) : options_(options) {}

    DetectResult Run() {
        MidiSystem& system = platform::GetMidiSystem();
        const std::vector<MidiSystem::Device> inputs =
            Searched(system, MidiDirection::In, options_.includeBuiltInSimulator);
        const std::vector<MidiSystem::Device> outputs =
            Searched(system, MidiDirection::Out, options_.includeBuiltInSimulator);

        // The listener outlives every connection that feeds it: CloseAll
        // closes them all before the search returns.
        if (options_.log) options_.log->Begin(platform::GetClock().NowMs(), "detect");
        for (const MidiSystem::Device& d : inputs) inputNames_.push_back(d.name);
        listener_ = std::make_unique<Listener>(inputNames_, options_.log);
        inputOpen_.assign(inputs.size(), false);
        ReserveOutputs(outputs);
        OpenPorts(inputs);
        result_.inputsHeard = static_cast<size_t>(std::count(inputOpen_.begin(), inputOpen_.end(), true));

        if (!Cancelled()) AskAll();
        if (!Cancelled()) Settle();

        CloseAll();
        if (cancelled_) {
            result_.outcome = DetectResult::Outcome::Cancelled;
            result_.pairs.clear();
        } else {
            result_.outcome = result_.pairs.empty() ? DetectResult::Outcome::NotFound : DetectResult::Outcome::Found;
        }
        if (options_.log)
            options_.log->End(platform::GetClock().NowMs(), "detect",
                              cancelled_                  ? "cancelled"
                              : result_.pairs.empty()     ? "error"
                                                          : "ok");
        return result_;
    }

private:
    bool Cancelled() {
        if (!cancelled_ && options_.cancelled && options_.cancelled()) cancelled_ = true;
        return cancelled_;
    }

    // Locks every output for the search; a device that another program
    // holds is in the middle of that program's command and is not asked.
    void ReserveOutputs(const std::vector<MidiSystem::Device>& outputs) {
        for (const MidiSystem::Device& device : outputs) {
            Outlet out;
            out.device = device;
            switch (out.lock.Take(DeviceLockName(device.name))) {
            case platform::DeviceLock::Result::Taken: outputs_.push_back(std::move(out)); break;
            case platform::DeviceLock::Result::InUse:
                result_.notes.push_back(device.name + " (MIDI OUT): not asked: " + DeviceInUseText(out.lock.GetHolder()));
                break;
            case platform::DeviceLock::Result::Failed:
                result_.notes.push_back(device.name + " (MIDI OUT): not asked: it cannot be reserved: " +
                                        out.lock.Error().Text());
                break;
            }
        }
    }

    // Opens the ports of each MIDI system together where the system can
    // (platform::MidiPortSet), one by one where it cannot.
    void OpenPorts(const std::vector<MidiSystem::Device>& inputs) {
        std::vector<platform::MidiBackend*> backends;
        for (const auto& d : inputs)
            if (std::find(backends.begin(), backends.end(), d.backend) == backends.end()) backends.push_back(d.backend);
        for (const Outlet& o : outputs_)
            if (std::find(backends.begin(), backends.end(), o.device.backend) == backends.end())
                backends.push_back(o.device.backend);
        for (platform::MidiBackend* backend : backends) {
            if (Cancelled()) return;
            std::vector<size_t> ins, insIndex, outs, outsIndex; // listener / outputs_ positions, backend indices
            for (size_t i = 0; i < inputs.size(); ++i)
                if (inputs[i].backend == backend) ins.push_back(i), insIndex.push_back(inputs[i].index);
            for (size_t o = 0; o < outputs_.size(); ++o)
                if (outputs_[o].device.backend == backend) outs.push_back(o), outsIndex.push_back(outputs_[o].device.index);
            Listener* listener = listener_.get();
            platform::MidiResult r = platform::kMidiOk;
            auto set = backend->OpenPortSet(
                insIndex, outsIndex,
                [listener, ins](size_t in, const uint8_t* bytes, size_t length) {
                    if (in < ins.size()) listener->OnBytes(ins[in], bytes, length);
                },
                r);
            if (set) {
                for (size_t i : ins) inputOpen_[i] = true;
                for (size_t k = 0; k < outs.size(); ++k) {
                    outputs_[outs[k]].set = set.get();
                    outputs_[outs[k]].setIndex = k;
                }
                sets_.push_back(std::move(set));
                continue;
            }
            if (r != platform::kMidiOk) {
                for (size_t i : ins) NoteNotOpened(inputs[i].name + " (MIDI IN)", r);
                for (size_t o : outs) {
                    NoteNotOpened(outputs_[o].device.name + " (MIDI OUT)", r);
                    outputs_[o].Close();
                }
                continue;
            }
            for (size_t i : ins) OpenInput(inputs[i], i);
            for (size_t o : outs) OpenOutput(outputs_[o]);
        }
    }

    void NoteNotOpened(const std::string& port, platform::MidiResult r) {
        result_.notes.push_back(port + ": could not be opened: " + ResultText(r));
    }

    void OpenInput(const MidiSystem::Device& device, size_t i) {
        platform::MidiResult r = platform::kMidiOk;
        Listener* listener = listener_.get();
        auto connection = device.backend->OpenInput(
            device.index, [listener, i](const uint8_t* bytes, size_t length) { listener->OnBytes(i, bytes, length); },
            r);
        if (!connection) return NoteNotOpened(device.name + " (MIDI IN)", r);
        inputs_.push_back(std::move(connection));
        inputOpen_[i] = true;
    }

    void OpenOutput(Outlet& out) {
        platform::MidiResult r = platform::kMidiOk;
        out.connection = out.device.backend->OpenOutput(out.device.index, r);
        if (!out.connection) {
            NoteNotOpened(out.device.name + " (MIDI OUT)", r);
            out.Close();
        }
    }

    // Sends the identity request on the outputs given (indices into
    // outputs_); an output whose send fails is closed and left out from then
    // on. The number of outputs it went out on.
    size_t Ask(const std::vector<size_t>& which) {
        size_t sent = 0;
        for (size_t o : which) {
            Outlet& out = outputs_[o];
            if (!out.Open()) continue;
            const platform::MidiResult r = out.Send(kIdentityRequest, sizeof kIdentityRequest);
            if (options_.log)
                options_.log->Message(platform::GetClock().NowMs(), TransferLog::Direction::Out, out.device.name,
                                      kIdentityRequest, sizeof kIdentityRequest,
                                      r == platform::kMidiOk ? TransferLog::SendEnd::Sent : TransferLog::SendEnd::Failed);
            if (r != platform::kMidiOk) {
                result_.notes.push_back(out.device.name + " (MIDI OUT): the request could not be sent: " +
                                        ResultText(r));
                out.Close();
                continue;
            }
            ++sent;
            lastSendMs_ = platform::GetClock().NowMs();
        }
        return sent;
    }

    std::vector<size_t> AllOutputs() const {
        std::vector<size_t> all;
        for (size_t o = 0; o < outputs_.size(); ++o)
            if (outputs_[o].Open()) all.push_back(o);
        return all;
    }

    // All outputs at once, one wait on all inputs: until the first answer
    // and a short grace after it for other sequencers, or the window.
    void AskAll() {
        // Without an input no answer could be heard: nothing is sent.
        if (std::find(inputOpen_.begin(), inputOpen_.end(), true) == inputOpen_.end()) return;
        result_.outputsAsked = Ask(AllOutputs());
        if (result_.outputsAsked == 0) return;
        const uint64_t deadline = platform::NowMs() + options_.answerWindowMs;
        Listener& l = *listener_;
        if (!l.WaitFor([&] { return l.AnyAnsweredHeld(); }, deadline, options_.cancelled, cancelled_)) return;
        const uint64_t grace = std::min(deadline, platform::NowMs() + options_.graceMs);
        l.WaitFor([] { return false; }, grace, options_.cancelled, cancelled_);
    }

    // Asks `which` alone and waits for input `in` (a listener position) to
    // answer again.
    bool Answers(const std::vector<size_t>& which, size_t in) {
        if (Cancelled()) return false;
        Listener& l = *listener_;
        const size_t before = l.Answers(in);
        if (Ask(which) == 0) return false;
        return l.WaitFor([&] { return l.AnswersHeld(in) > before; }, platform::NowMs() + options_.answerWindowMs,
                         options_.cancelled, cancelled_);
    }

    // For every input that answered: the output that reaches it.
    void Settle() {
        std::vector<bool> taken(outputs_.size(), false);
        for (size_t in = 0; in < inputNames_.size() && !Cancelled(); ++in) {
            if (listener_->Answers(in) == 0) continue;
            std::vector<size_t> left;
            size_t sameName = outputs_.size();
            for (size_t o : AllOutputs()) {
                if (taken[o]) continue;
                if (outputs_[o].device.name == inputNames_[in] && sameName == outputs_.size()) {
                    sameName = o;
                } else {
                    left.push_back(o);
                }
            }
            size_t found = outputs_.size();
            if (sameName < outputs_.size() && Answers({sameName}, in)) {
                found = sameName;
            } else {
                // Halves: the half that makes the input answer holds the
                // output; when the first half does not, the second must.
                while (left.size() > 1 && !Cancelled()) {
                    std::vector<size_t> half(left.begin(), left.begin() + static_cast<long>(left.size() / 2));
                    if (Answers(half, in)) {
                        left = half;
                    } else {
                        left.erase(left.begin(), left.begin() + static_cast<long>(left.size() / 2));
                    }
                }
                if (left.size() == 1 && Answers(left, in)) found = left.front();
            }
            if (found == outputs_.size()) continue;
            taken[found] = true;
            result_.pairs.push_back({inputNames_[in], outputs_[found].device.name});
        }
    }

    void CloseAll() {
        // The last request leaves the line 6 x 320 us after it was handed
        // over; an output is not closed before that.
        platform::GetClock().SleepUntilMs(lastSendMs_ + 1 + platform::MidiWireMicros(sizeof kIdentityRequest) / 1000);
        outputs_.clear();
        sets_.clear();
        inputs_.clear();
    }

    const DetectOptions& options_;
    DetectResult result_;
    bool cancelled_ = false;
    uint64_t lastSendMs_ = 0;
    std::unique_ptr<Listener> listener_;
    std::vector<std::string> inputNames_; // by listener position: every input searched
    std::vector<bool> inputOpen_;
    std::vector<std::unique_ptr<platform::MidiInputConnection>> inputs_; // opened alone
    std::vector<Outlet> outputs_;
    std::vector<std::unique_ptr<platform::MidiPortSet>> sets_;
};

} // namespace

DetectResult FindSequencer(const DetectOptions& options) { return Search(options).Run(); }

std::string DetectSummary(const DetectResult& result) {
    switch (result.outcome) {
    case DetectResult::Outcome::Found:
        return "Found the NovoX: MIDI IN " + result.pairs.front().in + ", MIDI OUT " + result.pairs.front().out + ".";
    case DetectResult::Outcome::Cancelled: return "The search for the NovoX was cancelled.";
    case DetectResult::Outcome::NotFound: break;
    }
    if (result.inputsHeard == 0) return "No NovoX found: there is no MIDI IN device to listen to.";
    if (result.outputsAsked == 0) return "No NovoX found: there is no MIDI OUT device to ask.";
    if (result.outputsAsked == 1) return "No NovoX answered on the one MIDI OUT device. Confirm NovoX connections(HOST SELECT switch, etc.).";
    return "No NovoX answered on any of the " + std::to_string(result.outputsAsked) +
           " MIDI OUT devices. Confirm NovoX connections(HOST SELECT switch, etc.).";
}

} // namespace devicelink
