#pragma once
// The NovoX simulator as the device of the flow tests: libportlynx.so is
// loaded once per process, as the program loads it, every test's session
// shares that binding, and its built-in simulator is reached as the device
// "NovoX Simulator". The simulator's
// memory lives in a temporary file of the process (NOVOX_SIM_STATE); each
// test puts the memory it needs into the device through the protocol itself
// (a whole bulk file sent), so tests do not depend on one another.

#include "devicelink/device_session.h"
#include "simulator/simulator.h"
#include "support/temp_dir.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace guitest {

// Song `number` named `name` taking exactly `blocks` blocks (7 or more):
// one track of (blocks - 6) x 128 bytes and the six header blocks.
std::vector<simulator::Block> SongOfBlocks(int number, int blocks, const std::string& name);
// Pattern `number` taking `blocks` blocks (2 or more): header and data.
std::vector<simulator::Block> PatternOfBlocks(int number, int blocks, const std::string& name);

class SimFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    // The device starts with the simulator's demo memory.
    void SetUp() override;
    void TearDown() override;

    // The session on the process's binding, with the simulator chosen as
    // both devices.
    void BindSimulator();
    // The device's memory becomes `memory` (a whole-file send).
    void LoadDevice(const simulator::Memory& memory);
    // Clears every song and pattern of the device (a bulk file without a
    // block is no backup that a send takes).
    void EmptyDevice();
    // `memory` as a bulk file in the test's folder; its path.
    std::string WriteBulk(const std::string& name, const simulator::Memory& memory);
    // session.deviceSongList / devicePatternList as the device has them now.
    void RefreshLists();
    // Asks the device whether it is in bulk mode (the bulk-mode query on
    // ports opened for the purpose).
    bool DeviceInBulkMode();

    // The test's conversation with the simulator, as the program's.
    devicelink::DeviceSession session;
    testsupport::TempDir dir;
    QWidget view;
};

} // namespace guitest
