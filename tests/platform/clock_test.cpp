/*
 * Checks program time against real time. A scaled clock must sleep and wait in its own
 * milliseconds, which pass faster than real ones, and a wait must report whether its condition
 * held or its deadline came first. A manual clock, once installed with SetClock, serves the free
 * functions PauseMs and NowMs without any real waiting. The scale itself is read from an
 * environment variable.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform;

TEST(Clock, AScaledClockRunsFasterByItsFactor) {
    ScaledClock clock(100.0);
    uint64_t start = clock.NowMs();
    // 1000 program milliseconds take 10 real milliseconds at scale 100.
    auto realStart = std::chrono::steady_clock::now();
    clock.SleepUntilMs(start + 1000);
    auto real = std::chrono::steady_clock::now() - realStart;
    EXPECT_GE(clock.NowMs(), start + 1000);
    // The bound is loose for a busy machine, yet an unscaled clock would need 1000 ms and fail.
    EXPECT_LT(real, std::chrono::milliseconds(500));
}

TEST(Clock, AWaitThatTimesOutReturnsAtItsDeadline) {
    ScaledClock clock(50.0);
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    // At scale 50 these 3000 ms last 60 real ones.
    uint64_t deadline = clock.NowMs() + 3000;
    EXPECT_FALSE(clock.WaitUntil(lock, cv, deadline, [] { return false; }));
    EXPECT_GE(clock.NowMs(), deadline);
}

TEST(Clock, AWaitEndsAsSoonAsItsConditionHolds) {
    ScaledClock clock(1.0);
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard g(m);
        ready = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    uint64_t start = clock.NowMs();
    EXPECT_TRUE(clock.WaitUntil(lock, cv, start + 10000, [&] { return ready; }));
    EXPECT_LT(clock.NowMs() - start, 5000u);
    // Released before the join, since the thread needs this mutex to finish if the wait gave up
    // early.
    lock.unlock();
    t.join();
}

TEST(Clock, AManualClockJumpsToTheDeadlineOfAPause) {
    ManualClock clock(1000);
    SetClock(&clock);
    PauseMs(60);
    EXPECT_EQ(NowMs(), 1060u);
    // The installed clock is a local variable, so it must be taken out before it goes out of
    // scope.
    SetClock(nullptr);
}

TEST(Clock, TheTimeScaleComesFromTheEnvironmentAndFallsBackToOne) {
    struct Case {
        const char* value;
        double scale;
    } cases[] = {{"10", 10.0}, {"0.5", 0.5}, {"", 1.0}, {"0", 1.0}, {"-3", 1.0}, {"fast", 1.0}, {"5x", 1.0}};
    for (const auto& c : cases) {
        setenv("NOVOX_TIME_SCALE", c.value, 1);
        EXPECT_DOUBLE_EQ(EnvTimeScale(), c.scale) << "NOVOX_TIME_SCALE=" << c.value;
    }
    unsetenv("NOVOX_TIME_SCALE");
    EXPECT_DOUBLE_EQ(EnvTimeScale(), 1.0);
}
