#include "devicelink/receive_queue.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstring>

namespace devicelink {

void ReceiveQueue::Receive(const uint8_t* bytes, size_t length) {
    if (!bytes) return;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        // Timing clock and active sensing may sit anywhere, even inside a
        // system-exclusive message; they never belong to one.
        if (b == 0xF8 || b == 0xFE) continue;
        if (overflow_) {
            // The rest of an over-long message: discarded up to its F7. A new
            // F0 means that message ended without one; the next begins.
            if (b == 0xF7) {
                overflow_ = false;
                inside_ = false;
                assemblyLength_ = 0;
                continue;
            }
            if (b != 0xF0) continue;
            overflow_ = false;
            inside_ = false;
            assemblyLength_ = 0;
        }
        if (assemblyLength_ == kSlotBytes) {
            // The message does not fit a slot: drop all of it rather than
            // hand the reader a message cut short.
            droppedLong_.fetch_add(1, std::memory_order_relaxed);
            lost_.fetch_add(1, std::memory_order_release);
            assemblyLength_ = 0;
            if (b == 0xF7) {
                inside_ = false;
            } else {
                overflow_ = true;
            }
            continue;
        }
        assembly_[assemblyLength_++] = b;
        if (b == 0xF0) {
            inside_ = true;
        } else if (b == 0xF7) {
            // An F7 outside a message opens one, as an F0 does; inside it
            // completes the message.
            if (inside_) {
                Commit();
            } else {
                inside_ = true;
            }
        }
    }
}

void ReceiveQueue::Commit() {
    const uint16_t w = write_.load(std::memory_order_relaxed);
    const uint16_t next = static_cast<uint16_t>((w + 1) % kSlots);
    if (next == read_.load(std::memory_order_acquire)) {
        // 31 unread messages: the newest is dropped, never an unread slot
        // overwritten.
        droppedFull_.fetch_add(1, std::memory_order_relaxed);
        lost_.fetch_add(1, std::memory_order_release);
    } else {
        std::memcpy(slots_[w].data(), assembly_.data(), assemblyLength_);
        lengths_[w] = static_cast<uint16_t>(assemblyLength_);
        // Slot bytes and length become visible before the new write index.
        write_.store(next, std::memory_order_release);
    }
    assemblyLength_ = 0;
    inside_ = false;
    Notify();
}

void ReceiveQueue::Notify() {
    // Taking the mutex orders this notification after a waiter's check of
    // the ring, so a wake-up is never lost between its check and its sleep.
    { std::lock_guard<std::mutex> lock(waitMutex_); }
    waitCv_.notify_all();
}

size_t ReceiveQueue::Read(uint8_t* buffer, size_t capacity) {
    const uint16_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return 0;
    const size_t n = std::min<size_t>(lengths_[r], capacity);
    if (n > 0 && buffer) std::memcpy(buffer, slots_[r].data(), n);
    // The slot is free for the producer only after it has been copied.
    read_.store(static_cast<uint16_t>((r + 1) % kSlots), std::memory_order_release);
    return n;
}

bool ReceiveQueue::Empty() const {
    return read_.load(std::memory_order_relaxed) == write_.load(std::memory_order_acquire);
}

bool ReceiveQueue::WaitForMessage(uint64_t deadlineMs, bool wakeable) {
    if (!Empty()) return true;
    if (wakeable && Woken()) return false;
    std::unique_lock<std::mutex> lock(waitMutex_);
    platform::Clock& clock = clock_ ? *clock_ : platform::GetClock();
    clock.WaitUntil(lock, waitCv_, deadlineMs, [&] { return !Empty() || (wakeable && Woken()) || SourceGone(); });
    return !Empty();
}

bool ReceiveQueue::SleepUntil(uint64_t deadlineMs, bool wakeable) {
    if ((wakeable && Woken()) || SourceGone()) return false;
    std::unique_lock<std::mutex> lock(waitMutex_);
    platform::Clock& clock = clock_ ? *clock_ : platform::GetClock();
    return !clock.WaitUntil(lock, waitCv_, deadlineMs, [&] { return (wakeable && Woken()) || SourceGone(); });
}

void ReceiveQueue::Wake() {
    woken_.store(true, std::memory_order_release);
    Notify();
}

void ReceiveQueue::ClearWake() { woken_.store(false, std::memory_order_release); }

void ReceiveQueue::MarkSourceGone() {
    sourceGone_.store(true, std::memory_order_release);
    Notify();
}

void ReceiveQueue::ClearSourceGone() {
    sourceGone_.store(false, std::memory_order_release);
    goneReported_.store(false, std::memory_order_release);
}

void ReceiveQueue::Reset() {
    assemblyLength_ = 0;
    inside_ = false;
    overflow_ = false;
    write_.store(0, std::memory_order_release);
    read_.store(0, std::memory_order_release);
    lost_.store(0, std::memory_order_release);
    droppedFull_.store(0, std::memory_order_release);
    droppedLong_.store(0, std::memory_order_release);
}

} // namespace devicelink
