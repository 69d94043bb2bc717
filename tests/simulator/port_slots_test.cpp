// The port library's output slots over the simulator with the hold-output
// fault: the device gets every message, but no buffer comes back.

#include "sim_test_support.h"

#include "platform/midi_backend.h"
#include "platform/midi_device.h"
#include "portlib/port_set.h"
#include "simulator/sim_backend.h"

#include <gtest/gtest.h>

using simulator::MakeSimulatorBackend;
using portlib::MidiOutPort;

TEST(SimulatorOutputSlots, WithHoldOutputTheDeviceGetsEveryMessageButNoOutputSlotComesBackUntilTheClose) {
    // The port library's output port over a MIDI system of just the
    // simulator, whose output keeps every buffer it is handed.
    simtest::FastClock clock;
    std::vector<std::unique_ptr<platform::MidiBackend>> backends;
    backends.push_back(MakeSimulatorBackend());
    platform::MidiSystem system(std::move(backends));
    platform::SetMidiSystem(&system);
    simulator::Simulator& device = simulator::SharedSimulator();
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
