// The simulator as a backend of the device layer: its ports, single opens,
// and the round trip from the output port into the simulator and back.

#include "sim_test_support.h"

#include "platform/midi_backend.h"
#include "simulator/sim_backend.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using simtest::Bytes;
using simulator::MakeSimulatorBackend;

TEST(SimulatorBackend, OffersOneInputAndOneOutputNamedNovoXSimulator) {
    auto backend = MakeSimulatorBackend();
    EXPECT_EQ(backend->PortNames(platform::MidiDirection::In), std::vector<std::string>{"NovoX Simulator"});
    EXPECT_EQ(backend->PortNames(platform::MidiDirection::Out), std::vector<std::string>{"NovoX Simulator"});
}

// Programs that share one state file share one simulated memory: they lock
// the device under its name together with that file, and only that device.
TEST(SimulatorBackend, LocksItsPortUnderItsNameTogetherWithItsStateFileAndNoOtherPort) {
    auto backend = MakeSimulatorBackend();
    EXPECT_EQ(backend->LockName("NovoX Simulator"), simulator::StateLockName(simulator::DefaultStatePath()));
    EXPECT_NE(backend->LockName("NovoX Simulator"), "NovoX Simulator");
    EXPECT_EQ(backend->LockName("UM-ONE"), "");
}

TEST(SimulatorBackend, EachPortOpensOnceAtATime) {
    auto backend = MakeSimulatorBackend();
    platform::MidiResult result = 99;
    auto in = backend->OpenInput(0, [](const uint8_t*, size_t) {}, result);
    ASSERT_TRUE(in);
    EXPECT_EQ(result, platform::kMidiOk);
    EXPECT_FALSE(backend->OpenInput(0, [](const uint8_t*, size_t) {}, result));
    EXPECT_EQ(result, platform::kMidiAllocated);
    EXPECT_FALSE(backend->OpenInput(1, [](const uint8_t*, size_t) {}, result));
    EXPECT_EQ(result, platform::kMidiBadDeviceId);

    auto out = backend->OpenOutput(0, result);
    ASSERT_TRUE(out);
    EXPECT_FALSE(backend->OpenOutput(0, result));
    EXPECT_EQ(result, platform::kMidiAllocated);

    in.reset();
    out.reset();
    EXPECT_TRUE(backend->OpenInput(0, [](const uint8_t*, size_t) {}, result)) << "free again once closed";
    EXPECT_TRUE(backend->OpenOutput(0, result));
}

TEST(SimulatorBackend, WhatGoesOutComesBackAnsweredOnTheInput) {
    simtest::FastClock clock;
    auto backend = MakeSimulatorBackend();
    std::mutex m;
    std::condition_variable cv;
    Bytes got;
    platform::MidiResult result = 0;
    auto in = backend->OpenInput(0, [&](const uint8_t* b, size_t n) {
        std::lock_guard<std::mutex> lock(m);
        got.insert(got.end(), b, b + n);
        cv.notify_all();
    }, result);
    auto out = backend->OpenOutput(0, result);
    ASSERT_TRUE(in && out);
    ASSERT_EQ(out->Send(simtest::kIdentityRequest.data(), simtest::kIdentityRequest.size()), platform::kMidiOk);
    ASSERT_TRUE(simulator::SharedSimulator().WaitIdle(60000));
    std::unique_lock<std::mutex> lock(m);
    EXPECT_EQ(got, simulator::IdentityReply());
    lock.unlock();

    // With the input closed, answers go nowhere and nothing is called.
    in.reset();
    got.clear();
    out->Send(simtest::kIdentityRequest.data(), simtest::kIdentityRequest.size());
    ASSERT_TRUE(simulator::SharedSimulator().WaitIdle(60000));
    EXPECT_TRUE(got.empty());
}
