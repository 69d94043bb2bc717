#include "midifile/item_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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
