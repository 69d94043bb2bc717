#include "sim_fixture.h"

#include "bulkfile/bulk_file.h"
#include "devicelink/port_binding.h"
#include "devicelink/protocol.h"
#include "devicelink/transfer.h"
#include "platform/clock.h"
#include "platform/messagebox.h"
#include "support/run_process.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

using bulkfile::kPatternCount;
using bulkfile::kSongCount;

namespace guitest {

namespace {
// Before anything reads the clock or loads the library: the simulator's
// memory in a file of this process, no faults, a fast clock unless the test
// environment chose one.
struct ProcessSetup {
    testsupport::TempDir dir;
    ProcessSetup() {
        ::setenv("NOVOX_SIM_STATE", dir.File("simulator.blk").c_str(), 1);
        ::setenv("NOVOX_SIM_FAULTS", "", 1);
        ::setenv("NOVOX_TIME_SCALE", "10", 0);
    }
};
ProcessSetup& Setup() {
    static ProcessSetup setup;
    return setup;
}
const ProcessSetup& early = Setup();

// Released before the process ends, as the program releases it at exit: a
// binding left to the end of the process would call into the library after
// the library's own objects are gone.
std::shared_ptr<devicelink::PortLibrary>& Binding() {
    static std::shared_ptr<devicelink::PortLibrary> binding;
    return binding;
}
class ReleaseLibraryAtEnd : public ::testing::Environment {
public:
    void TearDown() override { Binding().reset(); }
};
::testing::Environment* const releaseAtEnd = ::testing::AddGlobalTestEnvironment(new ReleaseLibraryAtEnd);

const char* const kSimulator = "NovoX Simulator";
} // namespace

std::vector<simulator::Block> SongOfBlocks(int number, int blocks, const std::string& name) {
    std::array<std::vector<uint8_t>, 20> tracks;
    tracks[1].assign(static_cast<size_t>(blocks - 6) * 128, 0x40);
    return simulator::BuildSongBlocks(number, tracks, name, 1200, 0x1C);
}

std::vector<simulator::Block> PatternOfBlocks(int number, int blocks, const std::string& name) {
    return simulator::BuildPatternBlocks(number, name, std::vector<uint8_t>(static_cast<size_t>(blocks - 1) * 128, 0x24));
}

void SimFixture::SetUpTestSuite() {
    (void)early;
    (void)releaseAtEnd;
    if (Binding() == nullptr) {
        Binding() = devicelink::LoadPortLibraryAt(testsupport::BuildDir() + "/libportlynx.so");
        ASSERT_NE(Binding(), nullptr);
    }
    ASSERT_GE(devicelink::FindInputDevice(kSimulator), 0);
    ASSERT_GE(devicelink::FindOutputDevice(kSimulator), 0);
}

void SimFixture::BindSimulator() {
    session.BindPortLibrary(Binding());
    session.inDeviceName = session.outDeviceName = kSimulator;
    session.inDeviceNumber = devicelink::FindInputDevice(kSimulator);
    session.outDeviceNumber = devicelink::FindOutputDevice(kSimulator);
}

void SimFixture::SetUp() {
    // The flows' own cases run without the safety copy (its receive would
    // come before every replacing step, with a message after it); the cases
    // about the copy turn it on.
    session.makeSafetyCopies = false;
    BindSimulator();
    LoadDevice(simulator::DefaultMemory());
}

void SimFixture::TearDown() {}

std::string SimFixture::WriteBulk(const std::string& name, const simulator::Memory& memory) {
    const std::string path = dir.File(name);
    std::string error;
    EXPECT_TRUE(simulator::SaveMemory(path, memory, &error)) << error;
    return path;
}

void SimFixture::LoadDevice(const simulator::Memory& memory) {
    const std::string path = WriteBulk("device-memory.blk", memory);
    platform::ScopedMessageRecorder messages;
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    ASSERT_EQ(Tell(session, nullptr, session.SendBulkFile(path)).Code(), 1);
    ASSERT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
    ASSERT_TRUE(messages.recorder.calls.empty()) << messages.recorder.calls.front().text;
}

void SimFixture::EmptyDevice() {
    platform::ScopedMessageRecorder messages;
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    for (int s = 0; s < kSongCount; ++s) ASSERT_TRUE(session.ClearSong(s));
    for (int p = 0; p < kPatternCount; ++p) ASSERT_TRUE(session.ClearPattern(p));
    ASSERT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
    ASSERT_TRUE(messages.recorder.calls.empty()) << messages.recorder.calls.front().text;
}

void SimFixture::RefreshLists() {
    platform::ScopedMessageRecorder messages;
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    ASSERT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 1);
    ASSERT_EQ(Tell(session, nullptr, session.RequestPatternList()).Code(), 1);
    ASSERT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
}

bool SimFixture::DeviceInBulkMode() {
    session.ResetReceiveQueue();
    session.OpenInputPort(session.inDeviceNumber);
    session.OpenOutputPort(session.outDeviceNumber);
    session.SendMessage(devicelink::kBulkModeQuery, sizeof devicelink::kBulkModeQuery);
    // The answer is the bulk-mode-on or -off message itself.
    const uint64_t deadline = platform::NowMs() + devicelink::kAnswerTimeoutMs;
    bool on = false;
    while (session.WaitForAnswer(deadline)) {
        uint8_t message[600];
        const int32_t n = session.ReadMessage(message, sizeof message);
        auto is = [&](const uint8_t* expected, size_t size) {
            return n >= static_cast<int32_t>(size) && std::equal(expected, expected + size, message);
        };
        if (is(devicelink::kBulkModeOn, sizeof devicelink::kBulkModeOn)) {
            on = true;
            break;
        }
        if (is(devicelink::kBulkModeOff, sizeof devicelink::kBulkModeOff))
            break;
    }
    session.CloseInputPort();
    session.CloseOutputPort();
    return on;
}

} // namespace guitest
