#include "midifile/item_array.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace midifile {

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define NOVO_BLOCK_ARENA 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NOVO_BLOCK_ARENA 0
#endif
#endif
#ifndef NOVO_BLOCK_ARENA
#define NOVO_BLOCK_ARENA 1
#endif

#if NOVO_BLOCK_ARENA
// Blocks of 256 KB and more (the arrays of a big file's tracks and lists)
// are laid side by side in chunks of 8 MB. A chunk hands out its room from
// the bottom up; the block on top can grow or shrink in place and gives its
// room back when freed, so a track's array reserved for what the track can
// hold is never copied, and the next list takes the room the last one gave
// back instead of pages the kernel has to fault in afresh. A chunk whose
// blocks are all freed is returned to the system. (Small pages, for the
// reason the event pool gives; under AddressSanitizer blocks come from the
// ordinary heap, so that overruns are still caught.)
constexpr size_t kArenaMinimum = 256 * 1024;
constexpr size_t kChunkRounding = 2 * 1024 * 1024; // a chunk for a bigger block
constexpr size_t kChunkBytes = 8 * 1024 * 1024;
constexpr size_t kHeaderBytes = 64; // in front of every block; keeps blocks on cache lines

struct ArenaChunk {
    uint8_t* base;
    size_t size;
    size_t top; // bytes handed out from the bottom
    size_t live; // blocks not yet freed
    ArenaChunk* prev;
    ArenaChunk* next;
};
struct BlockHeader {
    ArenaChunk* chunk;
    size_t span; // header and block, a multiple of 64
};

size_t SpanOf(size_t bytes) { return kHeaderBytes + (bytes + 63) / 64 * 64; }
BlockHeader* HeaderOf(void* block) { return reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(block) - kHeaderBytes); }

class BlockArena {
public:
    void* Allocate(size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        return AllocateLocked(bytes);
    }

    void Free(void* block) {
        std::lock_guard<std::mutex> lock(mutex_);
        FreeLocked(block);
    }

    // The block with room for `bytes` (its first min(old, bytes) bytes kept),
    // in place when it is on top of its chunk and the chunk has the room;
    // null (the block unchanged) when the memory cannot be had.
    void* Resize(void* block, size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        BlockHeader* header = HeaderOf(block);
        ArenaChunk* chunk = header->chunk;
        const size_t start = static_cast<size_t>(reinterpret_cast<uint8_t*>(header) - chunk->base);
        const size_t span = SpanOf(bytes);
        if (start + header->span == chunk->top && start + span <= chunk->size) {
            chunk->top = start + span;
            header->span = span;
            return block;
        }
        if (span <= header->span) return block; // smaller, and not on top: the room stays
        void* moved = AllocateLocked(bytes);
        if (!moved) return nullptr;
        std::memcpy(moved, block, header->span - kHeaderBytes);
        FreeLocked(block);
        return moved;
    }

private:
    void* AllocateLocked(size_t bytes) {
        const size_t span = SpanOf(bytes);
        ArenaChunk* chunk = chunks_;
        if (!chunk || chunk->size - chunk->top < span) {
            chunk = NewChunk(span);
            if (!chunk) return nullptr;
        }
        auto* header = reinterpret_cast<BlockHeader*>(chunk->base + chunk->top);
        header->chunk = chunk;
        header->span = span;
        chunk->top += span;
        ++chunk->live;
        return reinterpret_cast<uint8_t*>(header) + kHeaderBytes;
    }

    void FreeLocked(void* block) {
        BlockHeader* header = HeaderOf(block);
        ArenaChunk* chunk = header->chunk;
        const size_t start = static_cast<size_t>(reinterpret_cast<uint8_t*>(header) - chunk->base);
        if (start + header->span == chunk->top) chunk->top = start;
        if (--chunk->live > 0) return;
        if (chunk->prev) chunk->prev->next = chunk->next;
        else chunks_ = chunk->next;
        if (chunk->next) chunk->next->prev = chunk->prev;
        std::free(chunk->base);
        std::free(chunk);
    }

    ArenaChunk* NewChunk(size_t span) {
        const size_t size = span <= kChunkBytes ? kChunkBytes : (span + kChunkRounding - 1) / kChunkRounding * kChunkRounding;
        auto* chunk = static_cast<ArenaChunk*>(std::malloc(sizeof(ArenaChunk)));
        if (!chunk) return nullptr;
        void* base = std::aligned_alloc(kHeaderBytes, size);
        if (!base) {
            std::free(chunk);
            return nullptr;
        }
        *chunk = ArenaChunk{static_cast<uint8_t*>(base), size, 0, 0, nullptr, chunks_};
        if (chunks_) chunks_->prev = chunk;
        chunks_ = chunk;
        return chunk;
    }

    std::mutex mutex_;
    ArenaChunk* chunks_ = nullptr; // the newest, which blocks are taken from, first
};

// Never destroyed: arrays may be freed by other static objects' destructors.
BlockArena& Arena() {
    static BlockArena* arena = new BlockArena;
    return *arena;
}
#endif

// A block of `bytes` (zeroed when asked); `arena` tells where it came from.
uint8_t* NewBlock(size_t bytes, bool zero, bool& arena) {
#if NOVO_BLOCK_ARENA
    if (bytes >= kArenaMinimum) {
        auto* block = static_cast<uint8_t*>(Arena().Allocate(bytes));
        if (block && zero) std::memset(block, 0, bytes);
        arena = block != nullptr;
        if (block) return block;
    }
#endif
    arena = false;
    return static_cast<uint8_t*>(zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1));
}

void FreeBlock(uint8_t* block, bool arena) {
    if (!block) return;
#if NOVO_BLOCK_ARENA
    if (arena) {
        Arena().Free(block);
        return;
    }
#endif
    (void)arena;
    std::free(block);
}

// The block resized to `bytes`, its first min(oldBytes, bytes) bytes kept;
// null (the block unchanged) when the memory cannot be had.
uint8_t* ResizeBlock(uint8_t* block, size_t oldBytes, size_t bytes, bool& arena) {
#if NOVO_BLOCK_ARENA
    if (arena) return static_cast<uint8_t*>(Arena().Resize(block, bytes));
    if (bytes >= kArenaMinimum) {
        bool moved = false;
        uint8_t* bigger = NewBlock(bytes, false, moved);
        if (bigger) {
            std::memcpy(bigger, block, oldBytes < bytes ? oldBytes : bytes);
            std::free(block);
            arena = moved;
            return bigger;
        }
        return nullptr;
    }
#endif
    (void)oldBytes;
    arena = false;
    return static_cast<uint8_t*>(std::realloc(block, bytes ? bytes : 1));
}

} // namespace

BlockArray::~BlockArray() { Free(); }

bool BlockArray::Allocate(int32_t elementSize, int32_t count) {
    Free();
    if (elementSize <= 0 || count < 0) return false;
    size_t bytes = static_cast<size_t>(elementSize) * static_cast<size_t>(count);
    bool arena = false;
    uint8_t* block = NewBlock(bytes, true, arena);
    if (!block) return false;
    block_ = block;
    arena_ = arena;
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
        uint8_t* grown = ResizeBlock(block_, reserved_, want, arena_);
        if (!grown && want > needed) {
            want = needed;
            grown = ResizeBlock(block_, reserved_, want, arena_);
        }
        if (!grown) return false;
        block_ = grown;
        reserved_ = want;
    }
    capacity_ = static_cast<int32_t>(newCapacity);
    return true;
}

bool BlockArray::Reserve(int32_t count) {
    if (!block_ || elementSize_ <= 0 || count < 0) return false;
    const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(elementSize_);
    if (bytes <= reserved_) return true;
    uint8_t* grown = ResizeBlock(block_, reserved_, bytes, arena_);
    if (!grown) return false;
    block_ = grown;
    reserved_ = bytes;
    return true;
}

void BlockArray::ReleaseSpare() {
    if (!block_ || elementSize_ <= 0) return;
    size_t bytes = static_cast<size_t>(capacity_) * static_cast<size_t>(elementSize_);
    if (bytes == 0) bytes = 1;
    if (bytes >= reserved_) return;
    uint8_t* smaller = ResizeBlock(block_, reserved_, bytes, arena_);
    if (!smaller) return; // the room stays reserved
    block_ = smaller;
    reserved_ = bytes;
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
    FreeBlock(block_, arena_);
    block_ = nullptr;
    arena_ = false;
    capacity_ = 0;
    reserved_ = 0;
}

void BlockArray::SwapBlock(BlockArray& other) noexcept {
    std::swap(block_, other.block_);
    std::swap(elementSize_, other.elementSize_);
    std::swap(capacity_, other.capacity_);
    std::swap(reserved_, other.reserved_);
    std::swap(arena_, other.arena_);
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

} // namespace midifile
