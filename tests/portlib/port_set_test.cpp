/*
 * Runs the input and output port of a PortSet against a fake MIDI system. Injected bytes travel
 * through the input port's own thread to a plain callback, which records them in the program-wide
 * `received`, where the tests wait for a number of calls. Output sent with Dump or Write is read
 * back from the fake's Sent list after Close, and a gate can hold messages in the device to keep
 * slots busy. The PortSet is made on the first call of Ports(), so a test that needs an instrument
 * name sets it before that.
 */
#include "platform/clock.h"
#include "platform/midi_fake_backend.h"
#include "portlib/port_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using portlib::CopyOutString;
using portlib::MidiInPort;
using portlib::MidiOutPort;
using portlib::PortSet;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds a system-exclusive message of exactly `length` bytes, framed by F0 and F7. The length
// must be at least 2, one byte for each end.
Bytes SysEx(size_t length) {
    Bytes m(length);
    m.front() = 0xF0;
    // The mask keeps data bytes below 0x80, so none can pass for a status byte or an early F7:
    // position 19 gives 133, stored as 5.
    for (size_t i = 1; i + 1 < length; ++i) m[i] = static_cast<uint8_t>((i * 7) & 0x7F);
    m.back() = 0xF7;
    return m;
}

// What the ReceiveCallbacks got: a plain function pointer cannot carry a
// context, so the recorders are program-wide.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<char, Bytes>> calls; // which callback, bytes
    std::thread::id thread;

    void Add(char which, const uint8_t* bytes, int32_t length) {
        std::lock_guard lock(mutex);
        // Copies the bytes, as the buffer is the port's own. A call of length 0 becomes an empty
        // entry, which is how the loss of a device shows up.
        calls.emplace_back(which, Bytes(bytes, bytes + length));
        thread = std::this_thread::get_id();
        changed.notify_all();
    }
    // Returns once at least n calls are recorded, so a test that needs an exact number checks the
    // size afterwards. The ten seconds are real time, not the scaled clock's.
    bool WaitFor(size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n; });
    }
    void Clear() {
        std::lock_guard lock(mutex);
        calls.clear();
    }
} received;

void CallbackA(const uint8_t* bytes, int32_t length) { received.Add('A', bytes, length); }
void CallbackB(const uint8_t* bytes, int32_t length) { received.Add('B', bytes, length); }

class PortSetTest : public ::testing::Test {
protected:
    PortSetTest() : fast(1000.0) {
        SetClock(&fast);
        received.Clear();
    }
    ~PortSetTest() override {
        // A test that ended early may have left the gate shut. It is opened before the ports go,
        // because closing an output waits for the messages the device holds.
        fake.alsa->SetGate(false);
        ports.reset();
        SetClock(nullptr);
    }
    // The instrument is read only when the set is first made; changing it after the first call has
    // no effect.
    PortSet& Ports() {
        if (!ports) ports = std::make_unique<PortSet>(instrument);
        return *ports;
    }

    ScaledClock fast;
    fakemidi::FakeSystem fake{{"First", "Second"}};
    std::optional<std::string> instrument;
    std::unique_ptr<PortSet> ports;
};

} // namespace

TEST_F(PortSetTest, ASecondInputOpenKeepsTheFirstCallbackAndDeviceAndSucceeds) {
    MidiInPort& in = Ports().in;
    ASSERT_EQ(in.Open(CallbackA, 0), 1);
    // Reports success although both arguments are ignored: the device stays 0 and, as the injected
    // message shows, callback A stays in place.
    EXPECT_EQ(in.Open(CallbackB, 1), 1);
    EXPECT_EQ(in.GetDeviceNumber(), 0);
    ASSERT_EQ(in.Start(), 1);
    fake.alsa->Inject({0xF0, 0x01, 0xF7});
    ASSERT_TRUE(received.WaitFor(1));
    EXPECT_EQ(received.calls[0].first, 'A');
}

TEST_F(PortSetTest, AFailedOpenKeepsTheRequestedDeviceNumberAndTheSystemsCode) {
    // Device 3 on a system with two devices of each direction.
    EXPECT_EQ(Ports().out.Open(3), 0);
    // Open keeps even a number that has no device, whereas SetDeviceNumber refuses one.
    EXPECT_EQ(Ports().out.GetDeviceNumber(), 3);
    EXPECT_EQ(Ports().out.GetLastResult(), kMidiBadDeviceId);
    EXPECT_EQ(Ports().in.Open(CallbackA, 3), 0);
    EXPECT_EQ(Ports().in.GetDeviceNumber(), 3);
    std::string text;
    // The return value is about fetching the text, which worked; the text itself describes the
    // failed open.
    EXPECT_EQ(Ports().in.GetErrorText(text), kMidiOk);
    EXPECT_EQ(text, "There is no MIDI device with this number.");
    // A device that is there but refuses: its number stays too.
    fake.alsa->outFailure[1] = kMidiAllocated;
    EXPECT_EQ(Ports().out.Open(1), 0);
    EXPECT_EQ(Ports().out.GetDeviceNumber(), 1);
    EXPECT_EQ(Ports().out.GetLastResult(), kMidiAllocated);
}

// Each call returns the number held before it, whether or not the new one is taken. The result 1
// therefore comes back both for the refused -1 and for the accepted 0. The steps build on each
// other and must run in this order.
TEST_F(PortSetTest, SetDeviceNumberTakesOnlyNumbersBelowTheDeviceCount) {
    MidiOutPort& out = Ports().out;
    struct Step {
        int32_t number;
        int32_t returned;
        int32_t after;
    } steps[] = {
        {1, 0, 1},  // taken
        {-1, 1, 1}, // -1 is never taken (unsigned compare)
        {2, 1, 1},  // at the count
        {0, 1, 0},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(out.SetDeviceNumber(s.number), s.returned) << s.number;
        EXPECT_EQ(out.GetDeviceNumber(), s.after) << s.number;
    }
}

TEST_F(PortSetTest, AnOpenPortKeepsItsDeviceUntilItIsReopened) {
    MidiOutPort& out = Ports().out;
    ASSERT_EQ(out.Open(0), 1);
    // Changes only the number for the next open; the dump below still uses the device opened as 0.
    out.SetDeviceNumber(1);
    EXPECT_EQ(out.GetDeviceNumber(), 1);
    const uint8_t message[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    ASSERT_EQ(out.Dump(message, 6), 1);
    ASSERT_EQ(out.Close(), 1);
    EXPECT_EQ(fake.alsa->Sent().size(), 1u); // went to the old device
}

TEST_F(PortSetTest, WriteSendsUpToThreeChannelBytesShortAndEverythingElseLong) {
    MidiOutPort& out = Ports().out;
    fake.alsa->SetGate(true); // nothing completes: busy slots show the long messages
    const Bytes note = {0x90, 0x3C, 0x64}, empty = {0xF0, 0xF7}, four = {0x90, 0x3C, 0x64, 0x00};
    ASSERT_EQ(out.Write(note.data(), 3), 1); // opens the port implicitly
    EXPECT_EQ(out.BusySlots(), 0);
    // Only two bytes, but it starts with F0 and not a channel status, so it goes out as a long
    // message and takes a slot.
    ASSERT_EQ(out.Write(empty.data(), 2), 1);
    EXPECT_EQ(out.BusySlots(), 1);
    // Starts like a note, but four bytes are more than a short message can carry.
    ASSERT_EQ(out.Write(four.data(), 4), 1);
    EXPECT_EQ(out.BusySlots(), 2);
    // A null pointer or a length of zero returns 0, and neither leaves a trace in the sent list
    // below.
    EXPECT_EQ(out.Write(nullptr, 3), 0);
    EXPECT_EQ(out.Write(note.data(), 0), 0);
    // The gate has to open before Close, which waits for the busy slots to empty.
    fake.alsa->SetGate(false);
    ASSERT_EQ(out.Close(), 1);
    EXPECT_EQ(fake.alsa->Sent(), (std::vector<Bytes>{note, empty, four}));
}

TEST_F(PortSetTest, TheSeventeenthDumpWithSixteenSlotsBusyReturnsZeroAndSendsNothing) {
    MidiOutPort& out = Ports().out;
    fake.alsa->SetGate(true); // the device holds the first message and so all sixteen
    const Bytes record = SysEx(208);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(out.Dump(record.data(), 208), 1) << i;
    EXPECT_EQ(out.BusySlots(), 16);
    EXPECT_EQ(out.Dump(record.data(), 208), 0);
    EXPECT_EQ(out.GetLastResult(), kMidiOk); // refused without a system call
    fake.alsa->SetGate(false);
    ASSERT_EQ(out.Close(), 1) << out.GetLastResult(); // waits until all sixteen have left
    auto sent = fake.alsa->Sent();
    ASSERT_EQ(sent.size(), 16u);
    for (const Bytes& m : sent) EXPECT_EQ(m, record); // each exactly the 208 bytes
    // Once the slots are free again, dumps go out.
    EXPECT_EQ(out.Dump(record.data(), 208), 1);
}

TEST_F(PortSetTest, InputBuffersReachTheCallbackAtMost1024BytesAtATimeInOrder) {
    struct Case {
        size_t length;
        // Expected size of each call: 2500 bytes arrive as 1024 + 1024 + 452, while 2048 fill two
        // calls exactly with no empty third.
        std::vector<size_t> calls;
    } cases[] = {{523, {523}}, {2500, {1024, 1024, 452}}, {2048, {1024, 1024}}};
    MidiInPort& in = Ports().in;
    ASSERT_EQ(in.Open(CallbackA, 0), 1);
    ASSERT_EQ(in.Start(), 1);
    for (const auto& c : cases) {
        received.Clear();
        const Bytes message = SysEx(c.length);
        fake.alsa->Inject(message);
        ASSERT_TRUE(received.WaitFor(c.calls.size())) << c.length;
        Bytes joined;
        // Taken only after WaitFor, which locks the same non-recursive mutex, and released at the
        // end of each round before the next Clear.
        std::lock_guard lock(received.mutex);
        ASSERT_EQ(received.calls.size(), c.calls.size()) << c.length;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(received.calls[i].second.size(), c.calls[i]) << c.length << " call " << i;
            joined.insert(joined.end(), received.calls[i].second.begin(), received.calls[i].second.end());
        }
        EXPECT_EQ(joined, message) << c.length;
        // The callback runs on the port's own thread, not on the one that injects.
        EXPECT_EQ(received.thread, in.ThreadId());
    }
}

TEST_F(PortSetTest, StoppingReturnsEmptyBuffersWithoutACallbackAndInputGoesOnAfterAStart) {
    MidiInPort& in = Ports().in;
    ASSERT_EQ(in.Open(CallbackA, 0), 1);
    ASSERT_EQ(in.Start(), 1);
    ASSERT_EQ(in.Stop(), 1); // stop and reset: all sixteen come back empty
    fake.alsa->Inject({0xF0, 0x02, 0xF7}); // not started: lost
    ASSERT_EQ(in.Start(), 1);
    // Sixteen messages in one go need all sixteen buffers queued again.
    Bytes burst;
    // Each three-byte message takes a buffer of its own, and its middle byte is its number, so a
    // lost or reordered one is noticed. The message injected while stopped would make a
    // seventeenth call.
    for (int i = 0; i < 16; ++i) burst.insert(burst.end(), {0xF0, static_cast<uint8_t>(i), 0xF7});
    fake.alsa->Inject(burst);
    ASSERT_TRUE(received.WaitFor(16));
    std::lock_guard lock(received.mutex);
    ASSERT_EQ(received.calls.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(received.calls[i].second, (Bytes{0xF0, static_cast<uint8_t>(i), 0xF7}));
}

TEST_F(PortSetTest, AReopenedInputUsesTheSameThreadAndTheNewCallback) {
    MidiInPort& in = Ports().in;
    // The thread exists before the first open, so its id can be compared across both opens.
    std::thread::id thread = in.ThreadId();
    ASSERT_EQ(in.Open(CallbackA, 0), 1);
    ASSERT_EQ(in.Close(), 1);
    // Here -1 names no device but opens the number the port already has, which is 0.
    ASSERT_EQ(in.Open(CallbackB, -1), 1);
    ASSERT_EQ(in.Start(), 1);
    fake.alsa->Inject({0xF0, 0x03, 0xF7});
    ASSERT_TRUE(received.WaitFor(1));
    EXPECT_EQ(received.calls[0].first, 'B');
    EXPECT_EQ(received.thread, thread);
    EXPECT_EQ(in.ThreadId(), thread);
}

// Stopping, starting or closing an unopened port counts as success and leaves no error behind, so
// callers need not track whether it was opened.
TEST_F(PortSetTest, OperationsOnPortsThatWereNeverOpenedSucceed) {
    EXPECT_EQ(Ports().in.Stop(), 1);
    EXPECT_EQ(Ports().in.Start(), 1);
    EXPECT_EQ(Ports().in.Close(), 1);
    EXPECT_EQ(Ports().out.Close(), 1);
    std::string text;
    EXPECT_EQ(Ports().in.GetErrorText(text), kMidiOk);
    EXPECT_EQ(text, "The operation completed successfully.");
}

TEST_F(PortSetTest, ClosingTheInputWhileBytesStreamInFreesNoBufferInUse) {
    MidiInPort& in = Ports().in;
    for (int round = 0; round < 30; ++round) {
        ASSERT_EQ(in.Open(CallbackA, 0), 1);
        ASSERT_EQ(in.Start(), 1);
        std::atomic<bool> stop{false};
        std::thread sender([&] {
            const Bytes m = SysEx(300);
            while (!stop.load()) fake.alsa->Inject(m);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The sender is still injecting at this point, as `stop` is set only afterwards. EXPECT
        // instead of ASSERT matters: leaving the function with the thread unjoined would end the
        // program.
        EXPECT_EQ(in.Close(), 1);
        stop = true;
        sender.join();
    }
    // Every one of the thirty opens must have been matched by a close in the fake.
    EXPECT_EQ(fake.alsa->openInputs, 0);
}

TEST_F(PortSetTest, BothPortsStartOnTheDeviceNamedLikeTheCurrentInstrument) {
    instrument = "Second";
    EXPECT_EQ(Ports().in.GetDeviceNumber(), 1);
    EXPECT_EQ(Ports().out.GetDeviceNumber(), 1);
}

TEST_F(PortSetTest, WithoutAMatchingInstrumentBothPortsStartOnDeviceZero) {
    // Differs from "Second" only in case, which is enough to miss it and fall back to device 0.
    instrument = "second"; // compared byte for byte
    EXPECT_EQ(Ports().in.GetDeviceNumber(), 0);
    EXPECT_EQ(Ports().out.GetDeviceNumber(), 0);
}

TEST(PortlynxStrings, AreCutToTheCallersCapacityWithoutSplittingACharacter) {
    struct Case {
        const char* text;
        // Counts the terminating null: 6 leaves five bytes for "NovoX", and 1 leaves room for the
        // null alone.
        int32_t capacity;
        const char* expected;
    } cases[] = {
        {"NovoX Simulator", 64, "NovoX Simulator"},
        {"NovoX Simulator", 6, "NovoX"},
        {"ポート", 5, "ポ"}, // each character 3 bytes: 4 room -> one character
        {"abc", 1, ""},
    };
    for (const auto& c : cases) {
        char buffer[64];
        // Filled with x so that a missing terminator shows up as extra characters in the
        // comparison.
        std::memset(buffer, 'x', sizeof buffer);
        CopyOutString(c.text, buffer, c.capacity);
        EXPECT_STREQ(buffer, c.expected) << c.text << " / " << c.capacity;
    }
    char untouched = 'x';
    // With a capacity of 0 not even the terminator may be written.
    CopyOutString("abc", &untouched, 0);
    EXPECT_EQ(untouched, 'x');
}

TEST_F(PortSetTest, PortsWhoseDeviceVanishedReportItUntilClosedAndTheReceiverHearsOfItOnce) {
    MidiInPort& in = Ports().in;
    MidiOutPort& out = Ports().out;
    ASSERT_EQ(in.Open(CallbackA, 0), 1);
    ASSERT_EQ(in.Start(), 1);
    ASSERT_EQ(out.Open(0), 1);
    const Bytes block = SysEx(12);
    fake.alsa->Inject(block);
    // Waits for the block to be delivered before the device vanishes, which fixes the order of the
    // two calls checked below.
    ASSERT_TRUE(received.WaitFor(1));
    fake.alsa->Vanish();
    // The bytes that came before, then one call without bytes.
    ASSERT_TRUE(received.WaitFor(2));
    {
        std::lock_guard lock(received.mutex);
        EXPECT_EQ(received.calls, (std::vector<std::pair<char, Bytes>>{{'A', block}, {'A', {}}}));
    }
    EXPECT_EQ(in.GetLastResult(), kMidiNoDriver);
    EXPECT_EQ(in.Start(), 1) << "an operation that itself succeeds";
    EXPECT_EQ(in.GetLastResult(), kMidiNoDriver) << "still reports the loss";
    EXPECT_EQ(out.GetLastResult(), kMidiNoDriver);
    EXPECT_EQ(out.Dump(block.data(), static_cast<int32_t>(block.size())), 0) << "nothing more is sent";
    std::string text;
    out.GetErrorText(text);
    EXPECT_EQ(text, "The MIDI device is no longer connected.");
    EXPECT_EQ(in.Close(), 1);
    EXPECT_EQ(out.Close(), 1);
    EXPECT_EQ(in.GetLastResult(), kMidiOk) << "a closed port forgets the device";
    EXPECT_EQ(out.GetLastResult(), kMidiOk);
    // Nothing was sent before the loss, so an empty list shows that the refused dump never reached
    // the device.
    EXPECT_EQ(fake.alsa->Sent(), std::vector<Bytes>{});
}
