/*
 * Runs the MIDI device layer against an in-memory MIDI system: device numbers and lock names,
 * input bytes gathered into the caller's buffers, and output paced to the speed of a MIDI line.
 * Input tests push bytes through Inject, which calls the receiver on the test's own thread, so
 * they check the result straight after it. Output tests wait on a condition variable for the done
 * callback. A header is prepared, queued and handed back, and a device closes only when none is
 * queued. Tests that open a device ask for the device count first.
 */
#include "platform/clock.h"
#include "platform/midi_device.h"
#include "platform/midi_fake_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <mutex>
#include <vector>

using namespace platform;
using Bytes = std::vector<uint8_t>;

namespace {

// F0, `length` - 2 data bytes counting 00..7F, F7.
Bytes SysEx(size_t length) {
    Bytes m(length);
    m.front() = 0xF0;
    // The length must be at least 2. The bound i + 1 < length leaves the last place for F7, so
    // SysEx(2) is just F0 F7. The mask keeps data bytes below 0x80, where they can't pass for
    // status bytes: index 128 gives 00.
    for (size_t i = 1; i + 1 < length; ++i) m[i] = static_cast<uint8_t>(i & 0x7F);
    m.back() = 0xF7;
    return m;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// An open input device with 16 queued buffers of 1024 bytes, recording what
// it hands back.
class InputFixture {
public:
    explicit InputFixture(fakemidi::FakeSystem& fake) : fake_(fake) {
        // The callback holds the fixture's address, so the fixture has to stay in place while the
        // device is open.
        EXPECT_EQ(MidiIn::Open(0, [this](MidiInEvent, MidiHeader* h) { Returned(h); }, device), kMidiOk);
        for (size_t i = 0; i < headers.size(); ++i) {
            memory[i].fill(0);
            // A header only points to its memory, so headers and memory live in the fixture, next
            // to the device that fills them. Preparing has to come before queueing.
            headers[i].data = memory[i].data();
            headers[i].bufferLength = 1024;
            EXPECT_EQ(device->PrepareHeader(headers[i]), kMidiOk);
            EXPECT_EQ(device->AddBuffer(headers[i]), kMidiOk);
        }
        EXPECT_EQ(device->Start(), kMidiOk);
    }
    ~InputFixture() {
        // Close is refused while buffers are queued, so Reset takes them back first. That runs
        // Returned, which locks the mutex, so the test must not hold the lock when the fixture
        // ends.
        device->Reset();
        EXPECT_EQ(device->Close(), kMidiOk);
    }
    void Returned(MidiHeader* h) {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(h->flags & kMidiHeaderDone);
        EXPECT_FALSE(h->flags & kMidiHeaderInQueue);
        // Copies only the recorded part, so a buffer handed back unused becomes an empty vector.
        returned.emplace_back(h->data, h->data + h->bytesRecorded);
    }
    void Feed(const Bytes& bytes, bool byteByByte) {
        if (!byteByByte) return fake_.alsa->Inject(bytes);
        // One delivery per byte makes the device carry a message's state from one call to the
        // next.
        for (uint8_t b : bytes) fake_.alsa->Inject({b});
    }

    std::unique_ptr<MidiIn> device;
    std::array<MidiHeader, 16> headers{};
    std::array<std::array<uint8_t, 1024>, 16> memory{};
    std::mutex mutex;
    std::vector<Bytes> returned;

private:
    fakemidi::FakeSystem& fake_;
};

} // namespace

TEST(MidiDevices, AreNumberedAcrossTheSystemsInOrderWithTheirProductNames) {
    // The fake gives each name to an input and an output, so both directions count three devices.
    fakemidi::FakeSystem fake({"UM-ONE", "Synth"}, {"system:midi_capture_1"});
    ASSERT_EQ(MidiInGetNumDevs(), 3u);
    ASSERT_EQ(MidiOutGetNumDevs(), 3u);
    const char* expected[] = {"UM-ONE", "Synth", "system:midi_capture_1"};
    for (uint32_t d = 0; d < 3; ++d) {
        MidiCaps caps;
        ASSERT_EQ(MidiInGetDevCaps(d, caps), kMidiOk);
        EXPECT_EQ(caps.productName, expected[d]);
    }
    MidiCaps caps;
    // Numbers run from 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(MidiOutGetDevCaps(3, caps), kMidiBadDeviceId);
}

// A MIDI system with one port that it locks under a name of its own, as the
// simulator locks its port together with its state file.
class OwnLockBackend final : public MidiBackend {
public:
    std::string SystemName() const override { return "Own"; }
    std::vector<std::string> PortNames(MidiDirection) override { return {"Own Port"}; }
    // The test only lists this system and asks for its lock names, so both opens just report an
    // error and return no connection.
    std::unique_ptr<MidiInputConnection> OpenInput(size_t, MidiReceiver, MidiResult& result) override {
        result = kMidiError;
        return nullptr;
    }
    std::unique_ptr<MidiOutputConnection> OpenOutput(size_t, MidiResult& result) override {
        result = kMidiError;
        return nullptr;
    }
    std::string LockName(const std::string& portName) const override {
        return portName == "Own Port" ? "own port with its state" : "";
    }
};

TEST(MidiDevices, ASystemAddedLaterIsListedLastAndNamesTheLocksOfItsOwnDevicesOnly) {
    fakemidi::FakeSystem fake({"UM-ONE"}, {"system:midi_capture_1"});
    ASSERT_EQ(MidiInGetNumDevs(), 2u); // numbered before the system is added
    fake.system->Add(std::make_unique<OwnLockBackend>());
    ASSERT_EQ(MidiInGetNumDevs(), 3u);
    MidiCaps caps;
    // The added system's port takes number 2, behind the two devices already numbered.
    ASSERT_EQ(MidiOutGetDevCaps(2, caps), kMidiOk);
    EXPECT_EQ(caps.productName, "Own Port");

    struct {
        const char* device;
        const char* lockName;
    } cases[] = {
        {"Own Port", "own port with its state"},
        {"UM-ONE", "UM-ONE"},                               // the other systems lock by the device's name
        {"system:midi_capture_1", "system:midi_capture_1"},
        {"Gone", "Gone"},                                    // a device no system lists
    };
    for (const auto& c : cases) EXPECT_EQ(MidiDeviceLockName(c.device), c.lockName) << c.device;
}

TEST(MidiDevices, WithNoPortsAnywhereThereAreNoDevicesAndOpeningFails) {
    fakemidi::FakeSystem fake({}, {});
    EXPECT_EQ(MidiInGetNumDevs(), 0u);
    std::unique_ptr<MidiIn> in;
    // With no devices even number 0 is out of range, and the caller's pointer must stay null.
    EXPECT_EQ(MidiIn::Open(0, nullptr, in), kMidiBadDeviceId);
    EXPECT_EQ(in, nullptr);
}

struct BufferCase {
    const char* name;
    Bytes input;
    std::vector<Bytes> buffers; // what comes back, in order
};

// GoogleTest finds this function by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const BufferCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// The flag says whether the input is fed one byte at a time. The expected buffers are the same
// either way.
class MidiInputBuffers : public ::testing::TestWithParam<std::tuple<BufferCase, bool>> {};

TEST_P(MidiInputBuffers, HoldOnlySystemExclusiveBytesSplitAtTheBufferSize) {
    const auto& [c, byteByByte] = GetParam();
    fakemidi::FakeSystem fake({"Device"});
    MidiInGetNumDevs();
    {
        InputFixture in(fake);
        in.Feed(c.input, byteByByte);
        // Declared after the fixture, so the lock is released before the fixture's destructor
        // resets the device and Returned locks the mutex again.
        std::lock_guard lock(in.mutex);
        EXPECT_EQ(in.returned, c.buffers);
        in.returned.clear(); // the reset at the end hands back empty buffers
    }
}

const Bytes kShortMessage = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7}; // bulk mode on
// Kept in one object because the two iterators of an expected slice must come from the same
// vector. Two calls of SysEx(2500) would give iterators into different temporaries.
const Bytes k2500 = SysEx(2500);

// Combine pairs the seven inputs with both ways of feeding, which makes 14 tests. In the last case
// 0x90 ends the message early: F0 43 10 comes back as a buffer of three bytes without an F7, and
// the note's own bytes are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiInputBuffers,
    ::testing::Combine(
        ::testing::Values(
            BufferCase{"a 523-byte message fills one buffer", SysEx(523), {SysEx(523)}},
            BufferCase{"a 2500-byte message spans 1024 + 1024 + 452 bytes in order",
                       k2500,
                       {Bytes(k2500.begin(), k2500.begin() + 1024), Bytes(k2500.begin() + 1024, k2500.begin() + 2048),
                        Bytes(k2500.begin() + 2048, k2500.end())}},
            BufferCase{"notes, controllers and timing clock never reach a buffer",
                       {0x90, 0x3C, 0x64, 0xB0, 0x07, 0x64, 0xF8, 0xC0, 0x05, 0x3C, 0x00},
                       {}},
            BufferCase{"real-time bytes inside a message are dropped",
                       Join({{0xF0, 0x43, 0xF8}, {0x10, 0x5F, 0xFE, 0x10, 0x00, 0x00, 0x01, 0xF7}}),
                       {kShortMessage}},
            BufferCase{"two messages in one delivery come back as two buffers",
                       Join({kShortMessage, {0xFE}, kShortMessage}),
                       {kShortMessage, kShortMessage}},
            BufferCase{"zero padding after a message is not kept", Join({kShortMessage, Bytes(40, 0x00)}),
                       {kShortMessage}},
            BufferCase{"a status byte cuts an unfinished message off and is not kept",
                       {0xF0, 0x43, 0x10, 0x90, 0x3C, 0x64},
                       {{0xF0, 0x43, 0x10}}}),
        ::testing::Bool()),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique. The first case becomes a_523_byte_message_fills_one_buffer_whole, and the suffix
        // keeps its two runs apart.
        std::string name = std::get<0>(info.param).name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name + (std::get<1>(info.param) ? "_byte_by_byte" : "_whole");
    });

TEST(MidiInput, ResetHandsBackEveryQueuedBufferEmpty) {
    fakemidi::FakeSystem fake({"Device"});
    MidiInGetNumDevs();
    InputFixture in(fake);
    ASSERT_EQ(in.device->Reset(), kMidiOk);
    // Locked only after Reset, whose callbacks take the same mutex, and released before the
    // fixture is destroyed.
    std::lock_guard lock(in.mutex);
    ASSERT_EQ(in.returned.size(), 16u);
    for (const Bytes& b : in.returned) EXPECT_TRUE(b.empty());
    in.returned.clear();
}

TEST(MidiInput, ClosingWithBuffersQueuedIsRefusedUntilTheyAreBack) {
    fakemidi::FakeSystem fake({"Device"});
    MidiInGetNumDevs();
    std::unique_ptr<MidiIn> in;
    ASSERT_EQ(MidiIn::Open(0, nullptr, in), kMidiOk);
    std::array<uint8_t, 1024> memory{};
    MidiHeader h{memory.data(), 1024, 0, 0, nullptr};
    EXPECT_EQ(in->AddBuffer(h), kMidiUnprepared);
    ASSERT_EQ(in->PrepareHeader(h), kMidiOk);
    ASSERT_EQ(in->AddBuffer(h), kMidiOk);
    // A queued header still belongs to the device, so it can be neither unprepared nor left behind
    // by a close. Reset gives it back, and after that both calls succeed.
    EXPECT_EQ(in->UnprepareHeader(h), kMidiStillPlaying);
    EXPECT_EQ(in->Close(), kMidiStillPlaying);
    ASSERT_EQ(in->Reset(), kMidiOk);
    EXPECT_EQ(in->UnprepareHeader(h), kMidiOk);
    EXPECT_EQ(in->Close(), kMidiOk);
    // The fake counts down when the input connection is destroyed. Zero here shows that Close
    // itself let the connection go, as the device object still exists.
    EXPECT_EQ(fake.alsa->openInputs, 0);
}

TEST(MidiInput, AMessageThatFindsNoBufferIsLostToItsEndAndTheNextComesWhole) {
    fakemidi::FakeSystem fake({"Device"});
    MidiInGetNumDevs();
    std::vector<Bytes> returned;
    std::unique_ptr<MidiIn> in;
    // The callback writes to `returned`, which is declared before `in` and so outlives the device.
    ASSERT_EQ(MidiIn::Open(0, [&](MidiInEvent, MidiHeader* h) { returned.emplace_back(h->data, h->data + h->bytesRecorded); },
                           in),
              kMidiOk);
    std::array<uint8_t, 4> small{}; // one buffer of four bytes
    MidiHeader h{small.data(), 4, 0, 0, nullptr};
    ASSERT_EQ(in->PrepareHeader(h), kMidiOk);
    ASSERT_EQ(in->AddBuffer(h), kMidiOk);
    ASSERT_EQ(in->Start(), kMidiOk);
    fake.alsa->Inject({0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00}); // four fit, two are lost
    // The full buffer has been handed back, so its header can be queued again without a second
    // prepare. A buffer is now free, but the rest of the old message must not land in it.
    ASSERT_EQ(in->AddBuffer(h), kMidiOk);
    // 00 01 F7 still belongs to the lost message and is skipped up to its F7. F0 then starts
    // afresh, and its three bytes fit into the four.
    fake.alsa->Inject({0x00, 0x01, 0xF7, 0xF0, 0x01, 0xF7}); // the tail, then a message that fits
    EXPECT_EQ(returned, (std::vector<Bytes>{{0xF0, 0x43, 0x10, 0x5F}, {0xF0, 0x01, 0xF7}}));
    in->Reset();
    EXPECT_EQ(in->Close(), kMidiOk);
}

TEST(MidiDevices, ADeviceOpensOncePerProcessAndAgainAfterItsClose) {
    fakemidi::FakeSystem fake({"Device"});
    MidiOutGetNumDevs();
    std::unique_ptr<MidiOut> first, second;
    ASSERT_EQ(MidiOut::Open(0, nullptr, first), kMidiOk);
    EXPECT_EQ(MidiOut::Open(0, nullptr, second), kMidiAllocated);
    // Close frees the device even though the object behind `first` lives on, so the next open can
    // succeed.
    ASSERT_EQ(first->Close(), kMidiOk);
    EXPECT_EQ(MidiOut::Open(0, nullptr, second), kMidiOk);
}

TEST(MidiDevices, AFailedOpenReportsTheSystemsCodeAndLeavesTheDeviceFree) {
    fakemidi::FakeSystem fake({"Busy"});
    // Failures are keyed by port index. The fake returns this code and makes no connection.
    fake.alsa->inFailure[0] = kMidiAllocated;
    MidiInGetNumDevs();
    std::unique_ptr<MidiIn> in;
    EXPECT_EQ(MidiIn::Open(0, nullptr, in), kMidiAllocated);
    fake.alsa->inFailure.clear();
    // Success here shows that the failed attempt did not leave the device marked as open.
    EXPECT_EQ(MidiIn::Open(0, nullptr, in), kMidiOk);
}

// The output side, on a clock that moves only by the waits of the sender.
class MidiOutputPacing : public ::testing::Test {
protected:
    void SetUp() override {
        // The manual clock is installed before the output opens, so the sender is timed by it from
        // the start.
        SetClock(&clock);
        MidiOutGetNumDevs();
        ASSERT_EQ(MidiOut::Open(0,
                                [this](MidiHeader* h) {
                                    // Time and header are added under one lock, so doneAt[i]
                                    // always belongs to done[i].
                                    std::lock_guard lock(mutex);
                                    doneAt.push_back(clock.NowMs());
                                    done.push_back(h);
                                    changed.notify_all();
                                },
                                out),
                  kMidiOk);
    }
    void TearDown() override {
        // The output has to go while the clock is still installed, since its sender and its
        // callback use it.
        out.reset();
        SetClock(nullptr);
    }
    void WaitForDone(size_t n) {
        std::unique_lock lock(mutex);
        // The count runs from the start of the test and is not cleared between calls, so n is a
        // total.
        changed.wait(lock, [&] { return done.size() >= n; });
    }

    fakemidi::FakeSystem fake{{"Device"}};
    ManualClock clock{0};
    // The mutex and the lists used by the callback are declared below and would be destroyed
    // before this member, which is why TearDown resets it explicitly.
    std::unique_ptr<MidiOut> out;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<MidiHeader*> done;
    std::vector<uint64_t> doneAt;
};

TEST_F(MidiOutputPacing, ALongMessageIsDoneWhenItsLastByteWouldHaveLeftA31250BaudLine) {
    // Two 158-byte bulk blocks back to back: 158 x 320 us = 50.56 ms each.
    Bytes a = SysEx(158), b = SysEx(158);
    MidiHeader ha{a.data(), 158, 0, 0, nullptr}, hb{b.data(), 158, 0, 0, nullptr};
    ASSERT_EQ(out->PrepareHeader(ha), kMidiOk);
    ASSERT_EQ(out->PrepareHeader(hb), kMidiOk);
    ASSERT_EQ(out->LongMsg(ha), kMidiOk);
    ASSERT_EQ(out->LongMsg(hb), kMidiOk);
    WaitForDone(2);
    std::lock_guard lock(mutex);
    EXPECT_EQ(done, (std::vector<MidiHeader*>{&ha, &hb}));
    // With its start and stop bits a byte is 10 bits, and 10 / 31250 s is 320 us. The first block
    // ends at 50.56 ms and is seen at 51. The second ends at 101.12 ms, or at 101.56 if counted
    // from 51, and both round up to 102.
    EXPECT_EQ(doneAt, (std::vector<uint64_t>{51, 102})); // rounded up to the clock's milliseconds
    EXPECT_TRUE(ha.flags & kMidiHeaderDone);
    EXPECT_FALSE(hb.flags & kMidiHeaderInQueue);
    EXPECT_EQ(fake.alsa->Sent(), (std::vector<Bytes>{a, b}));
}

TEST_F(MidiOutputPacing, AShortMessageSendsAsManyBytesAsItsStatusByteCalls) {
    // The status byte is the lowest one, so 0x643C90 goes out as 90 3C 64. In 0x3C90 the third
    // byte is zero and is sent as such. 0x643C begins with 3C, which is below 0x80 and therefore
    // no status.
    EXPECT_EQ(out->ShortMsg(0x643C90), kMidiOk); // note on: 3 bytes
    EXPECT_EQ(out->ShortMsg(0x05C0), kMidiOk);   // program change: 2 bytes
    EXPECT_EQ(out->ShortMsg(0x3C90), kMidiOk);   // note on given 2 bytes: velocity 0
    EXPECT_EQ(out->ShortMsg(0x643C), kMidiInvalidParam); // no status byte
    // ShortMsg has no header to hand back, so a minimal long message is queued behind the short
    // ones. Once it is done, they must have gone out too.
    Bytes last = SysEx(2);
    MidiHeader h{last.data(), 2, 0, 0, nullptr};
    ASSERT_EQ(out->PrepareHeader(h), kMidiOk);
    ASSERT_EQ(out->LongMsg(h), kMidiOk);
    WaitForDone(1);
    EXPECT_EQ(fake.alsa->Sent(), (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0xC0, 0x05}, {0x90, 0x3C, 0x00}, last}));
}

TEST_F(MidiOutputPacing, CloseIsRefusedWhileAMessageIsQueuedAndResetDropsTheUnsent) {
    fake.alsa->SetGate(true); // the device holds the first message
    Bytes a = SysEx(10), b = SysEx(10);
    MidiHeader ha{a.data(), 10, 0, 0, nullptr}, hb{b.data(), 10, 0, 0, nullptr};
    out->PrepareHeader(ha);
    out->PrepareHeader(hb);
    ASSERT_EQ(out->LongMsg(ha), kMidiOk);
    ASSERT_EQ(out->LongMsg(hb), kMidiOk);
    // Makes sure that a is already inside the fake's Send. Without this wait, Reset could find a
    // still queued and drop it together with b.
    fake.alsa->WaitUntilHeld(1);
    EXPECT_EQ(out->Close(), kMidiStillPlaying);
    ASSERT_EQ(out->Reset(), kMidiOk); // b never went out
    // The gate must open before the wait below, because a is done only after its Send returns.
    fake.alsa->SetGate(false);
    WaitForDone(2);
    EXPECT_EQ(out->Close(), kMidiOk);
    EXPECT_EQ(fake.alsa->Sent(), (std::vector<Bytes>{a}));
}

TEST_F(MidiOutputPacing, AnOutputWhosePortVanishesDropsItsQueueAndRefusesEveryLaterMessage) {
    fake.alsa->SetGate(true); // the device holds the first message
    Bytes a = SysEx(10), b = SysEx(10), c = SysEx(10);
    MidiHeader ha{a.data(), 10, 0, 0, nullptr}, hb{b.data(), 10, 0, 0, nullptr}, hc{c.data(), 10, 0, 0, nullptr};
    out->PrepareHeader(ha);
    out->PrepareHeader(hb);
    out->PrepareHeader(hc);
    ASSERT_EQ(out->LongMsg(ha), kMidiOk);
    ASSERT_EQ(out->LongMsg(hb), kMidiOk);
    fake.alsa->WaitUntilHeld(1);
    // Send checks for a vanished port only on entry, and a is past that point. It is therefore
    // still recorded once the gate opens, while b never gets there.
    fake.alsa->Vanish();
    EXPECT_TRUE(out->Gone());
    fake.alsa->SetGate(false);
    WaitForDone(2); // b dropped at once, a once its send returned
    EXPECT_EQ(out->LongMsg(hc), kMidiNoDriver);
    EXPECT_EQ(out->ShortMsg(0x643C90), kMidiNoDriver);
    EXPECT_TRUE(hc.flags & kMidiHeaderDone) << "a refused header is the caller's again";
    EXPECT_EQ(fake.alsa->Sent(), (std::vector<Bytes>{a})) << "nothing after the vanish reached the system";
    std::string text;
    EXPECT_EQ(MidiResultText(kMidiNoDriver, text), kMidiOk);
    EXPECT_EQ(text, "The MIDI device is no longer connected.");
    // Both queued headers are back and hc was refused, so nothing is pending and Close needs no
    // Reset.
    EXPECT_EQ(out->Close(), kMidiOk);
}

TEST(MidiInput, AnInputWhosePortVanishesHandsBackTheUnfinishedMessageThenReportsTheLossOnce) {
    fakemidi::FakeSystem fake({"Device"});
    MidiInGetNumDevs();
    std::vector<Bytes> returned;
    int lossReports = 0;
    std::unique_ptr<MidiIn> in;
    ASSERT_EQ(MidiIn::Open(0,
                           [&](MidiInEvent event, MidiHeader* h) {
                               // The loss comes without a header, so this branch must return
                               // before h is used below.
                               if (event == MidiInEvent::Gone) {
                                   EXPECT_EQ(h, nullptr);
                                   ++lossReports;
                                   return;
                               }
                               EXPECT_EQ(lossReports, 0) << "a buffer after the loss";
                               returned.emplace_back(h->data, h->data + h->bytesRecorded);
                           },
                           in),
              kMidiOk);
    std::array<uint8_t, 64> memory{};
    MidiHeader h{memory.data(), 64, 0, 0, nullptr};
    ASSERT_EQ(in->PrepareHeader(h), kMidiOk);
    ASSERT_EQ(in->AddBuffer(h), kMidiOk);
    ASSERT_EQ(in->Start(), kMidiOk);
    fake.alsa->Inject({0xF0, 0x43, 0x00, 0x5F}); // a dump block cut off by the unplugging
    EXPECT_FALSE(in->Gone());
    // The buffer has room for 64 bytes and no F7 has come, so only the loss of the port can hand
    // back these four bytes. The buffer must arrive before the loss report.
    fake.alsa->Vanish();
    fake.alsa->Vanish(); // a second notice changes nothing
    EXPECT_TRUE(in->Gone());
    EXPECT_EQ(returned, (std::vector<Bytes>{{0xF0, 0x43, 0x00, 0x5F}}));
    EXPECT_EQ(lossReports, 1);
    in->Reset();
    EXPECT_EQ(in->Close(), kMidiOk);
}
