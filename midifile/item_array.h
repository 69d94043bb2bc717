#pragma once
// Growable arrays on one contiguous block of memory.
//
// BlockArray holds fixed-size elements; ItemArray, built on it, holds object
// pointers and never owns the objects: removing, clearing or destroying the
// array never deletes what it points to. Whoever fills an array deletes its
// objects (a track deletes its events).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace midifile {

class BlockArray {
public:
    BlockArray() = default;
    virtual ~BlockArray();
    BlockArray(const BlockArray&) = delete;
    BlockArray& operator=(const BlockArray&) = delete;

    // Releases any block held, records the two values and allocates
    // elementSize x count zeroed bytes; false (and no block) when that fails.
    bool Allocate(int32_t elementSize, int32_t count);
    // Adds `extra` slots: 0 -> true, nothing changes; < 0 -> false; false with
    // block and capacity unchanged when the memory cannot be had.
    bool Grow(int32_t extra);
    // Copy min(size, elementSize) bytes out of / into one slot; false when the
    // index is outside 0 .. capacity-1.
    bool Get(int32_t index, void* destination, size_t size) const;
    bool Put(int32_t index, const void* source, size_t size);
    // Moves the (capacity - max(from, to)) elements starting at slot `from`
    // to slot `to` (the ranges may overlap); false when either index is
    // outside 0 .. capacity-1.
    bool Move(int32_t from, int32_t to);
    // Room underneath for `count` elements in all, so that growing up to
    // that many moves the block no more; the capacity (and what Grow and
    // Append do with it) is not changed. False, with nothing changed, when
    // there is no block yet or the memory cannot be had.
    bool Reserve(int32_t count);
    // Gives back room reserved beyond the capacity (after Reserve, once an
    // array is complete).
    void ReleaseSpare();
    // Releases the block; capacity becomes 0.
    void Free();

    int32_t GetElementSize() const { return elementSize_; }
    int32_t GetCapacity() const { return capacity_; }
    bool HasBlock() const { return block_ != nullptr; }

protected:
    // Exchanges the blocks (and sizes) of two arrays; used to hand a filled
    // array over to a new owner without copying it.
    void SwapBlock(BlockArray& other) noexcept;
    const uint8_t* Slot(int32_t index) const { return block_ + static_cast<size_t>(index) * static_cast<size_t>(elementSize_); }
    uint8_t* Slot(int32_t index) { return block_ + static_cast<size_t>(index) * static_cast<size_t>(elementSize_); }

private:
    uint8_t* block_ = nullptr;
    int32_t elementSize_ = 0;
    int32_t capacity_ = 0;
    // Bytes actually reserved. The block grows geometrically underneath so
    // that appending a million pointers stays linear, while `capacity_`
    // grows by exactly the steps asked for.
    size_t reserved_ = 0;
    // The block lies in the shared area for big blocks rather than on the
    // heap (item_array.cpp).
    bool arena_ = false;
};

class ItemArray : public BlockArray {
public:
    // Every array of this system grows in steps of 128 slots.
    explicit ItemArray(int32_t step = 128) : step_(step > 0 ? step : 128) {}
    ~ItemArray() override = default;

    // Adds a pointer at the end. An empty array (count 0) starts a fresh
    // block of `step` slots, releasing any block left from before. False,
    // with nothing added, when the memory cannot be had.
    // Inline: a file of a million events appends a million times, nearly
    // always into a slot that is already there.
    bool Append(void* item) {
        if (count_ > 0 && count_ < GetCapacity() && GetElementSize() == static_cast<int32_t>(sizeof item)) {
            std::memcpy(Slot(count_), &item, sizeof item);
            ++count_;
            return true;
        }
        return AppendGrowing(item);
    }
    // Appends `n` pointers at once, as n Appends would (the capacity grows
    // by whole steps); false, with nothing added, when the memory cannot be
    // had.
    bool AppendMany(void* const* items, int32_t n);
    // Inserts before an existing element: false when index < 0, index >=
    // count or the array is empty (appending is Append's job).
    bool InsertAt(int32_t index, void* item);
    // The removed pointer, or null when the index is outside 0 .. count-1.
    // The object is not deleted.
    void* RemoveAt(int32_t index);
    // count = 0; the block stays until the next Append.
    void Clear() { count_ = 0; }
    int32_t GetCount() const { return count_; }
    int32_t GetStep() const { return step_; }
    // The pointer at `index`, or null when the index is outside 0 .. count-1.
    void* GetAt(int32_t index) const {
        if (index < 0 || index >= count_) return nullptr;
        void* item = nullptr;
        std::memcpy(&item, Slot(index), sizeof item);
        return item;
    }
    // The last pointer; null when the array is empty.
    void* GetLast() const { return count_ > 0 ? GetAt(count_ - 1) : nullptr; }

    template <class T>
    T* At(int32_t index) const { return static_cast<T*>(GetAt(index)); }
    // The pointers held, side by side (GetCount() of them), for walking a
    // whole array without a call per element; null when the array is empty.
    void* const* Items() const {
        if (count_ <= 0 || GetElementSize() != static_cast<int32_t>(sizeof(void*))) return nullptr;
        return reinterpret_cast<void* const*>(Slot(0));
    }

    // Takes over the other array's pointers (and block) and leaves the other
    // one empty; the pointers this array held are handed back to it. O(1).
    void Swap(ItemArray& other) noexcept;

private:
    // Append where the array is empty or full (a fresh block, or `step`
    // more slots).
    bool AppendGrowing(void* item);

    int32_t count_ = 0;
    int32_t step_;
};

} // namespace midifile
