// Binding the port library and the thin port wrappers over it.

#include "devicelink/port_binding.h"
#include "link_fixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

using devicelink::SendOutcome;

namespace {

using linktest::Bytes;
using linktest::FakeLibrary;
using linktest::TestLibrary;

std::vector<Bytes> sent;
void Record(const uint8_t* bytes, int32_t length) { sent.emplace_back(bytes, bytes + length); }

// The test and the session load the library from the same path and so share one module: a control
// called through `fake` changes what the session's next call meets. There is no clock or scripted
// device here, and sent messages are only recorded.
class PortBindingTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.Open(TestLibrary("fake_portlynx"))) << dlerror();
        // This also clears the responder, so it has to come before setResponder.
        fake.reset();
        fake.setResponder(&Record);
        sent.clear();
        ASSERT_EQ(session.LoadPortLibraryFrom(TestLibrary("fake_portlynx")), 1);
    }
    void TearDown() override {
        session.UnloadPortLibrary();
        fake.Close();
    }
    FakeLibrary fake;
    devicelink::DeviceSession session;
};

// The kinds, 1 for input and 0 for output, are the numbers that the library's own calls take to
// tell the two ports apart.
TEST_F(PortBindingTest, ASecondLoadIsRefusedAndKeepsTheBinding) {
    devicelink::PortLibrary* first = session.GetPortLibrary();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->input.kind, 1);
    EXPECT_EQ(first->output.kind, 0);
    EXPECT_EQ(session.LoadPortLibraryFrom(TestLibrary("fake_portlynx")), 0);
    EXPECT_EQ(session.LoadPortLibrary(), 0);
    EXPECT_EQ(session.GetPortLibrary(), first);
}

TEST_F(PortBindingTest, OpeningTheInputPortRegistersTheReceiveCallback) {
    EXPECT_EQ(session.OpenInputPort(1), 0);
    EXPECT_EQ(session.IsInputPortOn(1), 1);
    EXPECT_EQ(session.IsInputPortOn(0), 0);
    EXPECT_EQ(fake.callback(), &ReceiveToQueue);
    EXPECT_EQ(session.CloseInputPort(), 0);
    EXPECT_EQ(fake.isOpen(1), 0);
}

// Two devices means numbers 0 and 1, so 3 and 4 cannot be opened. The library stores a number
// before it tests it, and that number is what the IsOn calls compare: a result of 1 does not mean
// that the port is open. A later open with a good number still succeeds.
TEST_F(PortBindingTest, AFailedOpenReportsFiveAndTheLibraryKeepsTheRequestedNumber) {
    fake.setDeviceCount(2);
    EXPECT_EQ(session.OpenInputPort(3), 5);
    EXPECT_EQ(session.IsInputPortOn(3), 1);
    EXPECT_EQ(session.OpenOutputPort(4), 5);
    EXPECT_EQ(session.IsOutputPortOn(4), 1);
    EXPECT_EQ(session.OpenOutputPort(1), 0);
    EXPECT_EQ(session.IsOutputPortOn(1), 1);
}

// A message for a device other than the open one is dropped, yet the result is 0 as for a sent
// one. SendToDeviceChecked is the call that tells the two apart.
TEST_F(PortBindingTest, SendToDeviceSendsOnlyOnTheConfiguredOutputDevice) {
    ASSERT_EQ(session.OpenOutputPort(1), 0);
    const Bytes m = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    EXPECT_EQ(session.SendToDevice(m.data(), static_cast<uint32_t>(m.size()), 0), 0);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(session.SendToDevice(m.data(), static_cast<uint32_t>(m.size()), 1), 0);
    EXPECT_EQ(sent, std::vector<Bytes>{m});
}

// The library returns 0 for both kinds of refusal, and only its last result differs: 0 when no
// slot is free, 1 when the dump failed. refuseDumps(1) is used up by one send, while failDumps
// stays on and so meets the last send too.
TEST_F(PortBindingTest, ACheckedSendTellsABusyOutputFromAFailedOne) {
    ASSERT_EQ(session.OpenOutputPort(0), 0);
    const Bytes m = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7};
    const auto len = static_cast<uint32_t>(m.size());
    EXPECT_EQ(session.SendToDeviceChecked(m.data(), len, 0), SendOutcome::Sent);
    EXPECT_EQ(session.SendToDeviceChecked(m.data(), len, 1), SendOutcome::NotOnDevice);
    fake.refuseDumps(1);
    EXPECT_EQ(session.SendToDeviceChecked(m.data(), len, 0), SendOutcome::NoFreeSlot);
    fake.failDumps(1);
    EXPECT_EQ(session.SendToDeviceChecked(m.data(), len, 0), SendOutcome::Failed);
    EXPECT_NE(session.SendToDevice(m.data(), len, 0), 0);
}

// The message arrives in two pieces, 4 and 5 bytes, and has to be read as one of 9. The second
// read gives 0 because the first took the message out of the queue.
TEST_F(PortBindingTest, BytesFromTheLibrarysCallbackReachReadMessage) {
    ASSERT_EQ(session.OpenInputPort(0), 0);
    const Bytes reply = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7};
    fake.callback()(reply.data(), 4);
    fake.callback()(reply.data() + 4, static_cast<int32_t>(reply.size() - 4));
    uint8_t buffer[16];
    ASSERT_EQ(session.ReadMessage(buffer, sizeof buffer), 9);
    EXPECT_EQ(Bytes(buffer, buffer + 9), reply);
    EXPECT_EQ(session.ReadMessage(buffer, sizeof buffer), 0);
}

// The opens and closes return 0 here, the same value as on success, so a caller cannot learn from
// them that no library is bound.
TEST(PortBinding, WithoutALibraryEveryWrapperDoesNothing) {
    devicelink::DeviceSession session;
    ASSERT_EQ(session.GetPortLibrary(), nullptr);
    const Bytes m = {0xF0, 0xF7};
    EXPECT_EQ(session.OpenInputPort(0), 0);
    EXPECT_EQ(session.OpenOutputPort(0), 0);
    EXPECT_EQ(session.IsInputPortOn(0), 0);
    EXPECT_EQ(session.IsOutputPortOn(0), 0);
    EXPECT_EQ(session.CloseInputPort(), 0);
    EXPECT_EQ(session.CloseOutputPort(), 0);
    EXPECT_EQ(session.SendToDevice(m.data(), 2, 0), 0);
    EXPECT_EQ(session.SendToDeviceChecked(m.data(), 2, 0), SendOutcome::NotOnDevice);
}

// With RTLD_NOLOAD, dlopen only finds a module that is already loaded, so null shows that the
// failed binding gave its handle back.
TEST(PortBinding, ALibraryMissingAnExportIsReleasedWithoutAnyCallIntoIt) {
    devicelink::DeviceSession session;
    const std::string path = TestLibrary("broken_portlynx");
    EXPECT_EQ(session.LoadPortLibraryFrom(path), 0);
    EXPECT_EQ(session.GetPortLibrary(), nullptr);
    // Nothing keeps the module loaded any more.
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

    // With the module held open by the test, its call counter survives the
    // failed binding: not one of its exports was called.
    FakeLibrary broken;
    ASSERT_TRUE(broken.Open(path));
    // Neither the reset nor the reading of the counter is counted itself, so 0 at the end stands
    // for the exports alone.
    broken.reset();
    EXPECT_EQ(session.LoadPortLibraryFrom(path), 0);
    EXPECT_EQ(broken.callCount(), 0);
    broken.Close();
}

TEST(PortBinding, OnlyAnAbsolutePathIsLoaded) {
    devicelink::DeviceSession session;
    EXPECT_EQ(session.LoadPortLibraryFrom("libfake_portlynx.so"), 0);
    EXPECT_EQ(session.LoadPortLibraryFrom("./libfake_portlynx.so"), 0);
    EXPECT_EQ(session.GetPortLibrary(), nullptr);
}

} // namespace
