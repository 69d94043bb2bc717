#include "midifile/item_array.h"

#include <cstdlib>
#include <cstring>
#include <utility>

BlockArray::~BlockArray() { Free(); }

bool BlockArray::Allocate(int32_t elementSize, int32_t count) {
    Free();
    if (elementSize <= 0 || count < 0) return false;
    size_t bytes = static_cast<size_t>(elementSize) * static_cast<size_t>(count);
    auto* block = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    if (!block) return false;
    block_ = block;
    elementSize_ = elementSize;
    capacity_ = count;
    reserved_ = bytes ? bytes : 1;
    return true;
}

bool BlockArray::Grow(int32_t extra) {
    if (extra == 0) return true;
    if (extra < 0 || elementSize_ <= 0) return false;
    int64_t newCapacity = int64_t{capacity_} + extra;
    if (newCapacity > INT32_MAX) return false;
    size_t needed = static_cast<size_t>(newCapacity) * static_cast<size_t>(elementSize_);
    if (needed > reserved_) {
        // Reserve at least half again as much as before, so that a long run
        // of small steps copies each byte a bounded number of times.
        size_t want = reserved_ + reserved_ / 2;
        if (want < needed) want = needed;
        void* grown = std::realloc(block_, want);
        if (!grown && want > needed) {
            want = needed;
            grown = std::realloc(block_, want);
        }
        if (!grown) return false;
        block_ = static_cast<uint8_t*>(grown);
        reserved_ = want;
    }
    capacity_ = static_cast<int32_t>(newCapacity);
    return true;
}

bool BlockArray::Reserve(int32_t count) {
    if (!block_ || elementSize_ <= 0 || count < 0) return false;
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(elementSize_);
    if (bytes <= reserved_) return true;
    void* grown = std::realloc(block_, bytes);
    if (!grown) return false;
    block_ = static_cast<uint8_t*>(grown);
    reserved_ = bytes;
    return true;
}

bool BlockArray::Get(int32_t index, void* destination, size_t size) const {
    if (!block_ || index < 0 || index >= capacity_) return false;
    std::memcpy(destination, Slot(index), size < static_cast<size_t>(elementSize_) ? size : static_cast<size_t>(elementSize_));
    return true;
}

bool BlockArray::Put(int32_t index, const void* source, size_t size) {
    if (!block_ || index < 0 || index >= capacity_) return false;
    std::memcpy(block_ + static_cast<size_t>(index) * static_cast<size_t>(elementSize_), source,
                size < static_cast<size_t>(elementSize_) ? size : static_cast<size_t>(elementSize_));
    return true;
}

bool BlockArray::Move(int32_t from, int32_t to) {
    if (!block_ || from < 0 || from >= capacity_ || to < 0 || to >= capacity_) return false;
    int32_t count = capacity_ - (from > to ? from : to);
    std::memmove(block_ + static_cast<size_t>(to) * static_cast<size_t>(elementSize_),
                 block_ + static_cast<size_t>(from) * static_cast<size_t>(elementSize_),
                 static_cast<size_t>(count) * static_cast<size_t>(elementSize_));
    return true;
}

void BlockArray::Free() {
    std::free(block_);
    block_ = nullptr;
    capacity_ = 0;
    reserved_ = 0;
}

void BlockArray::SwapBlock(BlockArray& other) noexcept {
    std::swap(block_, other.block_);
    std::swap(elementSize_, other.elementSize_);
    std::swap(capacity_, other.capacity_);
    std::swap(reserved_, other.reserved_);
}

bool ItemArray::AppendGrowing(void* item) {
    if (count_ == 0) {
        if (!Allocate(static_cast<int32_t>(sizeof(void*)), step_)) return false;
    } else if (count_ >= GetCapacity()) {
        if (!Grow(step_)) return false;
    }
    if (!Put(count_, &item, sizeof item)) return false;
    ++count_;
    return true;
}

bool ItemArray::AppendMany(void* const* items, int32_t n) {
    if (n <= 0) return n == 0;
    if (!items) return false;
    // The first one as Append has it: an empty array starts a fresh block.
    if (!Append(items[0])) return false;
    const int32_t rest = n - 1;
    if (rest == 0) return true;
    const int64_t needed = int64_t{count_} + rest;
    if (needed > GetCapacity()) {
        const int64_t steps = (needed - GetCapacity() + step_ - 1) / step_;
        if (int64_t{GetCapacity()} + steps * step_ > INT32_MAX || !Grow(static_cast<int32_t>(steps * step_))) {
            --count_;
            return false;
        }
    }
    std::memcpy(Slot(count_), items + 1, static_cast<size_t>(rest) * sizeof(void*));
    count_ += rest;
    return true;
}

bool ItemArray::InsertAt(int32_t index, void* item) {
    if (index < 0 || index >= count_ || count_ == 0) return false;
    if (count_ >= GetCapacity() && !Grow(step_)) return false;
    if (!Move(index, index + 1)) return false;
    Put(index, &item, sizeof item);
    ++count_;
    return true;
}

void* ItemArray::RemoveAt(int32_t index) {
    if (index < 0 || index >= count_) return nullptr;
    void* item = GetAt(index);
    if (index < count_ - 1) Move(index + 1, index);
    --count_;
    return item;
}

void ItemArray::Swap(ItemArray& other) noexcept {
    SwapBlock(other);
    std::swap(count_, other.count_);
}
