// The simulator as a backend of the device layer: its ports, single opens,
// the round trip from the output port into the simulator and back, and the
// output that never hands a buffer back.

#include "sim_test_support.h"

#include "platform/midi_backend.h"
#include "platform/midi_device.h"
#include "portlib/port_set.h"
#include "simulator/sim_backend.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using simtest::Bytes;

TEST(SimulatorBackend, OffersOneInputAndOneOutputNamedNovoXSimulator) {
    auto backend = MakeSimulatorBackend();
    EXPECT_EQ(backend->PortNames(platform::MidiDirection::In), std::vector<std::string>{"NovoX Simulator"});
    EXPECT_EQ(backend->PortNames(platform::MidiDirection::Out), std::vector<std::string>{"NovoX Simulator"});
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
    ASSERT_TRUE(sim::SharedSimulator().WaitIdle(60000));
    std::unique_lock<std::mutex> lock(m);
    EXPECT_EQ(got, sim::IdentityReply());
    lock.unlock();

    // With the input closed, answers go nowhere and nothing is called.
    in.reset();
    got.clear();
    out->Send(simtest::kIdentityRequest.data(), simtest::kIdentityRequest.size());
    ASSERT_TRUE(sim::SharedSimulator().WaitIdle(60000));
    EXPECT_TRUE(got.empty());
}

TEST(SimulatorBackend, WithHoldOutputTheDeviceGetsEveryMessageButNoOutputSlotComesBackUntilTheClose) {
    // The port library's output port over a MIDI system of just the
    // simulator, whose output keeps every buffer it is handed.
    simtest::FastClock clock;
    std::vector<std::unique_ptr<platform::MidiBackend>> backends;
    backends.push_back(MakeSimulatorBackend());
    platform::MidiSystem system(std::move(backends));
    platform::SetMidiSystem(&system);
    sim::Simulator& device = sim::SharedSimulator();
    device.SetFaults({.holdOutput = true});
    const uint64_t received = device.GetStats().messagesReceived;
    {
        MidiOutPort port;
        ASSERT_EQ(port.Open(0), 1);
        for (int i = 0; i < MidiOutPort::kSlotCount; ++i)
            ASSERT_EQ(port.Dump(simtest::kBulkModeQuery.data(), static_cast<int32_t>(simtest::kBulkModeQuery.size())), 1)
                << "message " << i + 1;
        EXPECT_EQ(port.BusySlots(), MidiOutPort::kSlotCount);
        // A seventeenth message finds no slot: refused, with no error code.
        EXPECT_EQ(port.Dump(simtest::kBulkModeQuery.data(), static_cast<int32_t>(simtest::kBulkModeQuery.size())), 0);
        EXPECT_EQ(port.GetLastResult(), platform::kMidiOk);
        // Closing gives up waiting for them, resets the device and so gets
        // every slot back.
        EXPECT_EQ(port.Close(), 1);
        EXPECT_EQ(port.BusySlots(), 0);
    }
    ASSERT_TRUE(device.WaitIdle(60000));
    EXPECT_EQ(device.GetStats().messagesReceived - received, static_cast<uint64_t>(MidiOutPort::kSlotCount))
        << "the device got each message that took a slot";

    device.SetFaults({});
    platform::SetMidiSystem(nullptr);
}
