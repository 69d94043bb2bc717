#include "midifile/item_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using midifile::BlockArray;
using midifile::ItemArray;

namespace {

// Distinct fake pointers: the array never looks at what they point to.
void* P(intptr_t n) { return reinterpret_cast<void*>(n * 16); }

std::vector<void*> Contents(const ItemArray& a) {
    std::vector<void*> out;
    for (int32_t i = 0; i < a.GetCount(); ++i) out.push_back(a.GetAt(i));
    return out;
}

TEST(ItemArray, AppendsGrowTheBlockInStepsOf128SlotsAndKeepEveryPointerInOrder) {
    ItemArray a;
    EXPECT_FALSE(a.HasBlock());
    for (intptr_t i = 1; i <= 300; ++i) ASSERT_TRUE(a.Append(P(i)));
    EXPECT_EQ(a.GetCount(), 300);
    EXPECT_EQ(a.GetCapacity(), 384);
    for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(a.GetAt(i), P(i + 1));
    EXPECT_EQ(a.GetLast(), P(300));
}

TEST(ItemArray, OutOfRangeReadsGiveNull) {
    ItemArray a;
    EXPECT_EQ(a.GetAt(0), nullptr);
    EXPECT_EQ(a.GetLast(), nullptr);
    a.Append(P(1));
    EXPECT_EQ(a.GetAt(-1), nullptr);
    EXPECT_EQ(a.GetAt(1), nullptr); // a slot of the block, but past the count
    EXPECT_EQ(a.RemoveAt(1), nullptr);
    EXPECT_EQ(a.RemoveAt(-1), nullptr);
    EXPECT_EQ(a.GetCount(), 1);
}

TEST(ItemArray, InsertAtGoesOnlyBeforeAnExistingElement) {
    ItemArray a;
    EXPECT_FALSE(a.InsertAt(0, P(9))); // empty
    a.Append(P(1));
    a.Append(P(2));
    EXPECT_FALSE(a.InsertAt(2, P(9))); // at the count: Append's job
    EXPECT_FALSE(a.InsertAt(-1, P(9)));
    EXPECT_TRUE(a.InsertAt(1, P(3)));
    EXPECT_TRUE(a.InsertAt(0, P(4)));
    EXPECT_EQ(Contents(a), (std::vector<void*>{P(4), P(1), P(3), P(2)}));
}

TEST(ItemArray, InsertAtIntoAFullBlockGrowsItByOneStep) {
    ItemArray a;
    for (intptr_t i = 1; i <= 128; ++i) a.Append(P(i));
    ASSERT_EQ(a.GetCapacity(), 128);
    ASSERT_TRUE(a.InsertAt(127, P(999)));
    EXPECT_EQ(a.GetCapacity(), 256);
    EXPECT_EQ(a.GetCount(), 129);
    EXPECT_EQ(a.GetAt(126), P(127));
    EXPECT_EQ(a.GetAt(127), P(999));
    EXPECT_EQ(a.GetAt(128), P(128));
}

TEST(ItemArray, RemoveAtReturnsThePointerAndClosesTheGap) {
    ItemArray a;
    for (intptr_t i = 1; i <= 4; ++i) a.Append(P(i));
    EXPECT_EQ(a.RemoveAt(3), P(4)); // the last one: the others stay in place
    EXPECT_EQ(Contents(a), (std::vector<void*>{P(1), P(2), P(3)}));
    EXPECT_EQ(a.RemoveAt(0), P(1));
    EXPECT_EQ(Contents(a), (std::vector<void*>{P(2), P(3)}));
}

TEST(ItemArray, AClearedArrayAppendedToAgainHoldsOnlyTheNewPointersInAFreshBlockOfOneStep) {
    ItemArray a;
    for (intptr_t i = 1; i <= 200; ++i) a.Append(P(i));
    a.Clear();
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_TRUE(a.HasBlock()); // kept until the next Append
    EXPECT_EQ(a.GetAt(0), nullptr);
    a.Append(P(7));
    a.Append(P(8));
    EXPECT_EQ(Contents(a), (std::vector<void*>{P(7), P(8)}));
    EXPECT_EQ(a.GetCapacity(), 128);
}

TEST(ItemArray, SwapHandsAFilledArrayOverWholeAndTakesTheOtherOnesPointers) {
    ItemArray a, b;
    for (intptr_t i = 1; i <= 130; ++i) a.Append(P(i));
    b.Append(P(500));
    a.Swap(b);
    EXPECT_EQ(Contents(a), (std::vector<void*>{P(500)}));
    ASSERT_EQ(b.GetCount(), 130);
    EXPECT_EQ(b.GetAt(129), P(130));
}

TEST(ItemArray, AppendManyAddsPointersAsThatManyAppendsWould) {
    // Same contents and the same capacity, in steps of 128, whatever the
    // array held before and however many come at once.
    struct Case {
        int before;
        int added;
    };
    for (const Case c : {Case{0, 0}, Case{0, 1}, Case{0, 128}, Case{0, 129}, Case{5, 123}, Case{5, 124}, Case{127, 1},
                         Case{128, 300}, Case{200, 1000}}) {
        SCOPED_TRACE(testing::Message() << c.before << " then " << c.added);
        ItemArray one, many;
        for (intptr_t i = 1; i <= c.before; ++i) {
            ASSERT_TRUE(one.Append(P(i)));
            ASSERT_TRUE(many.Append(P(i)));
        }
        std::vector<void*> added;
        for (intptr_t i = 0; i < c.added; ++i) added.push_back(P(10000 + i));
        for (void* p : added) ASSERT_TRUE(one.Append(p));
        ASSERT_TRUE(many.AppendMany(added.data(), static_cast<int32_t>(added.size())));
        EXPECT_EQ(Contents(many), Contents(one));
        EXPECT_EQ(many.GetCapacity(), one.GetCapacity());
    }
}

TEST(ItemArray, BigArraysKeepTheirPointersThroughReservationsGrowthAndReleaseInAnyOrder) {
    // Arrays of hundreds of thousands of pointers share their memory
    // (side by side, the top one growing and shrinking in place): none may
    // lose or see another one's pointers, whichever order they grow, give
    // back their spare room and are freed in.
    constexpr int kArrays = 6;
    std::vector<ItemArray> arrays(kArrays);
    std::vector<int> counts(kArrays, 0);
    auto fill = [&](int a, int upTo) {
        for (; counts[a] < upTo; ++counts[a]) ASSERT_TRUE(arrays[a].Append(P(a * 1000000 + counts[a] + 1)));
    };
    auto check = [&](int a) {
        ASSERT_EQ(arrays[a].GetCount(), counts[a]);
        for (int32_t i = 0; i < counts[a]; ++i) ASSERT_EQ(arrays[a].GetAt(i), P(a * 1000000 + i + 1)) << a << " " << i;
    };
    for (int a = 0; a < kArrays; ++a) {
        fill(a, 1);
        ASSERT_TRUE(arrays[a].Reserve(100000 + 30000 * a)); // room beyond what is used
        fill(a, 40000 + 20000 * a);
        if (a % 2 == 0) arrays[a].ReleaseSpare();
    }
    // Grow them again in reverse order: past their reservations, so some move.
    for (int a = kArrays - 1; a >= 0; --a) fill(a, 150000 + 10000 * a);
    for (int a = 0; a < kArrays; ++a) check(a);
    // Free every other one, then grow the rest into the room given back.
    for (int a = 0; a < kArrays; a += 2) {
        arrays[a].Clear();
        arrays[a].Free();
        counts[a] = 0;
    }
    for (int a = 1; a < kArrays; a += 2) {
        fill(a, 300000);
        arrays[a].ReleaseSpare();
        check(a);
    }
    // Swapped whole and refilled from empty.
    arrays[1].Swap(arrays[0]);
    std::swap(counts[1], counts[0]);
    for (int a = 0; a < kArrays; ++a) {
        if (a == 0) {
            ASSERT_EQ(arrays[0].GetCount(), 300000);
            for (int32_t i = 0; i < 300000; ++i) ASSERT_EQ(arrays[0].GetAt(i), P(1000000 + i + 1));
            continue;
        }
        if (counts[a] == 0) {
            fill(a, 70000);
            check(a);
        }
    }
}

TEST(BlockArray, GrowByZeroChangesNothingAndANegativeGrowthIsRefused) {
    BlockArray b;
    ASSERT_TRUE(b.Allocate(4, 3));
    EXPECT_TRUE(b.Grow(0));
    EXPECT_EQ(b.GetCapacity(), 3);
    EXPECT_FALSE(b.Grow(-1));
    EXPECT_EQ(b.GetCapacity(), 3);
    EXPECT_TRUE(b.Grow(2));
    EXPECT_EQ(b.GetCapacity(), 5);
}

TEST(BlockArray, NewBlocksAreZeroedAndSlotCopiesAreCutToTheElementSize) {
    BlockArray b;
    ASSERT_TRUE(b.Allocate(2, 3));
    uint8_t out[4] = {9, 9, 9, 9};
    ASSERT_TRUE(b.Get(2, out, sizeof out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 9); // only elementSize bytes are copied out
    const uint8_t in[4] = {1, 2, 3, 4};
    ASSERT_TRUE(b.Put(1, in, sizeof in));
    ASSERT_TRUE(b.Get(2, out, 2));
    EXPECT_EQ(out[0], 0); // the slot after was not overwritten
    ASSERT_TRUE(b.Get(1, out, 2));
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
}

TEST(BlockArray, SlotAccessOutsideTheCapacityIsRefused) {
    BlockArray b;
    uint8_t v = 1;
    EXPECT_FALSE(b.Put(0, &v, 1)); // no block yet
    ASSERT_TRUE(b.Allocate(1, 4));
    EXPECT_FALSE(b.Put(4, &v, 1));
    EXPECT_FALSE(b.Get(-1, &v, 1));
    EXPECT_FALSE(b.Move(0, 4));
    EXPECT_FALSE(b.Move(-1, 0));
}

TEST(BlockArray, MoveShiftsTheTailOfTheBlockEitherWay) {
    BlockArray b;
    ASSERT_TRUE(b.Allocate(1, 5));
    for (int32_t i = 0; i < 5; ++i) {
        uint8_t v = static_cast<uint8_t>(10 + i);
        b.Put(i, &v, 1);
    }
    auto all = [&b] {
        std::vector<int> out;
        for (int32_t i = 0; i < b.GetCapacity(); ++i) {
            uint8_t v;
            b.Get(i, &v, 1);
            out.push_back(v);
        }
        return out;
    };
    ASSERT_TRUE(b.Move(1, 2)); // 5 - 2 = 3 elements from slot 1 to slot 2
    EXPECT_EQ(all(), (std::vector<int>{10, 11, 11, 12, 13}));
    ASSERT_TRUE(b.Move(2, 1)); // back
    EXPECT_EQ(all(), (std::vector<int>{10, 11, 12, 13, 13}));
}

} // namespace
