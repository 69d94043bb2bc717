// The receive queue: message assembly from the library's buffers, its
// limits, and the hand-over between the input thread and the reader.

#include "devicelink/receive_queue.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using devicelink::ReceiveQueue;

namespace {

using Bytes = std::vector<uint8_t>;

// Reads until Read returns 0, which means an empty queue. The default capacity is a whole slot, so
// no message is cut; a smaller one would cut the longer messages.
std::vector<Bytes> Drain(ReceiveQueue& q, size_t capacity = ReceiveQueue::kSlotBytes) {
    std::vector<Bytes> out;
    Bytes buffer(capacity);
    for (size_t n; (n = q.Read(buffer.data(), buffer.size())) > 0;) out.emplace_back(buffer.begin(), buffer.begin() + n);
    return out;
}

struct AssemblyCase {
    const char* name;
    std::vector<Bytes> callbacks; // one entry per buffer the library hands over
    std::vector<Bytes> expected;
};

const Bytes kBulkOn = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7};
const Bytes kBulkOff = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7};

void PrintTo(const AssemblyCase& c, std::ostream* os) { *os << c.name; }

class ReceiveAssembly : public testing::TestWithParam<AssemblyCase> {};

// Each case has a queue of its own, so an unfinished message cannot run into the next case.
TEST_P(ReceiveAssembly, YieldsTheCompleteMessagesInArrivalOrder) {
    ReceiveQueue q;
    for (const auto& c : GetParam().callbacks) q.Receive(c.data(), c.size());
    EXPECT_EQ(Drain(q), GetParam().expected);
    // Dropped real-time bytes and a message still waiting for its end do not count as losses.
    EXPECT_EQ(q.LostCount(), 0u);
}

// F7 completes a message, and the borders between buffers have no meaning. An F0 does not throw
// away short leftovers in front of it: 00 00 followed by the nine bytes of kBulkOn comes out as
// one message of eleven.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveAssembly,
    testing::Values(
        AssemblyCase{"whole message in one buffer", {kBulkOn}, {kBulkOn}},
        AssemblyCase{"message cut over three buffers with a timing clock between",
                     {{0xF0, 0x43}, {0xF8}, {0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7}},
                     {kBulkOn}},
        AssemblyCase{"active sensing between two messages changes nothing",
                     {kBulkOn, {0xFE}, kBulkOff},
                     {kBulkOn, kBulkOff}},
        AssemblyCase{"two messages joined in one buffer",
                     {{0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7,   // bulk mode on
                       0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7}}, // bulk mode off
                     {kBulkOn, kBulkOff}},
        AssemblyCase{"real-time bytes inside a message are dropped",
                     {{0xF0, 0x43, 0xF8, 0x10, 0x5F, 0xFE, 0x10, 0x00, 0x00, 0x01, 0xF8, 0xF7}},
                     {kBulkOn}},
        AssemblyCase{"bytes before a message's F0 become its front",
                     {{0x00, 0x00}, kBulkOn},
                     {{0x00, 0x00, 0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7}}},
        AssemblyCase{"an unfinished message is not handed over", {{0xF0, 0x43, 0x10}}, {}}),
    [](const auto& info) {
        std::string n = info.param.name;
        // GoogleTest does not accept spaces or apostrophes in a test name, so they become
        // underscores; two case names must not become equal this way. The cast is needed because
        // isalnum is undefined for negative char values.
        for (auto& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

TEST(ReceiveQueue, ReadingIntoASmallBufferCutsTheMessageAndRemovesItWhole) {
    ReceiveQueue q;
    Bytes list(331, 0x11);
    list.front() = 0xF0;
    list.back() = 0xF7;
    q.Receive(list.data(), list.size());
    q.Receive(kBulkOn.data(), kBulkOn.size());
    uint8_t buffer[16];
    // The other 315 bytes are gone with this read: the next one starts at kBulkOn, not in the
    // middle of the list.
    EXPECT_EQ(q.Read(buffer, sizeof buffer), 16u);
    EXPECT_EQ(Drain(q), std::vector<Bytes>{kBulkOn});
}

TEST(ReceiveQueue, AFullRingDropsTheNewestMessageAndCountsIt) {
    ReceiveQueue q;
    // Nothing is read meanwhile, so 31 messages fit and the one with i = 31 is dropped. Those
    // already queued are never overwritten.
    for (uint8_t i = 0; i < 32; ++i) {
        Bytes m = {0xF0, i, 0xF7};
        q.Receive(m.data(), m.size());
    }
    EXPECT_EQ(q.LostCount(), 1u);
    EXPECT_EQ(q.DroppedFull(), 1u);
    auto got = Drain(q);
    ASSERT_EQ(got.size(), 31u);
    for (uint8_t i = 0; i < 31; ++i) EXPECT_EQ(got[i], (Bytes{0xF0, i, 0xF7})) << int(i);
    // Room again once read.
    q.Receive(kBulkOn.data(), kBulkOn.size());
    EXPECT_EQ(Drain(q), std::vector<Bytes>{kBulkOn});
}

TEST(ReceiveQueue, AMessageLongerThanASlotIsDiscardedUpToItsEndAndCounted) {
    ReceiveQueue q;
    // 600 bytes, with F0 and F7 included, is the longest message that still fits; 601 is the first
    // length that does not.
    Bytes fits(600, 0x22);
    fits.front() = 0xF0;
    fits.back() = 0xF7;
    Bytes tooLong(601, 0x33);
    tooLong.front() = 0xF0;
    tooLong.back() = 0xF7;
    Bytes muchTooLong(1500, 0x44);
    muchTooLong.front() = 0xF0;
    muchTooLong.back() = 0xF7;

    q.Receive(fits.data(), fits.size());
    q.Receive(tooLong.data(), tooLong.size());
    // Split over buffers, as the library hands over 1024 bytes at a time.
    q.Receive(muchTooLong.data(), 1024);
    // These 476 bytes have no F0 of their own. The discarding has to carry on from the previous
    // buffer up to the F7, or they would be taken for a message.
    q.Receive(muchTooLong.data() + 1024, muchTooLong.size() - 1024);
    q.Receive(kBulkOn.data(), kBulkOn.size());
    // An over-long message cut off by the next message's F0 loses only itself.
    Bytes unterminated(700, 0x55);
    // It has no F7, so here it is the F0 of kBulkOff that ends the discarding, and kBulkOff itself
    // is kept.
    unterminated.front() = 0xF0;
    q.Receive(unterminated.data(), unterminated.size());
    q.Receive(kBulkOff.data(), kBulkOff.size());

    EXPECT_EQ(Drain(q), (std::vector<Bytes>{fits, kBulkOn, kBulkOff}));
    // The messages of 601, 1500 and 700 bytes, each counted once however many buffers it came in.
    EXPECT_EQ(q.DroppedLong(), 3u);
    EXPECT_EQ(q.LostCount(), 3u);
}

TEST(ReceiveQueue, ResetEmptiesTheQueueTheAssemblyAndTheLossCount) {
    ReceiveQueue q;
    Bytes partial = {0xF0, 0x43};
    q.Receive(kBulkOn.data(), kBulkOn.size());
    q.Receive(partial.data(), partial.size());
    // With nothing read, 40 more messages overrun the 31 that fit, so the loss count is above zero
    // when Reset is called.
    for (int i = 0; i < 40; ++i) q.Receive(kBulkOff.data(), kBulkOff.size());
    q.Reset();
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.LostCount(), 0u);
    q.Receive(kBulkOn.data(), kBulkOn.size());
    EXPECT_EQ(Drain(q), std::vector<Bytes>{kBulkOn});
}

TEST(ReceiveQueue, MessagesFromAnotherThreadArriveIntactAndInOrderOrAreCountedAsLost) {
    ReceiveQueue q;
    // 14 bits reach up to 16383, so 16000 numbers never wrap and a later message always has the
    // higher one.
    constexpr int kMessages = 16000; // the sequence number has 14 bits
    std::thread producer([&] {
        for (int i = 0; i < kMessages; ++i) {
            // A sequence number and a length that varies with it, so a torn
            // or overwritten slot shows.
            Bytes m = {0xF0, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>((i >> 7) & 0x7F)};
            // For i = 130 the number bytes are 02 and 01, the length before F7 is 3 + 30 = 33, and
            // the filler is 02. The reader gets 2 | 1 << 7 = 130 back and expects 34 bytes.
            m.resize(3 + static_cast<size_t>(i % 50), static_cast<uint8_t>(i & 0x7F));
            m.push_back(0xF7);
            // Split in two buffers to exercise the assembly as well.
            q.Receive(m.data(), 2);
            q.Receive(m.data() + 2, m.size() - 2);
        }
    });
    int received = 0;
    int last = -1;
    uint8_t buffer[600];
    bool ok = true;
    while (ok) {
        size_t n = q.Read(buffer, sizeof buffer);
        if (n == 0) {
            // An empty queue may only mean that the producer is behind. The sum reaches 16000 once
            // every message has been read or counted as lost, so the loop can end before the join.
            if (received + static_cast<int>(q.LostCount()) == kMessages) break;
            std::this_thread::yield();
            continue;
        }
        const int seq = buffer[1] | (buffer[2] << 7);
        const size_t expectedLength = 4 + static_cast<size_t>(seq % 50);
        // Dropped messages leave gaps, so the number has to rise but need not rise by one. A
        // message of 4 bytes has no filler, and the byte before its F7 is part of the number,
        // hence the exception for n == 4.
        ok = seq > last && n == expectedLength && buffer[n - 1] == 0xF7 &&
             (n == 4 || buffer[n - 2] == static_cast<uint8_t>(seq & 0x7F));
        last = seq;
        ++received;
    }
    // Also reached when a check fails early: a full ring drops messages instead of blocking, so
    // the producer still finishes.
    producer.join();
    EXPECT_TRUE(ok) << "message " << last << " arrived torn or out of order";
    EXPECT_EQ(received + static_cast<int>(q.LostCount()), kMessages);
}

TEST(ReceiveQueue, AWaitEndsWhenAMessageArrivesFromAnotherThread) {
    ReceiveQueue q;
    // A far deadline: the wait must end on the producer's signal.
    const uint64_t deadline = platform::NowMs() + 600000;
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        q.Receive(kBulkOn.data(), kBulkOn.size());
    });
    // True stands for a message in the queue. The test passes as well if the message comes before
    // the wait starts.
    EXPECT_TRUE(q.WaitForMessage(deadline));
    producer.join();
    EXPECT_LT(platform::NowMs(), deadline);
}

TEST(ReceiveQueue, WakeEndsWaitsUntilCleared) {
    ReceiveQueue q;
    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        q.Wake();
    });
    const uint64_t deadline = platform::NowMs() + 600000;
    // SleepUntil returns false when it is woken and true when it reaches its deadline.
    EXPECT_FALSE(q.SleepUntil(deadline));
    waker.join();
    EXPECT_FALSE(q.WaitForMessage(deadline)); // still woken: returns at once
    // A wait that is not wakeable ignores it.
    platform::ManualClock clock(100);
    platform::SetClock(&clock);
    // The second argument makes this wait ignore the wake that is still set, so it runs to 250 on
    // the manual clock.
    EXPECT_TRUE(q.SleepUntil(250, false));
    EXPECT_EQ(clock.NowMs(), 250u);
    q.ClearWake();
    // With the wake cleared, an ordinary wakeable sleep lasts its full time again.
    EXPECT_TRUE(q.SleepUntil(400));
    EXPECT_EQ(clock.NowMs(), 400u);
    // The clock is a local variable, so it must be detached before it goes out of scope, or later
    // tests would use a dangling pointer.
    platform::SetClock(nullptr);
}

} // namespace
