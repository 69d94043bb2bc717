// MIDI input as the port library delivers it: byte streams cut into
// callbacks at any point, with the user-interface side reading (with any
// capacity) in between. Input: control bytes, each followed by its chunk:
//   bits 0-5  the chunk length, bytes a session receives in one call
//   bit 6     then one ReadMessage, with the capacity the next byte gives
//   bit 7     then read until the queue is empty
// At the end the queue is drained.
//
// What the reader gets is compared with the queue's contract: timing clock
// and active sensing never appear, a message completes at the F7 that ends
// it, bytes before its F0 are its front, an over-long message is dropped
// whole (up to its F7 or the next F0), a full ring drops the newest message, and a read cuts to its
// capacity and removes the whole message.

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "devicelink/device_session.h"
#include "devicelink/receive_queue.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

using devicelink::ReceiveQueue;

namespace {

class QueueContract {
public:
    void Receive(const uint8_t* bytes, size_t length) {
        for (size_t i = 0; i < length; ++i) Byte(bytes[i]);
    }
    bool Pop(std::vector<uint8_t>& out) {
        if (ring_.empty()) return false;
        out = std::move(ring_.front());
        ring_.pop_front();
        return true;
    }
    uint32_t droppedFull = 0;
    uint32_t droppedLong = 0;

private:
    void Byte(uint8_t b) {
        if (b == 0xF8 || b == 0xFE) return;
        if (overflow_) {
            // The rest of an over-long message goes up to its F7, or up to
            // the F0 of the next message, which then begins.
            if (b != 0xF7 && b != 0xF0) return;
            overflow_ = false;
            inside_ = false;
            assembly_.clear();
            if (b == 0xF7) return;
        }
        if (assembly_.size() == ReceiveQueue::kSlotBytes) {
            ++droppedLong;
            assembly_.clear();
            if (b == 0xF7)
                inside_ = false;
            else
                overflow_ = true;
            return;
        }
        assembly_.push_back(b);
        if (b == 0xF0) {
            inside_ = true;
        } else if (b == 0xF7) {
            if (!inside_) {
                inside_ = true;
                return;
            }
            if (ring_.size() == ReceiveQueue::kSlots - 1)
                ++droppedFull;
            else
                ring_.push_back(assembly_);
            assembly_.clear();
            inside_ = false;
        }
    }

    std::vector<uint8_t> assembly_;
    bool inside_ = false;
    bool overflow_ = false;
    std::deque<std::vector<uint8_t>> ring_;
};

void ReadOne(devicelink::DeviceSession& session, QueueContract& contract, size_t capacity) {
    std::vector<uint8_t> buffer(capacity + 1, 0xAA);
    const int32_t n = session.ReadMessage(buffer.data(), static_cast<uint32_t>(capacity));
    std::vector<uint8_t> want;
    if (!contract.Pop(want)) {
        FUZZ_CHECK(n == 0);
        return;
    }
    const size_t expected = std::min(want.size(), capacity);
    FUZZ_CHECK(n == static_cast<int32_t>(expected));
    FUZZ_CHECK(std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(expected), buffer.begin()));
    FUZZ_CHECK(buffer[expected] == 0xAA); // nothing written past what was read
}

} // namespace

int FuzzReceiveQueue(const uint8_t* data, size_t size) {
    devicelink::DeviceSession session;
    QueueContract contract;
    fuzzsupport::InputReader in(data, size);
    while (!in.AtEnd()) {
        const uint8_t control = in.Byte();
        size_t taken = 0;
        const uint8_t* chunk = in.Take(control & 0x3F, taken);
        session.Receive(chunk, static_cast<int32_t>(taken));
        contract.Receive(chunk, taken);
        if (control & 0x40) {
            const uint8_t c = in.Byte();
            ReadOne(session, contract, c == 0 ? ReceiveQueue::kSlotBytes : static_cast<size_t>(c) * 3);
        }
        if (control & 0x80) {
            while (!session.GetReceiveQueue().Empty()) ReadOne(session, contract, ReceiveQueue::kSlotBytes);
            ReadOne(session, contract, ReceiveQueue::kSlotBytes); // the contract is empty too
        }
    }
    for (size_t i = 0; i < ReceiveQueue::kSlots + 1; ++i) ReadOne(session, contract, ReceiveQueue::kSlotBytes);
    FUZZ_CHECK(session.GetReceiveQueue().DroppedFull() == contract.droppedFull);
    FUZZ_CHECK(session.GetReceiveQueue().DroppedLong() == contract.droppedLong);
    FUZZ_CHECK(session.GetReceiveQueue().LostCount() == contract.droppedFull + contract.droppedLong);
    return 0;
}
