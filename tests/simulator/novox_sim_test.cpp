// novox-sim as a program: its options, and the simulator answering through
// a real JACK server (jackd with its dummy driver, started by the fixture).

#include "sim_test_support.h"

#include "platform/device_lock.h"
#include "simulator/simulator.h"
#include "support/jack_server_lock.h"
#include "support/run_process.h"
#include "support/running_program.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>

using simtest::Bytes;

TEST(NovoxSim, HelpDescribesEveryOption) {
    auto r = testsupport::RunProgram("novox-sim", {"--help"});
    EXPECT_EQ(r.status, 0);
    // The list goes beyond options: the two environment variables and the ready line are also part
    // of what users and scripts rely on. The fixture below waits for that line itself.
    for (const char* option : {"--jack", "--alsa", "--name", "--state", "--faults", "--help", "NOVOX_SIM_STATE",
                               "NOVOX_SIM_FAULTS", "novox-sim: ready"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(NovoxSim, UsageErrorsExitWithStatus2) {
    // An unknown option, two options without their value and two malformed fault lists, the last
    // behind a valid option. Status 2 sets these apart from a start that fails, which gives 1.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {"--name"}, {"--state"}, {"--faults", "loud"}, {"--jack", "--faults", "gap=x"}};
    for (const auto& args : cases) {
        auto r = testsupport::RunProgram("novox-sim", args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("novox-sim: "), std::string::npos) << args[0];
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << args[0];
    }
    // No --faults is given here, so the list comes from the environment; it is refused like one on
    // the command line, for want of a number.
    auto r = testsupport::RunProgram("novox-sim", {"--jack"}, {"NOVOX_SIM_FAULTS=stop-after"});
    EXPECT_EQ(r.status, 2) << "a malformed fault list in the environment";
}

TEST(NovoxSim, WithoutAJackServerItExitsWithStatus1) {
    testsupport::TempDir dir;
    // The first variable names a server that does not run, and the second keeps the JACK library
    // from starting one by itself.
    auto r = testsupport::RunProgram("novox-sim", {"--jack", "--state", dir.File("s.blk")},
                                     {"JACK_DEFAULT_SERVER=novo-no-such-server", "JACK_NO_START_SERVER=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("JACK"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.File("s.blk"))) << "a failed start leaves no state file";
}

TEST(NovoxSim, AMemoryInUseByAnotherProgramIsRefusedAtStart) {
    testsupport::TempDir dir;
    platform::DeviceLock other;
    // This process takes the lock under the name derived from the state path, as a second
    // simulator on the same file would.
    ASSERT_EQ(other.Take(simulator::StateLockName(dir.File("s.blk"))), platform::DeviceLock::Result::Taken);
    // There is no JACK server either, and still the message must be about the memory: the lock has
    // to be tried before the connection.
    auto r = testsupport::RunProgram("novox-sim", {"--jack", "--state", dir.File("s.blk")},
                                     {"JACK_DEFAULT_SERVER=novo-no-such-server", "JACK_NO_START_SERVER=1"});
    EXPECT_EQ(r.status, 1);
    // The text is compared whole, so nothing else may be printed. The holder it names is this test
    // process, by its short program name and its process number.
    EXPECT_EQ(r.err, "novox-sim: the memory " + dir.File("s.blk") + " is in use by " + program_invocation_short_name +
                         " (process " + std::to_string(getpid()) + ")\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("s.blk")));
}

namespace {

// What arrives on an RtMidi input, as one byte stream.
class Inbox {
public:
    // RtMidi calls this on a thread of its own with the pointer given to setCallback, hence the
    // mutex around both containers. The bytes are kept twice: joined, to wait for an answer by its
    // length, and by event, to see where the events begin and end.
    static void Callback(double, std::vector<unsigned char>* m, void* self) {
        auto* in = static_cast<Inbox*>(self);
        std::lock_guard<std::mutex> lock(in->mutex_);
        in->bytes_.insert(in->bytes_.end(), m->begin(), m->end());
        in->events_.emplace_back(m->begin(), m->end());
        in->cv_.notify_all();
    }
    // The events received so far, one entry each.
    std::vector<Bytes> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Waits up to `ms` real milliseconds for at least `count` bytes.
    Bytes Take(size_t count, int ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is checked before waiting, so bytes that came earlier count. If time runs
        // out, Take returns what there is, and the caller's comparison fails instead of the test
        // hanging.
        cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return bytes_.size() >= count; });
        Bytes out = bytes_;
        // Takes everything, even beyond the count asked for, so surplus bytes show up in the
        // comparison. The list of events is not cleared.
        bytes_.clear();
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    Bytes bytes_;
    std::vector<Bytes> events_;
};

unsigned PortIndex(RtMidi& port, const std::string& name) {
    // Matches part of the name, because JACK port names have the client's name in front and more
    // text behind. The first match wins, and ~0u means none was found.
    for (unsigned i = 0; i < port.getPortCount(); ++i)
        if (port.getPortName(i).find(name) != std::string::npos) return i;
    return ~0u;
}

class NovoxSimOnJack : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here skips the test body, but TearDown still runs. That is why it checks sim_
        // and jackd_ before stopping them.
        if (access("/usr/bin/jackd", X_OK) != 0) GTEST_SKIP() << "jackd is not installed";
        jackLock_.emplace();
        // The process number gives each test process a server of its own, so that runs side by
        // side do not meet on one server.
        server_ = "novo-sim-test-" + std::to_string(getpid());
        // Set in this process too, because the RtMidi clients opened below find the server through
        // it.
        setenv("JACK_DEFAULT_SERVER", server_.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        // The dummy driver needs no sound card, and without real-time mode the server needs no
        // special rights.
        jackd_.emplace("/usr/bin/jackd",
                       std::vector<std::string>{"--no-realtime", "-n", server_, "-d", "dummy", "-r", "48000", "-p", "1024"},
                       std::vector<std::string>{"JACK_NO_AUDIO_RESERVATION=1"});
        // Starting the process does not mean the server accepts clients yet; jack_wait blocks
        // until it does, for at most 10 seconds.
        auto wait = testsupport::RunProgram("/usr/bin/jack_wait", {"-w", "-t", "10"});
        ASSERT_EQ(wait.status, 0) << "the JACK server did not come up: " << wait.out << wait.err;
        sim_.emplace("novox-sim",
                     std::vector<std::string>{"--jack", "--name", SimName(), "--state", dir_.File("state.blk"), "--faults",
                                              Faults()},
                     std::vector<std::string>{"NOVOX_TIME_SCALE=20"});
        // The simulator's ports have to exist before PortIndex looks for them, so the test waits
        // for the ready line first.
        ASSERT_TRUE(sim_->WaitForOutLine("novox-sim: ready", 10000));

        in_ = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, "novo-sim-test");
        out_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "novo-sim-test");
        // RtMidi drops SysEx, timing and active sensing unless told otherwise. SysEx is needed
        // throughout; the other two are let through just for the tests that look at real-time
        // bytes.
        in_->ignoreTypes(false, !KeepRealTime(), !KeepRealTime());
        // Set before the port is opened, so that the first message already goes to the inbox.
        in_->setCallback(&Inbox::Callback, &inbox_);
        unsigned i = PortIndex(*in_, SimName()), o = PortIndex(*out_, SimName());
        ASSERT_NE(i, ~0u);
        ASSERT_NE(o, ~0u);
        in_->openPort(i, "in");
        out_->openPort(o, "out");
    }
    void TearDown() override {
        // The order matters: the clients of this process close first, then the simulator ends
        // while its server still runs, and the server goes last.
        in_.reset();
        out_.reset();
        if (sim_) sim_->Stop();
        if (jackd_) jackd_->Stop();
    }
    // SetUp calls these three after the object is complete, so the overrides of derived fixtures
    // take effect; calls from a constructor would miss them.
    virtual std::string Faults() const { return ""; }
    virtual std::string SimName() const { return "novsim"; }
    virtual bool KeepRealTime() const { return false; }
    Bytes Ask(const Bytes& request, size_t expected) {
        out_->sendMessage(request.data(), request.size());
        // Returns at the latest after 10 seconds. Bytes left over from an earlier request would be
        // part of this answer, so each test has to take its answers in full.
        return inbox_.Take(expected, 10000);
    }

    testsupport::TempDir dir_;
    std::string server_;
    // Declared before the server: let go only after it has ended.
    std::optional<testsupport::JackServerLock> jackLock_;
    std::optional<testsupport::RunningProgram> jackd_;
    std::optional<testsupport::RunningProgram> sim_;
    // Declared before in_, so it is destroyed after the input whose callback writes to it.
    Inbox inbox_;
    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<RtMidiOut> out_;
};

} // namespace

TEST_F(NovoxSimOnJack, AnswersTheProgramsMessagesThroughTheServer) {
    EXPECT_EQ(Ask(simtest::kIdentityRequest, 15), simulator::IdentityReply());
    // The device confirms the switch by sending the same 9 bytes back.
    EXPECT_EQ(Ask(simtest::kBulkModeOn, 9), simtest::kBulkModeOn);

    // Two requests joined in one event, and a bulk-file record with its zero
    // padding: the simulator frames them itself.
    Bytes joined = simtest::kBulkModeQuery;
    joined.insert(joined.end(), simtest::kSongListRequest.begin(), simtest::kSongListRequest.end());
    Bytes answers = Ask(joined, 9 + 331);
    // The state file does not exist yet, so the simulator has started with the built-in memory.
    // This copy follows each change the test makes and serves as the expected result.
    simulator::Memory memory = simulator::DefaultMemory();
    // The query is answered with the "on" message because the request above switched the mode on;
    // without that step the expected bytes would be different.
    Bytes expected = simtest::kBulkModeOn;
    Bytes list = simulator::SongListReply(memory);
    expected.insert(expected.end(), list.begin(), list.end());
    EXPECT_EQ(answers, expected);

    // 200 bytes take two data blocks, and with the header block the pattern has three.
    std::vector<simulator::Block> song = simulator::BuildPatternBlocks(3, "VIAJACK", std::vector<uint8_t>(200, 0x91));
    for (const auto& b : song) {
        Bytes record(208, 0x00);
        std::copy(b.begin(), b.end(), record.begin());
        out_->sendMessage(record.data(), record.size());
    }
    // Nothing is awaited after the blocks: the dump request follows them through the same port and
    // so arrives behind them.
    memory.patterns[3] = song;

    // The whole memory comes back block for block.
    Bytes dump;
    for (const auto& b : simulator::DumpAllBlocks(memory)) dump.insert(dump.end(), b.begin(), b.end());
    Bytes got = Ask(simtest::kDumpAllRequest, dump.size());
    ASSERT_EQ(got.size(), dump.size());
    // Comparing 158 bytes at a time lets a failure name the block. The size check before it keeps
    // the iterators within both buffers.
    for (size_t i = 0; i < dump.size(); i += 158)
        ASSERT_EQ(Bytes(got.begin() + i, got.begin() + i + 158), Bytes(dump.begin() + i, dump.begin() + i + 158)) << "block " << i / 158;

    // The memory is written when the program ends, so the file can be read only after Stop() has
    // returned.
    EXPECT_EQ(sim_->Stop(), 0) << "an interrupt ends it normally";
    simulator::Memory saved;
    ASSERT_TRUE(simulator::LoadMemory(dir_.File("state.blk"), saved));
    EXPECT_EQ(saved, memory) << "the memory is saved on the way out";
}

TEST_F(NovoxSimOnJack, NovoxFindsBothPortsUnderTheNameTheSimulatorWasGiven) {
    // JACK names the simulator's two clients "novsim" and "novsim-01"; the
    // device lists show both directions as "novsim".
    const testsupport::ProcessResult ports = testsupport::RunProgram("novox", {"ports"});
    EXPECT_EQ(ports.status, 0) << ports.err;
    // One name has to serve for both directions: the request goes out through one port and the
    // song list returns through the other.
    const testsupport::ProcessResult list =
        testsupport::RunProgram("novox", {"list", "--device", "novsim"}, {"NOVOX_TIME_SCALE=20"});
    EXPECT_EQ(list.status, 0) << ports.out << list.err;
    EXPECT_NE(list.out.find("song01"), std::string::npos) << list.out;
}

namespace {
class NovoxSimOnJackWithNoise : public NovoxSimOnJack {
protected:
    std::string Faults() const override { return "noise"; }
    bool KeepRealTime() const override { return true; }
};
} // namespace

TEST_F(NovoxSimOnJackWithNoise, RealTimeBytesTravelAsEventsOfTheirOwnBesideIntactAnswers) {
    // FE, 15 bytes of reply and F8 add up to 17.
    Bytes answer = Ask(simtest::kIdentityRequest, 17); // FE, the reply, F8
    // The joined stream could not show whether a real-time byte came alone or inside the reply, so
    // the test looks at the separate events, which Ask does not clear.
    std::vector<Bytes> events = inbox_.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), simulator::IdentityReply()), events.end())
        << "the reply is one whole event without real-time bytes in it";
    for (const Bytes& e : events)
        if (e.front() >= 0xF8) {
            EXPECT_EQ(e.size(), 1u) << "a real-time byte is an event on its own";
        }
    EXPECT_NE(std::find(events.begin(), events.end(), Bytes{0xFE}), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), Bytes{0xF8}), events.end());
}

namespace {

// A MIDI device of this test process on the JACK server, with one port in
// each direction under `name`, recording what it receives and answering
// with `answer` (which gets each message received).
class JackDevice {
public:
    using Answer = std::function<void(const Bytes& received, RtMidiOut& out)>;
    JackDevice(const std::string& name, Answer answer)
        : answer_(std::move(answer)), in_(RtMidi::UNIX_JACK, name), out_(RtMidi::UNIX_JACK, name) {
        in_.ignoreTypes(false, true, true);
        // As in the fixture, the callback is in place before the port appears, so no early message
        // is missed.
        in_.setCallback(&JackDevice::Callback, this);
        in_.openVirtualPort(name);
        out_.openVirtualPort(name);
    }
    std::vector<Bytes> Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    static void Callback(double, std::vector<unsigned char>* message, void* user) {
        auto* self = static_cast<JackDevice*>(user);
        const Bytes bytes(message->begin(), message->end());
        {
            // The lock covers just the list and is released before the answer is sent, so sending
            // never holds up Received().
            std::lock_guard lock(self->mutex_);
            self->received_.push_back(bytes);
        }
        // A device made with nullptr has an empty function here: it records what it gets and stays
        // silent.
        if (self->answer_) self->answer_(bytes, self->out_);
    }

    Answer answer_;
    std::mutex mutex_;
    std::vector<Bytes> received_;
    RtMidiIn in_;
    RtMidiOut out_;
};

// The simulator under a name of its own: a search locks every port it asks
// (platform/device_lock.h, per user), and the other tests here run novox on
// "novsim" at the same time.
class NovoxSimOnJackSearched : public NovoxSimOnJack {
protected:
    std::string SimName() const override { return "detectsim"; }
};

} // namespace

TEST_F(NovoxSimOnJackSearched, NovoxDetectFindsTheSimulatorAmongSilentEchoingAndForeignDevicesAndSavesThePair) {
    // Differs from the simulator's reply in the maker byte alone, 41 instead of 43, so the search
    // has to look at that byte to tell the two apart.
    const Bytes foreignReply = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x41, 0x00, 0x41, // identity reply, maker 41
                                0x04, 0x34, 0x01, 0x00, 0x00, 0x00, 0xF7};
    // Names of this process alone, for the locks.
    const std::string own = std::to_string(getpid());
    JackDevice silent1("silentsynth" + own, nullptr);
    JackDevice silent2("silentdrums" + own, nullptr);
    // Sends the identity request itself back. An echo is an answer of sorts, but it must not pass
    // for an identity reply.
    JackDevice loop("loopcable" + own, [](const Bytes& m, RtMidiOut& out) { out.sendMessage(&m); });
    JackDevice foreign("othermaker" + own, [&](const Bytes& m, RtMidiOut& out) {
        if (m == simtest::kIdentityRequest) out.sendMessage(&foreignReply);
    });

    // The settings folder is moved into the temporary directory, so the test neither reads nor
    // overwrites the settings of the user who runs it.
    const testsupport::ProcessResult r = testsupport::RunProgram(
        "novox", {"detect", "--save"}, {"XDG_CONFIG_HOME=" + dir_.File("config")});

    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "in detectsim\nout detectsim\n") << r.err;
    std::ifstream settings(dir_.File("config/Local AppWizard-Generated Applications/novodesk.conf"));
    const std::string text((std::istreambuf_iterator<char>(settings)), {});
    // The whole file is compared: a new settings file holds this one section with the two names
    // and nothing more.
    EXPECT_EQ(text, "[MidiDevice]\nMidiInDevice=\"detectsim\"\nMidiOutDevice=\"detectsim\"\n");
    for (JackDevice* d : {&silent1, &silent2, &loop, &foreign}) {
        const std::vector<Bytes> got = d->Received();
        EXPECT_FALSE(got.empty()) << "every device is asked";
        // A search reaches devices it knows nothing about, so the harmless identity request is the
        // one message they may receive.
        for (const Bytes& m : got) EXPECT_EQ(m, simtest::kIdentityRequest) << "nothing else is sent";
    }
}
