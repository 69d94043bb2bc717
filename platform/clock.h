#pragma once
// The program's millisecond clock and the waits expressed through it.
//
// Everything that paces the sequencer protocol (pauses between messages,
// answer time-outs, the splash hold) reads this clock instead of the system
// clock, so that
//   - NOVOX_TIME_SCALE=k in the environment runs the whole program (and the
//     built-in simulator, which paces its output on the same clock) k times
//     faster, for tests and demos, and
//   - a test can install a ManualClock and check pause and time-out values
//     exactly, without waiting.
//
// Times are 64-bit milliseconds on a monotonic base, so a time-out computed
// as `now - start > limit` never misfires when a 32-bit counter would wrap.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds of program time since an arbitrary fixed start.
    virtual uint64_t NowMs() = 0;
    // Blocks the calling thread until NowMs() >= deadline.
    virtual void SleepUntilMs(uint64_t deadline) = 0;
    // Blocks on `cv` (with `lock` held on entry and exit) until `ready()`
    // is true or the program clock reaches `deadline`; returns ready().
    // This is how a wait for an answer sleeps instead of spinning.
    virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           uint64_t deadline, const std::function<bool()>& ready) = 0;
};

// Real monotonic time multiplied by a scale factor (1 = real time).
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double scale = 1.0);
    uint64_t NowMs() override;
    void SleepUntilMs(uint64_t deadline) override;
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadline,
                   const std::function<bool()>& ready) override;
    double Scale() const { return scale_; }
    // Real time that `programMs` of program time takes.
    std::chrono::nanoseconds ToReal(uint64_t programMs) const;

private:
    double scale_;
    std::chrono::steady_clock::time_point start_;
};

// A clock that only moves when told to, or when something waits on it: a
// sleep or a wait that times out jumps the time to its deadline at once.
// For single-threaded tests of pauses and time-outs.
class ManualClock final : public Clock {
public:
    explicit ManualClock(uint64_t start = 0) : now_(start) {}
    uint64_t NowMs() override { return now_; }
    void SleepUntilMs(uint64_t deadline) override;
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadline,
                   const std::function<bool()>& ready) override;
    void Advance(uint64_t ms) { now_ += ms; }
    void Set(uint64_t ms) { now_ = ms; }

private:
    uint64_t now_;
};

// The clock the program uses. By default a ScaledClock with the factor from
// NOVOX_TIME_SCALE (a positive number; anything else means 1).
Clock& GetClock();
// Installs another clock (tests); nullptr restores the default. The caller
// keeps ownership and must uninstall it before destroying it.
void SetClock(Clock* clock);
// The factor read from NOVOX_TIME_SCALE.
double EnvTimeScale();

inline uint64_t NowMs() { return GetClock().NowMs(); }
// timeGetTime's place: the low 32 bits of the program clock.
inline uint32_t TimeGetTime() { return static_cast<uint32_t>(GetClock().NowMs()); }
// A pause of `ms` program milliseconds.
inline void PauseMs(uint64_t ms) {
    Clock& c = GetClock();
    c.SleepUntilMs(c.NowMs() + ms);
}

} // namespace platform
