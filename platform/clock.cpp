/*
 * Turns deadlines in program time into real waits or, for the manual clock, into jumps of a
 * counter. The scaled clock counts from its construction, and both its waits convert through
 * ToReal. GetClock returns the installed clock or else a default built from the environment.
 */
#include "platform/clock.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace platform {

// Zero, negative and NaN all fail the test and become 1, so ToReal never divides by zero.
ScaledClock::ScaledClock(double scale) : scale_(scale > 0 ? scale : 1.0), start_(std::chrono::steady_clock::now()) {}

uint64_t ScaledClock::NowMs() {
    auto real = std::chrono::steady_clock::now() - start_;
    double ms = std::chrono::duration<double, std::milli>(real).count() * scale_;
    return static_cast<uint64_t>(ms);
}

std::chrono::nanoseconds ScaledClock::ToReal(uint64_t programMs) const {
    // At scale 10, 3000 program milliseconds give 300000000 ns, 0.3 s of real time.
    return std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(programMs) * 1e6 / scale_));
}

void ScaledClock::SleepUntilMs(uint64_t deadline) {
    // sleep_until on the steady clock: the real moment at which program time
    // reaches the deadline (one extra microsecond so NowMs() has reached it).
    auto target = start_ + ToReal(deadline) + std::chrono::microseconds(1);
    // Rounding can still leave NowMs() just short of the deadline; the short sleeps that follow
    // close that gap.
    std::this_thread::sleep_until(target);
    while (NowMs() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

bool ScaledClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, uint64_t deadline,
                            const std::function<bool()>& ready) {
    auto target = start_ + ToReal(deadline) + std::chrono::microseconds(1);
    return cv.wait_until(lock, target, ready);
}

void ManualClock::SleepUntilMs(uint64_t deadline) {
    if (deadline > now_) now_ = deadline;
}

bool ManualClock::WaitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, uint64_t deadline,
                            const std::function<bool()>& ready) {
    // Tested before the jump, so a condition already true costs no program time. The lock and the
    // condition variable are left alone.
    if (ready()) return true;
    if (deadline > now_) now_ = deadline;
    return ready();
}

double EnvTimeScale() {
    const char* s = std::getenv("NOVOX_TIME_SCALE");
    if (!s || !*s) return 1.0;
    char* end = nullptr;
    double v = std::strtod(s, &end);
    // Rejects text without a number, trailing characters as in "2x", NaN through the negated test,
    // and infinity through the upper limit.
    if (end == s || *end != '\0' || !(v > 0) || v > 1e6) return 1.0;
    return v;
}

namespace {
std::atomic<Clock*> installed{nullptr};
Clock& DefaultClock() {
    static ScaledClock clock(EnvTimeScale());
    return clock;
}
} // namespace

Clock& GetClock() {
    // Pairs with the release store in SetClock: a thread that sees the pointer also sees the clock
    // fully built.
    Clock* c = installed.load(std::memory_order_acquire);
    return c ? *c : DefaultClock();
}

void SetClock(Clock* clock) { installed.store(clock, std::memory_order_release); }

} // namespace platform
