// Finding the sequencer among other MIDI devices (devicelink/detect.h), with
// a rig of devices behind a fake MIDI system: each device is reached through
// one of our outputs and answers, if at all, on one of our inputs.

#include "devicelink/detect.h"
#include "devicelink/protocol.h"
#include "devicelink/transfer_log.h"
#include "platform/device_lock.h"
#include "platform/midi_device.h"
#include "simulator/sim_backend.h"
#include "simulator/simulator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>

using devicelink::DetectedPair;
using devicelink::DetectOptions;
using devicelink::DetectResult;
using simulator::MakeSimulatorBackend;
using simulator::kSimulatorPortName;
using Bytes = std::vector<uint8_t>;

namespace devicelink {
// Has to be in the namespace of DetectedPair: GoogleTest finds PrintTo by the argument's type, and
// without it a failed comparison would not show the names in this form.
void PrintTo(const DetectedPair& p, std::ostream* os) { *os << "{in " << p.in << ", out " << p.out << "}"; }
} // namespace devicelink

namespace {

const Bytes kRequest(std::begin(devicelink::kIdentityRequest), std::end(devicelink::kIdentityRequest));

// A port name of this test process alone: the search locks every output it
// asks, per user (platform/device_lock.h), and other tests run at the same
// time.
std::string Here(const std::string& name) { return name + " (" + std::to_string(::getpid()) + ")"; }

// Turns expected pairs written with short names into the names the ports really have, so that they
// compare equal to what the search reports.
std::vector<DetectedPair> Here(std::vector<DetectedPair> pairs) {
    for (DetectedPair& p : pairs) p = {Here(p.in), Here(p.out)};
    return pairs;
}

enum class Kind {
    Silent,    // takes everything, answers nothing
    Echo,      // a loop cable: what goes out comes back in
    Foreign,   // answers the identity request as another maker's device
    Sequencer, // the simulator (faults as given)
};

// What a device of another maker answers: its maker's ID 41, not 43.
const Bytes kForeignReply = {0xF0, 0x7E, 0x7F, 0x06, 0x02, // identity reply
                             0x41, 0x00, 0x41,             // maker 41, family 00 41
                             0x04, 0x34,                   // model: the same bytes as the sequencer's
                             0x01, 0x00, 0x00, 0x00, 0xF7};

// Both names are short ones and must be among the rig's ports. They may differ: {"F", "B"} is a
// device reached through output F whose answers arrive on input B.
struct Wire {
    std::string out; // our output that reaches the device
    std::string in;  // our input its answers come in on
    Kind kind;
    std::string faults; // a sequencer's
};

// A request goes from Output::Send to Sent, which records it and passes it to the devices wired to
// that output; their answers go through Deliver to the receiver of the open input. The simulators
// call back into the rig through a captured this, so the rig must stay in place while they run,
// and it must outlive the backend and the connections, which hold references to it.
class Rig {
public:
    // Ports and wires by their short names; the ports get Here() names.
    Rig(const std::vector<std::string>& ports, const std::vector<Wire>& wires) {
        for (const std::string& p : ports) names_.push_back(Here(p));
        for (const Wire& w : wires) {
            // Index looks in names_, so the loop over the ports has to come first.
            Device d{w.kind, Index(w.out), Index(w.in), nullptr};
            if (w.kind == Kind::Sequencer) {
                simulator::Simulator::Options o;
                o.statePath.clear();
                // A fault text that Parse does not accept fails the test here, so a misspelt fault
                // cannot pass unnoticed as a sequencer without faults.
                EXPECT_TRUE(simulator::Faults::Parse(w.faults, o.faults));
                d.sim = std::make_unique<simulator::Simulator>(o);
                // A copy for the callback, because d is a local that is moved into devices_ at the
                // end of this round.
                const size_t in = d.in;
                d.sim->SetOutput([this, in](const uint8_t* b, size_t n) { Deliver(in, Bytes(b, b + n)); });
            }
            devices_.push_back(std::move(d));
        }
        // One list for each port, in the order of names_, so that a port's index selects its list.
        sent_.resize(ports.size());
    }
    // Members are destroyed in reverse order, so receivers_ and both mutexes go before devices_
    // and its simulators. The callbacks are taken away first so that a simulator no longer has a
    // way into Deliver while that happens.
    ~Rig() {
        for (auto& d : devices_)
            if (d.sim) d.sim->SetOutput({});
    }

    // Takes the short name. A name that is not a port gives names_.size(), which is no valid index
    // into sent_.
    size_t Index(const std::string& name) const {
        return static_cast<size_t>(std::find(names_.begin(), names_.end(), Here(name)) - names_.begin());
    }
    // Returns a copy made under the mutex, so a caller can go through it while more messages are
    // being recorded. The private overload with the same name is the one that records.
    std::vector<Bytes> Sent(const std::string& port) {
        std::lock_guard lock(mutex_);
        return sent_[Index(port)];
    }
    // Inputs and outputs together. Opening adds one and the connection's destructor takes it off,
    // so 0 after a search means that no connection was left behind.
    int OpenPorts() {
        std::lock_guard lock(mutex_);
        return openPorts_;
    }
    // Indexes of the outputs that OpenOutput refuses. It is read without a lock, so it has to be
    // filled before the search starts.
    std::set<size_t> refuseOutput;

    class Backend final : public platform::MidiBackend {
    public:
        explicit Backend(Rig& rig) : rig_(rig) {}
        std::string SystemName() const override { return "JACK"; }
        // The direction is ignored: both lists are the same, so an index means the same port name
        // for input and output.
        std::vector<std::string> PortNames(platform::MidiDirection) override { return rig_.names_; }
        std::unique_ptr<platform::MidiInputConnection> OpenInput(size_t index, platform::MidiReceiver receiver,
                                                                 platform::MidiResult& result) override {
            // Takes both locks in the order Deliver takes them; the opposite order could deadlock
            // with a delivery on another thread. There is one receiver for each index, so opening
            // an input a second time would replace the first one.
            std::lock_guard lock(rig_.delivering_);
            std::lock_guard lock2(rig_.mutex_);
            rig_.receivers_[index] = std::move(receiver);
            ++rig_.openPorts_;
            result = platform::kMidiOk;
            return std::make_unique<Input>(rig_, index);
        }
        std::unique_ptr<platform::MidiOutputConnection> OpenOutput(size_t index, platform::MidiResult& result) override {
            // Refused before the count goes up: no connection object exists that could take it
            // down again.
            if (rig_.refuseOutput.count(index)) {
                result = platform::kMidiAllocated;
                return nullptr;
            }
            std::lock_guard lock(rig_.mutex_);
            ++rig_.openPorts_;
            result = platform::kMidiOk;
            return std::make_unique<Output>(rig_, index);
        }

    private:
        Rig& rig_;
    };

private:
    // The wire with its names turned into indexes. sim is null unless kind is Sequencer, and as a
    // unique_ptr it makes the type movable but not copyable.
    struct Device {
        Kind kind;
        size_t out, in;
        std::unique_ptr<simulator::Simulator> sim;
    };

    class Input final : public platform::MidiInputConnection {
    public:
        Input(Rig& rig, size_t index) : rig_(rig), index_(index) {}
        // Must not run inside a receiver: Deliver holds delivering_ during that call, and the same
        // thread cannot lock a std::mutex twice.
        ~Input() override {
            // Waits for a delivery in progress: none comes after this.
            std::lock_guard lock(rig_.delivering_);
            std::lock_guard lock2(rig_.mutex_);
            rig_.receivers_.erase(index_);
            --rig_.openPorts_;
        }

    private:
        Rig& rig_;
        size_t index_;
    };

    class Output final : public platform::MidiOutputConnection {
    public:
        Output(Rig& rig, size_t index) : rig_(rig), index_(index) {}
        ~Output() override {
            std::lock_guard lock(rig_.mutex_);
            --rig_.openPorts_;
        }
        // An echo or a foreign reply is delivered before this returns, on the caller's thread. The
        // caller must therefore not hold a lock that its receiver needs.
        platform::MidiResult Send(const uint8_t* bytes, size_t length) override {
            rig_.Sent(index_, Bytes(bytes, bytes + length));
            return platform::kMidiOk;
        }

    private:
        Rig& rig_;
        size_t index_;
    };

    void Sent(size_t out, const Bytes& bytes) {
        {
            // Held only for the recording. Deliver, called further down, locks mutex_ itself, so
            // keeping it would lock it twice on one thread.
            std::lock_guard lock(mutex_);
            sent_[out].push_back(bytes);
        }
        for (Device& d : devices_) {
            // The loop goes on after a match, so several devices may share one output. A port
            // without a wire still has its messages recorded and behaves like a silent device.
            if (d.out != out) continue;
            switch (d.kind) {
            case Kind::Silent: break;
            case Kind::Echo: Deliver(d.in, bytes); break;
            case Kind::Foreign:
                // Only the exact request is answered; any other message to this device is recorded
                // and gets no reply.
                if (bytes == kRequest) Deliver(d.in, kForeignReply);
                break;
            // The answer does not come from here: the simulator hands it to the callback set in
            // the constructor, which calls Deliver with the wired input.
            case Kind::Sequencer: d.sim->Receive(bytes); break;
            }
        }
    }

    // Hands bytes to the input while it is open, as a MIDI system's thread.
    void Deliver(size_t in, const Bytes& bytes) {
        // Held until the receiver has returned, which is what lets ~Input wait for it. It also
        // makes deliveries run one at a time, so a receiver must not send to a loop cable: the
        // echo would come back here and lock the mutex again.
        std::lock_guard lock(delivering_);
        platform::MidiReceiver receiver;
        {
            // mutex_ covers only the lookup. The receiver is copied and called without it, so it
            // may itself use what takes mutex_, such as sending to a silent device. Bytes for an
            // input that is not open are dropped.
            std::lock_guard lock2(mutex_);
            auto r = receivers_.find(in);
            if (r == receivers_.end()) return;
            receiver = r->second;
        }
        receiver(bytes.data(), bytes.size());
    }

    // names_ and devices_ are filled in the constructor and keep their size afterwards, so they
    // are read without a lock.
    std::vector<std::string> names_;
    std::vector<Device> devices_;
    std::mutex delivering_; // held while a receiver runs
    // Guards receivers_, sent_ and openPorts_. Where both mutexes are needed, delivering_ is taken
    // first.
    std::mutex mutex_;
    std::map<size_t, platform::MidiReceiver> receivers_;
    std::vector<std::vector<Bytes>> sent_;
    int openPorts_ = 0;
};

// The rig (and, when asked, the built-in simulator) as the program's MIDI
// system for the lifetime of the object.
class InstalledSystem {
public:
    // Either part may be left out: a null rig gives a system without the rig's ports. Declare the
    // object after its Rig, so that it is destroyed first; the backend keeps a reference to the
    // rig.
    explicit InstalledSystem(Rig* rig, bool withBuiltInSimulator = false) {
        std::vector<std::unique_ptr<platform::MidiBackend>> backends;
        if (rig) backends.push_back(std::make_unique<Rig::Backend>(*rig));
        if (withBuiltInSimulator) backends.push_back(MakeSimulatorBackend());
        system_ = std::make_unique<platform::MidiSystem>(std::move(backends));
        platform::SetMidiSystem(system_.get());
    }
    // The global pointer does not own the system. It is cleared here, in the body, before system_
    // is destroyed, so it never points to a dead object.
    ~InstalledSystem() { platform::SetMidiSystem(nullptr); }

private:
    std::unique_ptr<platform::MidiSystem> system_;
};

// All names are short ones. An empty expected list also stands for the outcome NotFound, and the
// order of the pairs counts.
struct DetectCase {
    const char* name;
    std::vector<std::string> ports; // the same names in both directions
    std::vector<Wire> wires;
    std::vector<DetectedPair> expected;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class DetectAmongDevices : public ::testing::TestWithParam<DetectCase> {};

// Runs once for each DetectCase below. Ports without a wire count as well: they too must be asked,
// and be closed at the end.
TEST_P(DetectAmongDevices, FindsTheSequencerAndSendsNothingButTheIdentityRequest) {
    const DetectCase& c = GetParam();
    Rig rig(c.ports, c.wires);
    InstalledSystem system(&rig);

    const DetectResult result = devicelink::FindSequencer();

    EXPECT_EQ(result.pairs, Here(c.expected));
    EXPECT_EQ(result.outcome,
              c.expected.empty() ? DetectResult::Outcome::NotFound : DetectResult::Outcome::Found);
    EXPECT_EQ(result.outputsAsked, c.ports.size());
    EXPECT_EQ(rig.OpenPorts(), 0) << "every port is closed afterwards";
    for (const std::string& port : c.ports) {
        const std::vector<Bytes> sent = rig.Sent(port);
        EXPECT_FALSE(sent.empty()) << port << " was asked";
        // The number of requests on a port is left open; only their content is fixed, so that a
        // search cannot disturb the other devices with anything else.
        for (const Bytes& m : sent) EXPECT_EQ(m, kRequest) << "sent to " << port;
    }
}

// Used by the case that wires the sequencer from output F to input B. Input B also receives the
// foreign device's reply, so the search has to tell two answers on one input apart, and the
// expected pair is in B, out F.
const std::vector<std::string> kEight = {"A", "B", "C", "D", "E", "F", "G", "H"};

// In the case with two sequencers the wires are listed in the opposite order to the ports. The
// ports stand as NovoX 2, then NovoX 1, and the expected pairs follow the ports.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectAmongDevices,
    ::testing::Values(
        DetectCase{"the sequencer among a silent synth, a loop cable and another maker's device",
                   {"Synth", "Loop", "Other Maker", "UM-ONE"},
                   {{"Synth", "Synth", Kind::Silent, ""},
                    {"Loop", "Loop", Kind::Echo, ""},
                    {"Other Maker", "Other Maker", Kind::Foreign, ""},
                    {"UM-ONE", "UM-ONE", Kind::Sequencer, ""}},
                   {{"UM-ONE", "UM-ONE"}}},
        DetectCase{"silent devices, a loop cable and another maker's device are not taken",
                   {"Synth", "Loop", "Other Maker", "Idle"},
                   {{"Synth", "Synth", Kind::Silent, ""},
                    {"Loop", "Loop", Kind::Echo, ""},
                    {"Other Maker", "Other Maker", Kind::Foreign, ""}},
                   {}},
        DetectCase{"a sequencer answering through another interface's input is paired with the output that reaches "
                   "it",
                   kEight,
                   {{"F", "B", Kind::Sequencer, ""}, {"A", "A", Kind::Echo, ""}, {"B", "B", Kind::Foreign, ""}},
                   {{"B", "F"}}},
        DetectCase{"two sequencers are both reported, in the order of their inputs",
                   {"Synth", "NovoX 2", "NovoX 1"},
                   {{"NovoX 1", "NovoX 1", Kind::Sequencer, ""}, {"NovoX 2", "NovoX 2", Kind::Sequencer, ""}},
                   {{"NovoX 2", "NovoX 2"}, {"NovoX 1", "NovoX 1"}}},
        DetectCase{"a sequencer with real-time bytes in its answer and other makers' messages around it",
                   {"Synth", "UM-ONE"},
                   {{"UM-ONE", "UM-ONE", Kind::Sequencer, "noise"}},
                   {{"UM-ONE", "UM-ONE"}}},
        DetectCase{"a sequencer that answers nothing is not found",
                   {"Synth", "UM-ONE"},
                   {{"UM-ONE", "UM-ONE", Kind::Sequencer, "silent"}},
                   {}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores here and needs each name to be
        // unique, so two cases must differ in more than punctuation: "maker's device" becomes
        // "maker_s_device". The cast is needed because isalnum is undefined for negative char
        // values.
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Detect, AnOutputThatAnotherProgramHoldsIsNotAsked) {
    Rig rig({"Synth", "UM-ONE"}, {{"UM-ONE", "UM-ONE", Kind::Sequencer, ""}});
    InstalledSystem system(&rig);
    // Lives until the end of the test, so the lock is held during the whole search.
    platform::DeviceLock held;
    ASSERT_EQ(held.Take(Here("UM-ONE")), platform::DeviceLock::Result::Taken);

    const DetectResult result = devicelink::FindSequencer();

    EXPECT_EQ(result.outcome, DetectResult::Outcome::NotFound);
    EXPECT_TRUE(rig.Sent("UM-ONE").empty());
    EXPECT_EQ(rig.Sent("Synth").size(), 1u);
    ASSERT_EQ(result.notes.size(), 1u);
    // rfind with position 0 checks only the start of the note; the text after "in use by" is left
    // open.
    EXPECT_EQ(result.notes[0].rfind(Here("UM-ONE") + " (MIDI OUT): not asked: The NovoX is in use by", 0), 0u)
        << result.notes[0];
    EXPECT_EQ(rig.OpenPorts(), 0);
}

TEST(Detect, ALoggedSearchWritesEveryRequestAndTheAnswersHeard) {
    Rig rig({"Loop", "UM-ONE"}, {{"Loop", "Loop", Kind::Echo, ""}, {"UM-ONE", "UM-ONE", Kind::Sequencer, ""}});
    InstalledSystem system(&rig);
    testsupport::TempDir dir;
    devicelink::TransferLog log(dir.File("d.log"));
    log.Start(0, "novox detect", 0);
    devicelink::DetectOptions options;
    options.log = &log;

    const DetectResult result = devicelink::FindSequencer(options);
    ASSERT_EQ(result.outcome, DetectResult::Outcome::Found);

    // The log object still exists at this point, so the lines must have reached the file without
    // waiting for its destructor.
    std::ifstream in(dir.File("d.log"));
    std::map<std::string, size_t> count; // the line without its time
    std::vector<std::string> order;
    for (std::string line; std::getline(in, line);) {
        if (line[0] == '#') continue;
        // Skips the spaces in front of the time, then takes what follows the single space after
        // it. In "   12 begin detect" the time starts at 3, the next space is at 5, and the event
        // is "begin detect".
        const size_t time = line.find_first_not_of(' ');
        const std::string event = line.substr(line.find(' ', time) + 1);
        ++count[event];
        order.push_back(event);
    }
    // Quoted by the function from the log's own header, so the test does not repeat the quoting
    // rules. In the lines below the number after the name is the message's length in bytes: 6 for
    // the request, 15 for the reply.
    const std::string loop = devicelink::QuotedField(Here("Loop"));
    const std::string seq = devicelink::QuotedField(Here("UM-ONE"));
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), "begin detect");
    EXPECT_EQ(order.back(), "end detect ok");
    // Every request sent is a line, on each output as often as it went out.
    EXPECT_EQ(count["out " + loop + " 6 F0 7E 7F 06 01 F7"], rig.Sent("Loop").size());
    // A line that is missing from the log counts as 0, because operator[] adds the key with that
    // value. For the loop cable the number heard can be compared exactly, since each echo arrives
    // while its request is still being sent.
    EXPECT_EQ(count["out " + seq + " 6 F0 7E 7F 06 01 F7"], rig.Sent("UM-ONE").size());
    // What came in: the loop cable's echo of the request, the reply.
    EXPECT_EQ(count["in " + loop + " 6 F0 7E 7F 06 01 F7"], rig.Sent("Loop").size());
    EXPECT_GE(count["in " + seq + " 15 F0 7E 7F 06 02 43 00 41 04 34 01 00 00 00 F7"], 1u);
}

TEST(Detect, AnOutputThatCannotBeOpenedIsLeftOutAndTheOthersAreStillAsked) {
    Rig rig({"Broken", "UM-ONE"}, {{"UM-ONE", "UM-ONE", Kind::Sequencer, ""}});
    // Done after the Rig exists, because Index needs its names, and before the search, which reads
    // the set.
    rig.refuseOutput.insert(rig.Index("Broken"));
    InstalledSystem system(&rig);

    const DetectResult result = devicelink::FindSequencer();

    EXPECT_EQ(result.pairs, Here({{"UM-ONE", "UM-ONE"}}));
    // Compares the whole list, so the refused output must give exactly one note and the other port
    // none.
    EXPECT_EQ(result.notes,
              std::vector<std::string>{Here("Broken") + " (MIDI OUT): could not be opened: The MIDI device is already in use."});
    EXPECT_EQ(rig.OpenPorts(), 0);
}

TEST(Detect, ACancelEndsTheSearchWithEveryPortClosedAndNothingTaken) {
    Rig rig({"Synth", "UM-ONE"}, {{"UM-ONE", "UM-ONE", Kind::Sequencer, ""}});
    InstalledSystem system(&rig);
    DetectOptions options;
    // Counts only polls made after a request has reached UM-ONE, since && skips the increment
    // before that. The first such poll returns false and the second true, which gives an answer
    // time to arrive; even then no pair may be reported.
    int polls = 0;
    // Cancelled once the requests are out: the sequencer may already answer.
    options.cancelled = [&] { return !rig.Sent("UM-ONE").empty() && ++polls > 1; };

    const DetectResult result = devicelink::FindSequencer(options);

    EXPECT_EQ(result.outcome, DetectResult::Outcome::Cancelled);
    EXPECT_TRUE(result.pairs.empty());
    EXPECT_EQ(rig.OpenPorts(), 0);
    EXPECT_EQ(devicelink::DetectSummary(result), "The search for the NovoX was cancelled.");
}

TEST(Detect, TheBuiltInSimulatorIsSearchedOnlyWhenAskedFor) {
    // A state file of its own: the simulator is locked by it.
    testsupport::TempDir dir;
    ::setenv("NOVOX_SIM_STATE", dir.File("simulator.blk").c_str(), 1);
    // Created after the variable is set, so the simulator's backend is made with the test's own
    // state file in the environment. The null rig leaves the simulator as the only device.
    InstalledSystem system(nullptr, true);

    const DetectResult without = devicelink::FindSequencer();
    EXPECT_EQ(without.outcome, DetectResult::Outcome::NotFound);
    // The simulator is left out in both directions: no output is asked, and the summary speaks of
    // a missing MIDI IN.
    EXPECT_EQ(without.outputsAsked, 0u);
    EXPECT_EQ(devicelink::DetectSummary(without), "No NovoX found: there is no MIDI IN device to listen to.");

    DetectOptions options;
    options.includeBuiltInSimulator = true;
    const DetectResult with = devicelink::FindSequencer(options);
    // The port name is used without Here(), because the simulator's backend names its port itself.
    EXPECT_EQ(with.pairs, (std::vector<DetectedPair>{{kSimulatorPortName, kSimulatorPortName}}));
    EXPECT_EQ(devicelink::DetectSummary(with), "Found the NovoX: MIDI IN NovoX Simulator, MIDI OUT NovoX Simulator.");
}

// Tests the check on its own, without ports. The reply is 15 bytes long and the four before F7 are
// the version, which may hold anything, as 7F 01 23 45 does. The last two cases have 14 and 16
// bytes and fail by length alone, and the other model differs in a single byte, 05 for 04.
TEST(Detect, OnlyTheSequencersOwnIdentityReplyIsTakenForIt) {
    const struct {
        const char* name;
        Bytes message;
        bool taken;
    } cases[] = {
        {"the reply, any version", {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x04, 0x34, 0x7F, 0x01, 0x23, 0x45, 0xF7}, true},
        {"another maker", kForeignReply, false},
        {"the request itself, echoed", kRequest, false},
        {"another model of the maker", {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x05, 0x34, 0, 0, 0, 0, 0xF7}, false},
        {"one version byte short", {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x04, 0x34, 0, 0, 0, 0xF7}, false},
        {"one byte too many", {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x04, 0x34, 0, 0, 0, 0, 0, 0xF7}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(devicelink::IsSequencerIdentityReply(c.message.data(), c.message.size()), c.taken) << c.name;
}

} // namespace
