#pragma once
// The receive queue: complete system-exclusive messages from the port
// library's input thread to the user-interface thread.
//
// A single-producer, single-consumer ring of 32 slots of 600 bytes without
// locks. The producer (Receive, on the input thread) assembles one message
// from the buffers the library hands over - joining a message split over
// several buffers and dropping timing-clock (F8) and active-sensing (FE)
// bytes - and commits it: slot bytes and length first, then the write index
// with release order. The consumer (Read) loads the write index with acquire
// order, copies the slot, then publishes the read index with release order.
//
// Limits, each counted so that the reader can report the loss:
//   - the ring holds 31 unread messages (it is empty when both indices are
//     equal); a 32nd complete message is dropped, never an unread slot
//     overwritten;
//   - a message longer than 600 bytes is discarded up to its F7 (or the F0
//     of the next message), never committed cut short.
// Bytes outside a message (before its F0) stay in the assembly buffer and
// become the front of the next message, as the device's MIDI input delivers
// them.
//
// Waiting: the producer signals a condition variable after each commit, so
// WaitForMessage sleeps on platform::Clock::WaitUntil (of the session's
// clock) until a message is
// there, Wake() is called, or the deadline passes - no polling.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform {
class Clock;
}

namespace devicelink {

class ReceiveQueue {
public:
    static constexpr size_t kSlots = 32;
    static constexpr size_t kSlotBytes = 600;

    // Producer side (the library's input thread).
    void Receive(const uint8_t* bytes, size_t length);

    // Consumer side: the oldest message copied into `buffer`, cut to
    // `capacity` bytes and removed whole; 0 when the queue is empty.
    size_t Read(uint8_t* buffer, size_t capacity);
    bool Empty() const;
    // Sleeps on the program clock until a message can be read, the queue is
    // woken, or program time reaches `deadlineMs`; true when a message is
    // there.
    bool WaitForMessage(uint64_t deadlineMs, bool wakeable = true);
    // Sleeps on the program clock until `deadlineMs`; false at once or early
    // when the queue is woken. Arriving messages do not end it. A wait that
    // is not `wakeable` ignores Wake() (the closing steps of an exchange).
    bool SleepUntil(uint64_t deadlineMs, bool wakeable = true);
    // Wakes every running and future wait until ClearWake() (any thread): how
    // a cancel reaches a waiting transfer without a lost wake-up.
    void Wake();
    void ClearWake();
    bool Woken() const { return woken_.load(std::memory_order_acquire); }

    // The input's device is gone (the port library's callback without
    // bytes, any thread): every running and future wait ends at once, until
    // ClearSourceGone() when a port is opened again. TakeGoneReport() is
    // true for the first caller after a loss only, so that the loss is told
    // once however many steps of the command notice it.
    void MarkSourceGone();
    bool SourceGone() const { return sourceGone_.load(std::memory_order_acquire); }
    void ClearSourceGone();
    bool TakeGoneReport() { return !goneReported_.exchange(true, std::memory_order_acq_rel); }

    // Messages lost since the last Reset: a full ring or an over-long message.
    uint32_t LostCount() const { return lost_.load(std::memory_order_acquire); }
    uint32_t DroppedFull() const { return droppedFull_.load(std::memory_order_acquire); }
    uint32_t DroppedLong() const { return droppedLong_.load(std::memory_order_acquire); }

    // The clock the waits sleep on; nullptr (the default): the program's
    // clock. Only while nobody waits.
    void SetClock(platform::Clock* clock) { clock_ = clock; }

    // Empties the queue and the assembly and clears the loss counts. Only
    // while no input port delivers (at load, between exchanges).
    void Reset();

private:
    void Commit();
    void Notify();

    // Producer-only state.
    std::array<uint8_t, kSlotBytes> assembly_{};
    size_t assemblyLength_ = 0;
    bool inside_ = false;
    bool overflow_ = false; // the current message outgrew the assembly buffer

    std::array<std::array<uint8_t, kSlotBytes>, kSlots> slots_{};
    std::array<uint16_t, kSlots> lengths_{};
    std::atomic<uint16_t> write_{0};
    std::atomic<uint16_t> read_{0};

    std::atomic<uint32_t> lost_{0};
    std::atomic<uint32_t> droppedFull_{0};
    std::atomic<uint32_t> droppedLong_{0};

    std::mutex waitMutex_;
    std::condition_variable waitCv_;
    std::atomic<bool> woken_{false};
    platform::Clock* clock_ = nullptr;
    std::atomic<bool> sourceGone_{false};
    std::atomic<bool> goneReported_{false};
};

} // namespace devicelink
