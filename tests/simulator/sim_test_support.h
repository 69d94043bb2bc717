#pragma once
// Helpers for the simulator's tests: an output recorder, a fast program
// clock, and a checksum written out independently of the code under test.

#include "platform/clock.h"
#include "simulator/simulator.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// The sum of bytes[first..last] plus the checksum byte must be a multiple
// of 128: that is what the device's receivers check.
inline bool ChecksumAddsUp(const Bytes& m, size_t first, size_t checksumAt) {
    unsigned sum = 0;
    for (size_t i = first; i <= checksumAt; ++i) sum += m[i];
    return sum % 128 == 0 && m[checksumAt] < 0x80;
}

// Everything the simulator sent: one entry per output call, with the
// program time of the call.
class Recorder {
public:
    simulator::Simulator::Output Output() {
        return [this](const uint8_t* bytes, size_t n) {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.emplace_back(bytes, bytes + n);
            times_.push_back(platform::NowMs());
            arrived_.notify_all();
        };
    }
    // Waits up to `realMs` real milliseconds until `count` calls were made.
    bool WaitForCalls(size_t count, int realMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(realMs), [&] { return calls_.size() >= count; });
    }
    std::vector<Bytes> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<uint64_t> Times() {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
        times_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Bytes> calls_;
    std::vector<uint64_t> times_;
};

// Program time runs 2000 times faster than real time while a test holds one,
// so a full dump at wire speed takes a few tens of real milliseconds.
class FastClock {
public:
    explicit FastClock(double scale = 2000.0) : clock_(scale) { platform::SetClock(&clock_); }
    ~FastClock() { platform::SetClock(nullptr); }

private:
    platform::ScaledClock clock_;
};

// Sends `bytes` and waits (up to a minute of program time) until the
// simulator has answered everything.
inline std::vector<Bytes> Exchange(simulator::Simulator& s, Recorder& r, const Bytes& bytes) {
    r.Clear();
    s.Receive(bytes);
    s.WaitIdle(600000);
    return r.Calls();
}

inline const Bytes kIdentityRequest = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
inline const Bytes kBulkModeOn = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7};
inline const Bytes kBulkModeOff = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7};
inline const Bytes kBulkModeQuery = {0xF0, 0x43, 0x30, 0x5F, 0x10, 0x00, 0x00, 0xF7};
inline const Bytes kSongListRequest = {0xF0, 0x43, 0x20, 0x5F, 0x15, 0x00, 0x00, 0xF7};
inline const Bytes kDumpAllRequest = {0xF0, 0x43, 0x20, 0x5F, 0x14, 0x00, 0x00, 0xF7};
inline const Bytes kSendAllPrelude = {0xF0, 0x43, 0x10, 0x5F, 0x18, 0x02, 0x00, 0x00, 0xF7};
inline Bytes PatternListRequest(uint8_t half) { return {0xF0, 0x43, 0x20, 0x5F, 0x15, 0x01, half, 0xF7}; }
inline Bytes SongDumpRequest(uint8_t n) { return {0xF0, 0x43, 0x20, 0x5F, 0x11, n, 0x00, 0xF7}; }
inline Bytes SongClear(uint8_t n) { return {0xF0, 0x43, 0x10, 0x5F, 0x18, 0x00, 0x00, n, 0xF7}; }
inline Bytes PatternClear(uint8_t n) { return {0xF0, 0x43, 0x10, 0x5F, 0x18, 0x01, 0x00, n, 0xF7}; }

inline Bytes ToBytes(const simulator::Block& b) { return Bytes(b.begin(), b.end()); }

} // namespace simtest
