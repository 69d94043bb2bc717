#include "midifile/smf_event.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <typeinfo>

namespace midifile {

// ---------------------------------------------------------------- the codec

int ReadVarLen(ByteCursor& cursor, uint32_t& value) {
    const uint8_t* p = cursor.Here();
    size_t available = cursor.Remaining();
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < available; ++i) {
        v = (v << 7) | (p[i] & 0x7F);
        if (!(p[i] & 0x80)) {
            cursor.Skip(i + 1);
            value = v;
            return static_cast<int>(i + 1);
        }
    }
    return 0;
}

int WriteVarLen(uint32_t value, uint8_t* buffer) {
    const uint8_t groups[4] = {static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>((value >> 7) & 0x7F),
                               static_cast<uint8_t>((value >> 14) & 0x7F), static_cast<uint8_t>((value >> 21) & 0x7F)};
    int n = 1;
    for (int g = 3; g >= 1; --g) {
        if (groups[g]) {
            n = g + 1;
            break;
        }
    }
    for (int i = 0; i < n; ++i) {
        int g = n - 1 - i;
        buffer[i] = static_cast<uint8_t>(groups[g] | (g > 0 ? 0x80 : 0x00));
    }
    return n;
}

int32_t GetEventSize(const ByteCursor& cursor, uint8_t& runningStatus, bool& statusOmitted) {
    uint8_t first = 0;
    if (!cursor.Peek(first)) return 0;
    uint8_t status;
    if (first & 0x80) {
        status = first;
        statusOmitted = false;
    } else {
        if (runningStatus < 0x80 || runningStatus >= 0xF0) return 0;
        status = runningStatus;
        statusOmitted = true;
    }
    const int32_t omitted = statusOmitted ? 1 : 0;
    if (status < 0xF0) {
        runningStatus = status;
        int hi = status & 0xF0;
        return (hi == 0xC0 || hi == 0xD0 ? 2 : 3) - omitted;
    }
    // F0 count body... / FF type count body...: the count follows the status
    // (and the type). A meta event's type byte must be there to find it.
    size_t countAt = status == 0xF0 ? 1 : status == 0xFF ? 2 : 0;
    if (countAt == 0) return 0;
    ByteCursor at = cursor;
    if (!at.Skip(countAt)) return 0;
    uint32_t count = 0;
    int countSize = ReadVarLen(at, count);
    if (countSize == 0) return 0;
    return static_cast<int32_t>(countAt) + countSize + static_cast<int32_t>(count);
}

// --------------------------------------------------------- the event pool

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define NOVO_EVENT_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NOVO_EVENT_POOL 0
#endif
#endif
#ifndef NOVO_EVENT_POOL
#define NOVO_EVENT_POOL 1
#endif

#if NOVO_EVENT_POOL
// Events are carved out of 64 KB slabs aligned to their size, so the slab
// of any event is found by masking its address. The slabs come from chunks
// of 4 to 64 slabs, each taken from the system in one piece (one small
// chunk, then chunks of 2 and 4 MB: a million events take a dozen
// allocations rather than hundreds). Each slab keeps its own free list and count of live
// events, and a slab with room is on the `open` list. A slab whose last
// event is released starts over as fresh slots; a chunk whose slabs are all
// empty is returned to the system, unless it is the pool's only one and
// small.
// Allocation and release are O(1). (Under AddressSanitizer events use the
// ordinary heap so that misuse of a deleted event is still caught.)
constexpr size_t kSlabBytes = 64 * 1024;
constexpr size_t kSlotBytes = (sizeof(SmfEvent) + alignof(SmfEvent) - 1) / alignof(SmfEvent) * alignof(SmfEvent);
static_assert(kSlotBytes >= sizeof(void*));
static_assert(sizeof(void*) != 8 || sizeof(SmfEvent) == 32, "an event takes 32 bytes on a 64-bit system");
constexpr uint32_t kFirstChunkSlabs = 4;
constexpr uint32_t kLargestChunkSlabs = 64;
constexpr size_t kGrownChunkBytes = 2 * 1024 * 1024;

struct Chunk;
struct Slab {
    Slab* prev;
    Slab* next;
    void* freeList;
    Chunk* chunk;
    uint32_t live;
    uint32_t used; // slots handed out at least once since the slab was fresh
    bool open;
};
struct Chunk {
    uint8_t* base; // the first slab
    Chunk* prev;
    Chunk* next;
    uint32_t slabs;  // slabs in the chunk
    uint32_t carved; // slabs set up so far, from the first on
    uint32_t busy;   // slabs holding live events
};
constexpr size_t kFirstSlot = (sizeof(Slab) + 63) / 64 * 64;
constexpr uint32_t kSlotsPerSlab = static_cast<uint32_t>((kSlabBytes - kFirstSlot) / kSlotBytes);

inline Slab* SlabOf(const void* slot) {
    return reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(slot) & ~(uintptr_t{kSlabBytes} - 1));
}

class EventPool {
public:
    void* Allocate() {
        std::lock_guard<std::mutex> lock(mutex_);
        return AllocateLocked();
    }

    // A track's worth of allocations or releases under one lock: the lock
    // costs more than the work it guards.
    size_t AllocateMany(void** slots, size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t i = 0;
        while (i < count) {
            Slab* slab = open_;
            if (slab && !slab->freeList && slab->used < kSlotsPerSlab) {
                // Slots never handed out lie side by side: take a run of them.
                const size_t run = std::min<size_t>(count - i, kSlotsPerSlab - slab->used);
                uint8_t* next = reinterpret_cast<uint8_t*>(slab) + kFirstSlot + size_t{slab->used} * kSlotBytes;
                for (size_t k = 0; k < run; ++k, next += kSlotBytes) slots[i++] = next;
                if (slab->live == 0) ++slab->chunk->busy;
                slab->used += static_cast<uint32_t>(run);
                slab->live += static_cast<uint32_t>(run);
                if (slab->used == kSlotsPerSlab) Close(slab);
                continue;
            }
            void* slot = AllocateLocked();
            if (!slot) break;
            slots[i++] = slot;
        }
        return i;
    }

    void Release(void* slot) {
        std::lock_guard<std::mutex> lock(mutex_);
        ReleaseRun(SlabOf(slot), &slot, 1);
    }

    void ReleaseMany(void* const* slots, size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Events released together mostly lie in the same slab, as they
        // were made together: each run of one slab is released at once.
        size_t i = 0;
        while (i < count) {
            Slab* slab = SlabOf(slots[i]);
            size_t j = i + 1;
            while (j < count && SlabOf(slots[j]) == slab) ++j;
            ReleaseRun(slab, slots + i, static_cast<uint32_t>(j - i));
            i = j;
        }
    }

private:
    void* AllocateLocked() {
        Slab* slab = open_;
        if (!slab) {
            slab = NewSlab();
            if (!slab) return nullptr;
        }
        void* slot;
        if (slab->freeList) {
            slot = slab->freeList;
            std::memcpy(&slab->freeList, slot, sizeof(void*));
        } else {
            slot = reinterpret_cast<uint8_t*>(slab) + kFirstSlot + size_t{slab->used} * kSlotBytes;
            ++slab->used;
        }
        if (slab->live++ == 0) ++slab->chunk->busy;
        if (!slab->freeList && slab->used == kSlotsPerSlab) Close(slab);
        return slot;
    }

    // `count` slots of one slab, all live.
    void ReleaseRun(Slab* slab, void* const* slots, uint32_t count) {
        if (count >= slab->live) {
            // The slab's last events: it starts over as fresh slots, with no
            // free list to walk.
            slab->live = 0;
            slab->used = 0;
            slab->freeList = nullptr;
            if (!slab->open) Open(slab);
            Chunk* chunk = slab->chunk;
            // The pool keeps one small chunk for the few events a program
            // makes between files; every other chunk goes back empty.
            if (--chunk->busy == 0 && (chunk->prev || chunk->next || chunk->slabs > kFirstChunkSlabs)) FreeChunk(chunk);
            return;
        }
        for (uint32_t k = 0; k < count; ++k) {
            std::memcpy(slots[k], &slab->freeList, sizeof(void*));
            slab->freeList = slots[k];
        }
        slab->live -= count;
        if (!slab->open) Open(slab);
    }

    // A fresh slab from the chunk being carved, or from a new chunk.
    Slab* NewSlab() {
        if (!carving_ || carving_->carved == carving_->slabs) {
            carving_ = NewChunk();
            if (!carving_) return nullptr;
        }
        auto* slab = reinterpret_cast<Slab*>(carving_->base + size_t{carving_->carved} * kSlabBytes);
        ++carving_->carved;
        *slab = Slab{nullptr, nullptr, nullptr, carving_, 0, 0, false};
        Open(slab);
        return slab;
    }

    Chunk* NewChunk() {
        auto* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk)));
        if (!chunk) return nullptr;
        uint32_t slabs = nextChunkSlabs_;
        const size_t bytes = size_t{slabs} * kSlabBytes;
        // Small pages only, never offered as huge ones: where the machine is a
        // virtual one whose free memory goes back to the host (a memory
        // balloon reporting free pages, as usual in the cloud), the kernel
        // takes its 2 MB pages from just that memory, and the host then has
        // to fault in every small page behind them again. A million-event
        // file converted up to three times slower that way, except when run
        // again at once into the pages its previous run had just freed.
        void* memory = std::aligned_alloc(kSlabBytes, bytes);
        if (!memory && slabs > 1) {
            slabs = 1;
            memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
        }
        if (!memory) {
            std::free(chunk);
            return nullptr;
        }
        // After the first small chunk, 2 MB and then 4 MB: a file that
        // needs a second chunk is a big one.
        if (nextChunkSlabs_ < kLargestChunkSlabs)
            nextChunkSlabs_ = nextChunkSlabs_ < kGrownChunkBytes / kSlabBytes ? static_cast<uint32_t>(kGrownChunkBytes / kSlabBytes) : nextChunkSlabs_ * 2;
        *chunk = Chunk{static_cast<uint8_t*>(memory), nullptr, chunks_, slabs, 0, 0};
        if (chunks_) chunks_->prev = chunk;
        chunks_ = chunk;
        return chunk;
    }

    // A chunk with no live event: its slabs leave the open list and its
    // memory goes back to the system.
    void FreeChunk(Chunk* chunk) {
        for (uint32_t s = 0; s < chunk->carved; ++s) {
            auto* slab = reinterpret_cast<Slab*>(chunk->base + size_t{s} * kSlabBytes);
            if (slab->open) Close(slab);
        }
        if (chunk->prev) chunk->prev->next = chunk->next;
        else chunks_ = chunk->next;
        if (chunk->next) chunk->next->prev = chunk->prev;
        if (carving_ == chunk) carving_ = nullptr;
        std::free(chunk->base);
        std::free(chunk);
        // A later file starts again with small chunks.
        if (!chunks_ || (!chunks_->next && chunks_->busy == 0)) nextChunkSlabs_ = kFirstChunkSlabs;
    }

    void Open(Slab* slab) {
        slab->prev = nullptr;
        slab->next = open_;
        if (open_) open_->prev = slab;
        open_ = slab;
        slab->open = true;
    }
    void Close(Slab* slab) {
        if (slab->prev) slab->prev->next = slab->next;
        else open_ = slab->next;
        if (slab->next) slab->next->prev = slab->prev;
        slab->prev = slab->next = nullptr;
        slab->open = false;
    }

    std::mutex mutex_;
    Slab* open_ = nullptr;
    Chunk* chunks_ = nullptr;
    Chunk* carving_ = nullptr;
    uint32_t nextChunkSlabs_ = kFirstChunkSlabs;
};

// Never destroyed: events may be deleted by other static objects' destructors.
EventPool& Pool() {
    static EventPool* pool = new EventPool;
    return *pool;
}
#endif

} // namespace

void* SmfEvent::operator new(size_t size) {
    void* p = operator new(size, std::nothrow);
    if (!p) throw std::bad_alloc();
    return p;
}

void* SmfEvent::operator new(size_t size, const std::nothrow_t&) noexcept {
#if NOVO_EVENT_POOL
    if (size == sizeof(SmfEvent)) return Pool().Allocate();
#endif
    return ::operator new(size, std::nothrow);
}

void SmfEvent::operator delete(void* p, size_t size) noexcept {
    if (!p) return;
#if NOVO_EVENT_POOL
    if (size == sizeof(SmfEvent)) {
        Pool().Release(p);
        return;
    }
#endif
    (void)size;
    ::operator delete(p);
}

int32_t SmfEvent::TakeSlots(void** slots, int32_t count) noexcept {
    if (!slots || count <= 0) return 0;
#if NOVO_EVENT_POOL
    return static_cast<int32_t>(Pool().AllocateMany(slots, static_cast<size_t>(count)));
#else
    int32_t made = 0;
    while (made < count && (slots[made] = ::operator new(sizeof(SmfEvent), std::nothrow)) != nullptr) ++made;
    return made;
#endif
}

void SmfEvent::ReleaseSlots(void* const* slots, int32_t count) noexcept {
    if (!slots || count <= 0) return;
#if NOVO_EVENT_POOL
    Pool().ReleaseMany(slots, static_cast<size_t>(count));
#else
    for (int32_t i = 0; i < count; ++i) ::operator delete(slots[i]);
#endif
}

int32_t SmfEvent::NewMany(SmfEvent** events, int32_t count) noexcept {
    if (!events || count <= 0) return 0;
    void* slots[256];
    int32_t made = 0;
    while (made < count) {
        const int32_t want = count - made < 256 ? count - made : 256;
        const int32_t got = TakeSlots(slots, want);
        for (int32_t i = 0; i < got; ++i) events[made++] = ::new (slots[i]) SmfEvent;
        if (got < want) break;
    }
    return made;
}

namespace {
// Deletes the events that `at(i)` gives for i < count: derived events one by
// one, pool events with their memory given back a few thousand at a time, so
// that a slab's events are mostly released in one run.
template <class At>
void DeleteEvents(int32_t count, At at) noexcept {
#if NOVO_EVENT_POOL
    void* slots[4096];
    size_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        SmfEvent* e = at(i);
        if (!e) continue;
        if (typeid(*e) != typeid(SmfEvent)) {
            // Anything derived was not carved from the pool's slots.
            delete e;
            continue;
        }
        e->SmfEvent::~SmfEvent(); // frees a message block; the memory is the pool's
        slots[n++] = e;
        if (n == std::size(slots)) {
            Pool().ReleaseMany(slots, n);
            n = 0;
        }
    }
    if (n) Pool().ReleaseMany(slots, n);
#else
    for (int32_t i = 0; i < count; ++i) delete at(i);
#endif
}
} // namespace

void SmfEvent::DeleteMany(SmfEvent* const* events, int32_t count) noexcept {
    if (!events || count <= 0) return;
    DeleteEvents(count, [events](int32_t i) { return events[i]; });
}

void SmfEvent::DeleteItems(void* const* items, int32_t count) noexcept {
    if (!items || count <= 0) return;
    DeleteEvents(count, [items](int32_t i) { return static_cast<SmfEvent*>(items[i]); });
}

// ---------------------------------------------------------------- the event

int32_t SmfEvent::LongLength() const {
    uint32_t length = 0;
    std::memcpy(&length, data_.block - sizeof length, sizeof length);
    return static_cast<int32_t>(length);
}

bool SmfEvent::Set(int16_t track, int32_t time, int32_t delta, const uint8_t* bytes, int32_t length) {
    Release();
    track_ = track;
    time_ = time;
    delta_ = delta;
    mark = 0;
    if (!bytes || length < 1) return false;
    uint8_t status = bytes[0];
    if (status >= 0xF0) {
        const bool isLong = length >= kLongLength;
        const size_t prefix = isLong ? sizeof(uint32_t) : 0;
        auto* memory = static_cast<uint8_t*>(std::malloc(prefix + static_cast<size_t>(length)));
        if (!memory) return false;
        if (isLong) {
            const auto count = static_cast<uint32_t>(length);
            std::memcpy(memory, &count, sizeof count);
        }
        std::memcpy(memory + prefix, bytes, static_cast<size_t>(length));
        data_.block = memory + prefix;
        channel_ = 0;
        length_ = isLong ? kLongLength : static_cast<uint16_t>(length);
    } else {
        if (length > 4) return false;
        for (int32_t i = 0; i < length; ++i) data_.inPlace[i] = bytes[i];
        channel_ = status & 0x0F;
        length_ = static_cast<uint16_t>(length);
    }
    status_ = status;
    return true;
}

bool SmfEvent::WriteDelta(SmfWriter& out) const {
    uint8_t buffer[4];
    int n = WriteVarLen(static_cast<uint32_t>(delta_), buffer);
    return out.Write(buffer, static_cast<size_t>(n));
}

bool SmfEvent::Write(SmfWriter& out) const {
    if (!WriteDelta(out)) return false;
    return out.Write(GetBytes(), static_cast<size_t>(GetLength()));
}

int32_t SmfEvent::CopyData(uint8_t* destination, int32_t capacity) const {
    const int32_t length = GetLength();
    int32_t n = length < capacity ? length : capacity;
    if (n <= 0 || !destination) return 0;
    std::memcpy(destination, GetBytes(), static_cast<size_t>(n));
    return n;
}

bool SmfEvent::GetTimeSignature(int& numerator, int& denominator) const {
    if (status_ != 0xFF || length_ < 5) return false;
    const uint8_t* b = GetBytes();
    // A denominator beyond 2^30 is no time signature; it would not fit an int.
    if (b[4] > 30) return false;
    numerator = b[3];
    denominator = 1 << b[4];
    return true;
}

int32_t SmfEvent::GetTempo() const {
    if (status_ != 0xFF || length_ < 6) return 0;
    const uint8_t* b = GetBytes();
    int32_t micros = (b[3] << 16) | (b[4] << 8) | b[5];
    return micros ? 600000000 / micros : 0;
}

bool SmfEvent::Matches(int kind, int sub) const {
    if (kind != GetKind()) return false;
    if (sub == -1) return true;
    if (kind == 0xB0) return sub == GetData1();
    if (kind == 0xFF) return sub == GetMetaType();
    return true;
}

} // namespace midifile
