#include "midifile/smf_event.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <typeinfo>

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
// of any event is found by masking its address. Each slab keeps its own free
// list and count of live events; a slab with room is on the `open` list and
// an empty slab is returned to the system unless it is the last one with
// room. Allocation and release are O(1). (Under AddressSanitizer events use
// the ordinary heap so that misuse of a deleted event is still caught.)
constexpr size_t kSlabBytes = 64 * 1024;
constexpr size_t kSlotBytes = (sizeof(SmfEvent) + alignof(SmfEvent) - 1) / alignof(SmfEvent) * alignof(SmfEvent);
static_assert(kSlotBytes >= sizeof(void*));

struct Slab {
    Slab* prev;
    Slab* next;
    void* freeList;
    uint32_t live;
    uint32_t used; // slots handed out at least once
    bool open;
};
constexpr size_t kFirstSlot = (sizeof(Slab) + 63) / 64 * 64;
constexpr uint32_t kSlotsPerSlab = static_cast<uint32_t>((kSlabBytes - kFirstSlot) / kSlotBytes);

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
        ReleaseLocked(slot);
    }

    void ReleaseMany(void* const* slots, size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < count; ++i) ReleaseLocked(slots[i]);
    }

private:
    void* AllocateLocked() {
        Slab* slab = open_;
        if (!slab) {
            void* memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
            if (!memory) return nullptr;
            slab = static_cast<Slab*>(memory);
            *slab = Slab{nullptr, nullptr, nullptr, 0, 0, false};
            Open(slab);
        }
        void* slot;
        if (slab->freeList) {
            slot = slab->freeList;
            std::memcpy(&slab->freeList, slot, sizeof(void*));
        } else {
            slot = reinterpret_cast<uint8_t*>(slab) + kFirstSlot + size_t{slab->used} * kSlotBytes;
            ++slab->used;
        }
        ++slab->live;
        if (!slab->freeList && slab->used == kSlotsPerSlab) Close(slab);
        return slot;
    }

    void ReleaseLocked(void* slot) {
        auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(slot) & ~(uintptr_t{kSlabBytes} - 1));
        std::memcpy(slot, &slab->freeList, sizeof(void*));
        slab->freeList = slot;
        --slab->live;
        if (!slab->open) Open(slab);
        if (slab->live == 0 && (slab->prev || slab->next)) {
            Close(slab);
            std::free(slab);
        }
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

int32_t SmfEvent::NewMany(SmfEvent** events, int32_t count) noexcept {
    if (!events || count <= 0) return 0;
#if NOVO_EVENT_POOL
    static_assert(sizeof(SmfEvent*) == sizeof(void*));
    void* slots[256];
    int32_t made = 0;
    while (made < count) {
        const size_t want = static_cast<size_t>(count - made) < std::size(slots) ? static_cast<size_t>(count - made) : std::size(slots);
        const size_t got = Pool().AllocateMany(slots, want);
        for (size_t i = 0; i < got; ++i) events[made++] = ::new (slots[i]) SmfEvent;
        if (got < want) break;
    }
    return made;
#else
    int32_t made = 0;
    while (made < count && (events[made] = new (std::nothrow) SmfEvent) != nullptr) ++made;
    return made;
#endif
}

void SmfEvent::DeleteMany(SmfEvent* const* events, int32_t count) noexcept {
    if (!events || count <= 0) return;
#if NOVO_EVENT_POOL
    void* slots[256];
    size_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        SmfEvent* e = events[i];
        if (!e) continue;
        if (typeid(*e) != typeid(SmfEvent)) {
            // Anything derived was not carved from the pool's slots.
            delete e;
            continue;
        }
        e->SmfEvent::~SmfEvent();
        slots[n++] = e;
        if (n == std::size(slots)) {
            Pool().ReleaseMany(slots, n);
            n = 0;
        }
    }
    if (n) Pool().ReleaseMany(slots, n);
#else
    for (int32_t i = 0; i < count; ++i) delete events[i];
#endif
}

// ---------------------------------------------------------------- the event

SmfEvent::~SmfEvent() { Release(); }

bool SmfEvent::Set(int16_t track, int32_t time, int32_t delta, const uint8_t* bytes, int32_t length) {
    Release();
    track_ = track;
    time_ = time;
    delta_ = delta;
    mark = 0;
    if (!bytes || length < 1) return false;
    uint8_t status = bytes[0];
    if (status >= 0xF0) {
        auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
        if (!block) return false;
        std::memcpy(block, bytes, static_cast<size_t>(length));
        data_.block = block;
        channel_ = 0;
    } else {
        if (length > 4) return false;
        for (int32_t i = 0; i < length; ++i) data_.inPlace[i] = bytes[i];
        channel_ = status & 0x0F;
    }
    status_ = status;
    length_ = length;
    return true;
}

bool SmfEvent::WriteDelta(SmfWriter& out) const {
    uint8_t buffer[4];
    int n = WriteVarLen(static_cast<uint32_t>(delta_), buffer);
    return out.Write(buffer, static_cast<size_t>(n));
}

bool SmfEvent::Write(SmfWriter& out) const {
    if (!WriteDelta(out)) return false;
    return out.Write(GetBytes(), static_cast<size_t>(length_));
}

int32_t SmfEvent::CopyData(uint8_t* destination, int32_t capacity) const {
    int32_t n = length_ < capacity ? length_ : capacity;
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
