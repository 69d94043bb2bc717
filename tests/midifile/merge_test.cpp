/*
 * Merges small hand-built inputs and random ones and compares the result with an expected order.
 * Events live in the fixture, and the arrays hold bare pointers to them, so a test can tell both
 * where an event went and whether its input was emptied. Order is read back through the tag in
 * data1, or by pointer where tags are all alike. The rule under test is time first, then input
 * position, then place within the input.
 */
#include "midifile/smf_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <deque>
#include <random>
#include <tuple>
#include <vector>

using midifile::ItemArray;
using midifile::MergeArrayList;
using midifile::MergeEventArrays;
using midifile::MergeTwo;
using midifile::SmfEvent;

namespace {

// Events tagged by their data1 byte, so that an order can be read back.
class MergeFixture : public ::testing::Test {
protected:
    SmfEvent* Event(int32_t time, int tag) {
        auto& e = events.emplace_back();
        const uint8_t bytes[3] = {0x90, static_cast<uint8_t>(tag), 0x64};
        e.Set(0, time, 0, bytes, 3);
        return &e;
    }
    static std::vector<int> Tags(const ItemArray& a) {
        std::vector<int> out;
        for (int32_t i = 0; i < a.GetCount(); ++i) out.push_back(a.At<SmfEvent>(i)->GetData1());
        return out;
    }
    // A deque keeps the addresses of its elements when it grows at the end. A vector would move
    // the events and leave the arrays with dangling pointers.
    std::deque<SmfEvent> events; // the fixture owns the events; arrays never do
};

// At time 0 the order is 1, 2 from input 0, then 4, then 6. Tag 5 follows at 10, and at 30 input
// 0's tag 3 goes ahead of input 2's tag 7.
TEST_F(MergeFixture, EventsOfEqualTimeComeInInputOrderAndEachInputKeepsItsOwnOrder) {
    ItemArray arrays[3];
    arrays[0].Append(Event(0, 1));
    arrays[0].Append(Event(0, 2));
    arrays[0].Append(Event(30, 3));
    arrays[1].Append(Event(0, 4));
    arrays[1].Append(Event(10, 5));
    arrays[2].Append(Event(0, 6));
    arrays[2].Append(Event(30, 7));
    ItemArray output;
    output.Append(Event(99, 99)); // replaced
    ASSERT_TRUE(MergeEventArrays(arrays, 3, output));
    EXPECT_EQ(Tags(output), (std::vector<int>{1, 2, 4, 6, 5, 3, 7}));
    for (auto& a : arrays) EXPECT_EQ(a.GetCount(), 0); // the events are the output's now
}

TEST_F(MergeFixture, RandomInputsWithManyEqualTimesMergeAsAStableSortByTimeThenInput) {
    // Runs of one input, ties across inputs and inputs that run dry early,
    // against the order a stable sort by (time, input, place) gives; the
    // output is compared event pointer by event pointer.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int k = 1 + static_cast<int>(random() % 20);
        ItemArray arrays[20];
        std::vector<std::tuple<int32_t, int, int>> expected; // time, input, place
        std::vector<const SmfEvent*> all;
        for (int i = 0; i < k; ++i) {
            int32_t time = 0;
            // Zero is a possible count, so some inputs are empty from the start.
            const int count = static_cast<int>(random() % 12);
            for (int n = 0; n < count; ++n) {
                time += static_cast<int32_t>(random() % 3); // many equal times
                SmfEvent* e = Event(time, 0);
                ASSERT_TRUE(arrays[i].Append(e));
                expected.emplace_back(time, i, n);
                all.push_back(e);
            }
        }
        std::vector<const SmfEvent*> order;
        std::vector<std::tuple<int32_t, int, int>> sorted = expected;
        std::stable_sort(sorted.begin(), sorted.end());
        // The event for (input, place): inputs were filled in order.
        std::vector<size_t> start(k + 1, 0);
        // First start[i + 1] holds the count of input i, then the running sum turns it into an
        // offset into `all`. Counts 2, 0, 3 give 0, 2, 0, 3 and then 0, 2, 2, 5, so place 1 of
        // input 2 is all[3].
        for (const auto& [t, i, n] : expected) start[i + 1] = std::max(start[i + 1], static_cast<size_t>(n + 1));
        for (int i = 0; i < k; ++i) start[i + 1] += start[i];
        for (const auto& [t, i, n] : sorted) order.push_back(all[start[i] + n]);

        ItemArray output;
        ASSERT_TRUE(MergeEventArrays(arrays, k, output));
        ASSERT_EQ(output.GetCount(), static_cast<int32_t>(order.size()));
        for (int32_t j = 0; j < output.GetCount(); ++j) ASSERT_EQ(output.At<SmfEvent>(j), order[j]) << j;
    }
}

TEST_F(MergeFixture, OnlyTheFirstTwentyInputsAreTaken) {
    ItemArray arrays[21];
    // Times fall as the index rises: input 19 has time 2 and input 20 has time 1. Were the last
    // input taken, its tag 20 would come out in front instead of 19.
    for (int i = 0; i < 21; ++i) arrays[i].Append(Event(21 - i, i));
    ItemArray output;
    ASSERT_TRUE(MergeEventArrays(arrays, 21, output));
    ASSERT_EQ(output.GetCount(), 20);
    EXPECT_EQ(Tags(output).front(), 19);
    EXPECT_EQ(arrays[20].GetCount(), 1); // never looked at
}

TEST_F(MergeFixture, MergeArrayListTakesItsInputsFromAnArrayOfArrays) {
    ItemArray a, b, list;
    a.Append(Event(5, 1));
    b.Append(Event(0, 2));
    b.Append(Event(5, 3));
    list.Append(&b);
    list.Append(&a);
    ItemArray output;
    ASSERT_TRUE(MergeArrayList(list, output));
    EXPECT_EQ(Tags(output), (std::vector<int>{2, 3, 1})); // b is the first input here
}

TEST_F(MergeFixture, MergeTwoPutsTheFirstArrayAheadAtEqualTimes) {
    ItemArray on, off, output;
    on.Append(Event(0, 60));
    on.Append(Event(480, 62));
    off.Append(Event(480, 60));
    ASSERT_TRUE(MergeTwo(on, off, output));
    EXPECT_EQ(Tags(output), (std::vector<int>{60, 62, 60}));
    EXPECT_EQ(on.GetCount() + off.GetCount(), 0);
}

TEST_F(MergeFixture, EventsAtTheLargestTickAreMergedLikeAnyOther) {
    ItemArray a, b, output;
    // A merge that marked a used-up input with the largest time could lose these events or
    // misplace them.
    a.Append(Event(INT32_MAX, 1));
    b.Append(Event(0, 2));
    b.Append(Event(INT32_MAX, 3));
    ASSERT_TRUE(MergeTwo(a, b, output));
    EXPECT_EQ(Tags(output), (std::vector<int>{2, 1, 3}));
}

TEST_F(MergeFixture, MergingNothingGivesAnEmptyOutput) {
    ItemArray a, b, output;
    // The old event must go even though no input replaces it.
    output.Append(Event(1, 1));
    ASSERT_TRUE(MergeTwo(a, b, output));
    EXPECT_EQ(output.GetCount(), 0);
}

} // namespace
