// The short exchanges - connection check, bulk mode, lists, clears - against
// a scripted sequencer on a manual clock, so that every pause and time-out
// is checked to the millisecond.

#include "bulkfile/bulk_file.h"
#include "devicelink/protocol.h"
#include "devicelink/safety_copy.h"
#include "devicelink/transfer.h"
#include "link_fixture.h"
#include "song/song_image.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

using bulkfile::ListEntry;
using bulkfile::PatternEntry;
using bulkfile::SongEntry;
using bulkfile::kMsgCantOpenFile;
using bulkfile::kSongCount;
using song::SongImage;
using devicelink::kMsgListError;
using devicelink::kMsgNoDevice;
using devicelink::kMsgNoIdentity;

namespace {

using linktest::Bytes;
using linktest::PatternListReply;
using linktest::ScriptedDeviceTest;
using linktest::SongListReply;

// Lacks the closing F7 because it is used as a prefix to find the request among the sent messages.
// kOn, kOff and kQuery are whole messages.
const Bytes kIdentity = {0xF0, 0x7E, 0x7F, 0x06, 0x01};
const Bytes kOn = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7};
const Bytes kOff = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7};
const Bytes kQuery = {0xF0, 0x43, 0x30, 0x5F, 0x10, 0x00, 0x00, 0xF7};
// A complete message whose second byte, 0x41, is neither the 0x43 of the sequencer's own messages
// nor the 0x7E of an identity reply, so no exchange may take it for an answer.
const Bytes kForeign = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

using Protocol = ScriptedDeviceTest;

// The clock starts at 1000 and moves only through waits and pauses, so a pause added, dropped or
// changed anywhere in the handshake shifts the times below.
TEST_F(Protocol, EnterBulkModeChecksTheIdentitySwitchesAndConfirmsWithTheStatedPauses) {
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    EXPECT_TRUE(Messages().empty());
    // 16 ms, identity request; the reply 5 ms later; bulk mode on at once;
    // 100 ms; the acknowledgement dropped; 16 ms; the query.
    EXPECT_EQ(device.TimeOf(kIdentity), 1016u);
    EXPECT_EQ(device.TimeOf(kOn), 1021u);
    EXPECT_EQ(device.TimeOf(kQuery), 1137u);
    // The query sent at 1137 is answered 5 ms later, and the handshake ends on that answer without
    // another pause.
    EXPECT_EQ(clock.NowMs(), 1142u);
    EXPECT_TRUE(fake.isOpen(1));
    EXPECT_TRUE(fake.isOpen(0));
    // The two pairs are nested: the status window goes away before the cursor is put back.
    EXPECT_EQ(ui.calls, (std::vector<std::string>{"wait cursor", "show connect", "hide connect", "arrow cursor"}));
}

// Only the three bytes before the closing F7 differ from the default reply, 02 03 04 in place of
// 00 00 00, so the comparison must pass over them.
TEST_F(Protocol, AnyVersionOfTheIdentityReplyMatches) {
    device.identityReply = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x04, 0x34, 0x01, 0x02, 0x03, 0x04, 0xF7};
    EXPECT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
}

struct EnterFailure {
    const char* name;
    std::function<void(linktest::ScriptedSequencer&)> setUp;
    int32_t in, out;
    const char* message;
    uint64_t endsAt; // program time when EnterBulkMode returns; 0 = not checked
};

// GoogleTest finds this by the argument's type and prints the case's name; otherwise a failure
// would show the struct as raw bytes.
void PrintTo(const EnterFailure& c, std::ostream* os) { *os << c.name; }

class EnterBulkModeFailure : public ScriptedDeviceTest, public testing::WithParamInterface<EnterFailure> {};

// Whatever step fails, exactly one message is shown, the cursor is put back last and both ports
// end up closed. That includes an input port already open when the output port turns out to be
// unusable.
TEST_P(EnterBulkModeFailure, ShowsItsMessageAndClosesBothPorts) {
    const auto& c = GetParam();
    if (c.setUp) c.setUp(device);
    session.inDeviceNumber = c.in;
    session.outDeviceNumber = c.out;
    EXPECT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    if (c.endsAt) {
        EXPECT_EQ(clock.NowMs(), c.endsAt);
    }
    EXPECT_FALSE(fake.isOpen(1));
    EXPECT_FALSE(fake.isOpen(0));
    EXPECT_EQ(ui.calls.back(), "arrow cursor");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnterBulkModeFailure,
    testing::Values(
        EnterFailure{"no_input_device_configured", nullptr, -1, 1, kMsgNoDevice, 1000},
        EnterFailure{"input_device_cannot_be_opened", nullptr, 7, 1, devicelink::kMsgDeviceInUse, 1000},
        EnterFailure{"no_output_device_configured", nullptr, 0, -1, kMsgNoDevice, 1000},
        EnterFailure{"output_device_cannot_be_opened", nullptr, 0, 9, devicelink::kMsgDeviceInUse, 1000},
        // 16 ms, the request, then 3 s without a message.
        EnterFailure{"no_identity_reply", [](auto& d) { d.answerIdentity = false; }, 0, 1, kMsgNoIdentity, 1016 + 3001},
        // A message of another kind restarts the 3-second wait.
        EnterFailure{"another_message_restarts_the_identity_wait",
                     [](auto& d) {
                         // The request goes out at 1016 and this arrives at 2016. The wait then
                         // starts afresh and ends at 5017, not at 4017.
                         d.identityReply = kForeign;
                         d.replyDelay = 1000;
                     },
                     0, 1, kMsgNoIdentity, 2016 + 3001},
        EnterFailure{"an_identity_reply_of_another_device_family_does_not_match",
                     [](auto& d) {
                         // Only the third byte differs from the default reply, 0x10 for 0x7F. The
                         // message arrives at 1021 and is passed over like a foreign one, so the 3
                         // seconds count from there.
                         d.identityReply = {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x43, 0x00, 0x41,
                                            0x04, 0x34, 0x01, 0x00, 0x00, 0x00, 0xF7};
                     },
                     0, 1, kMsgNoIdentity, 1021 + 3001},
        // Identity at 1016, reply 1021, bulk mode on unanswered: 100 ms, 3 s
        // of waiting for the acknowledgement, 16 ms, the query at 4138 and
        // 3 s without bulk mode confirmed.
        EnterFailure{"bulk_mode_never_confirmed",
                     [](auto& d) {
                         // Both are off so that neither the switch nor the query gets an answer.
                         // The query's time is 1021 + 100 + 3001 + 16 = 4138, which puts the end
                         // at 7139.
                         d.acceptBulkMode = false;
                         d.answerQueries = false;
                     },
                     0, 1, devicelink::kMsgNoBulkMode, 4138 + 3001},
        EnterFailure{"the_device_answers_bulk_mode_off", [](auto& d) { d.acceptBulkMode = false; }, 0, 1,
                     devicelink::kMsgNoBulkMode, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Each foreign message comes before the 3 seconds are up, so that time-out alone would let the
// loop run until the script is empty, nearly 200 s later. The limit on the whole handshake has to
// end it, and the script must stay longer than that limit for the test to show this.
TEST_F(Protocol, AnIdentityLoopFedOtherMessagesForeverStillEnds) {
    device.answerIdentity = false;
    // A foreign message every 2 s keeps restarting the 3-second time-out.
    for (uint64_t t = 1100; t < 200000; t += 2000) clock.At(t, kForeign);
    EXPECT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgNoIdentity});
    EXPECT_LE(clock.NowMs(), 1016 + devicelink::kHandshakeTotalLimitMs + 1);
    EXPECT_GE(clock.NowMs(), 1016 + devicelink::kHandshakeTotalLimitMs);
}

// With the value 1 the front end reports a cancel from its second wait call on. The result is 0 as
// for a failure, but no message is shown, and the end comes before the 3-second time-out could
// have caused it.
TEST_F(Protocol, ACancelDuringTheConnectionCheckEndsItQuietly) {
    device.answerIdentity = false;
    ui.cancelAfterWaits = 1;
    EXPECT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_LT(clock.NowMs(), 1016u + 3000u);
    EXPECT_FALSE(fake.isOpen(0));
}

// The end time is the same as in the no_identity_reply case, which runs without a repaint
// interval: cutting the wait into slices of 100 ms must not make it longer.
TEST_F(Protocol, AFrontEndThatRepaintsIsCalledThroughoutALongWait) {
    ui.repaintIntervalMs = 100;
    device.answerIdentity = false;
    EXPECT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 0);
    // The 16 ms pause, then a hook call at the start of the 3-second wait and
    // after every 100 ms of it.
    EXPECT_GE(ui.waits, 31);
    EXPECT_EQ(clock.NowMs(), 1016u + 3001u);
}

TEST_F(Protocol, LeaveBulkModeSwitchesOffConfirmsAndClosesThePorts) {
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    const uint64_t t0 = clock.NowMs();
    // Entering has already sent a query, and TimeOf gives the first match, so the old messages
    // have to go before the times are checked.
    device.sent.clear();
    EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
    EXPECT_EQ(device.TimeOf(kOff), t0 + 16);
    EXPECT_EQ(device.TimeOf(kQuery), t0 + 16 + 100 + 16);
    EXPECT_FALSE(device.inBulkMode);
    EXPECT_FALSE(fake.isOpen(0));
    EXPECT_FALSE(fake.isOpen(1));
    EXPECT_TRUE(Messages().empty());
}

// The 132 ms are the pauses up to the query, 16 + 100 + 16, and then the wait for its answer runs
// out. The ports are closed all the same, so a silent device does not keep them occupied.
TEST_F(Protocol, LeaveBulkModeWithoutAnAnswerReportsTheBulkModeErrorAndStillClosesThePorts) {
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    device.answerQueries = false;
    const uint64_t t0 = clock.NowMs();
    EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{devicelink::kMsgBulkModeError});
    EXPECT_EQ(clock.NowMs(), t0 + 132 + 3001);
    EXPECT_FALSE(fake.isOpen(0));
}

// A cancel ends the transfer, but the device still has to be taken out of bulk mode, so the
// request must not reach this exchange. The result 1 shows that the confirmation was waited for as
// well.
TEST_F(Protocol, LeaveBulkModeIsNotCutShortByACancel) {
    devicelink::CancelToken command(session); // the command's own, as novox holds one
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    session.RequestTransferCancel();
    EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
    EXPECT_FALSE(device.inBulkMode);
}

// The last message sent is the switch itself and only its 16 ms pause has passed: there is no 100
// ms pause, no query and no result to look at.
TEST_F(Protocol, LeaveBulkModeAtExitSendsBulkModeOffWithoutWaiting) {
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    const uint64_t t0 = clock.NowMs();
    session.LeaveBulkModeAtExit();
    EXPECT_EQ(device.sent.back().second, kOff);
    EXPECT_EQ(clock.NowMs(), t0 + 16);
    EXPECT_FALSE(fake.isOpen(0));
    EXPECT_FALSE(fake.isOpen(1));
}

TEST_F(Protocol, TheSongListFillsTheDeviceSongList) {
    // The size 300 does not fit in seven bits, so this also checks that both size bytes of an
    // entry are joined.
    device.songList = SongListReply({12, 0, 300});
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    const uint64_t t0 = clock.NowMs();
    ASSERT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 1);
    EXPECT_EQ(device.TimeOf({0xF0, 0x43, 0x20, 0x5F, 0x15, 0x00}), t0 + 16);
    EXPECT_EQ(ListEntry::SizeOf(SongEntry(session.deviceSongList.data(), 0)), 12);
    EXPECT_EQ(ListEntry::SizeOf(SongEntry(session.deviceSongList.data(), 2)), 300);
    EXPECT_EQ(ListEntry::NameOf(SongEntry(session.deviceSongList.data(), 0)), "ITEM1");
    // Twenty entries of 16 bytes fill 320 bytes. Zeros behind them show that the reply's checksum
    // and closing F7 were not stored with the entries.
    EXPECT_TRUE(std::all_of(session.deviceSongList.begin() + 320, session.deviceSongList.end(), [](uint8_t b) { return b == 0; }));
}

// A late identity reply is not passed over like another maker's message but ends the request. Only
// the 16 ms pause has gone by then, so nothing was waited for.
TEST_F(Protocol, TheSongListFailsAtOnceOnAnotherMessageLeftInTheQueue) {
    device.songList = SongListReply({12});
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    // Filled so that the zeros at the end prove that a failed request empties the list, leaving no
    // old entries to be taken for the device's contents.
    session.deviceSongList.fill(0x55);
    session.Receive(device.identityReply.data(), static_cast<int32_t>(device.identityReply.size()));
    const uint64_t t0 = clock.NowMs();
    EXPECT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgListError});
    EXPECT_EQ(clock.NowMs(), t0 + 16);
    EXPECT_TRUE(std::all_of(session.deviceSongList.begin(), session.deviceSongList.end(), [](uint8_t b) { return b == 0; }));
}

// In contrast to a left-over identity reply, a message that starts with another maker's number is
// passed over. It is queued a second time because the song list request has used up the first.
TEST_F(Protocol, AnotherDevicesMessageBeforeTheListIsSkipped) {
    device.songList = SongListReply({4});
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    session.Receive(kForeign.data(), static_cast<int32_t>(kForeign.size()));
    EXPECT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 1);
    session.Receive(kForeign.data(), static_cast<int32_t>(kForeign.size()));
    EXPECT_EQ(Tell(session, nullptr, session.RequestPatternList()).Code(), 1);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Protocol, AnotherDevicesMessageBeforeTheBulkModeAcknowledgementLeavesNoAnswerBehind) {
    device.songList = SongListReply({4});
    // The identity reply comes at 1021 and bulk mode on goes out at once;
    // another device's message at 1022 arrives before the acknowledgement
    // (1026). Dropping it in the acknowledgement's place would leave the
    // acknowledgement to answer the query, and the query's answer to be
    // taken for the song list.
    clock.At(1022, kForeign);
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    EXPECT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 1);
    // The size 4 shows that the stored bytes came from the list itself and not from an answer left
    // over from the handshake.
    EXPECT_EQ(ListEntry::SizeOf(SongEntry(session.deviceSongList.data(), 0)), 4);
    EXPECT_TRUE(Messages().empty());
}

// The two requests differ in the pause before them, 16 ms for songs and 100 ms for patterns. The
// pattern request ends after a single time-out, so once the first half is missing the second is
// not waited for.
TEST_F(Protocol, AMissingListEndsTheRequestAfterThreeSeconds) {
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    device.answerLists = false;
    uint64_t t0 = clock.NowMs();
    EXPECT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 0);
    EXPECT_EQ(clock.NowMs(), t0 + 16 + 3001);
    t0 = clock.NowMs();
    EXPECT_EQ(Tell(session, nullptr, session.RequestPatternList()).Code(), 0);
    EXPECT_EQ(clock.NowMs(), t0 + 100 + 3001);
    EXPECT_EQ(Messages(), (std::vector<std::string>{kMsgListError, kMsgListError}));
    // The ports stay open: the command decides what follows.
    EXPECT_TRUE(fake.isOpen(0));
}

TEST_F(Protocol, ThePatternListStoresBothHalvesInArrivalOrderWithTheStatedPauses) {
    // Both replies carry half 00: they are still stored as first and second.
    std::vector<int> first(32, 0), second(32, 0);
    first[0] = 5;
    // The last entry of the second half becomes number 63 of the joined list, 32 + 31.
    second[31] = 7;
    device.patternLists = {PatternListReply(0, first), PatternListReply(0, second)};
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    const uint64_t t0 = clock.NowMs();
    ASSERT_EQ(Tell(session, nullptr, session.RequestPatternList()).Code(), 1);
    EXPECT_EQ(device.TimeOf({0xF0, 0x43, 0x20, 0x5F, 0x15, 0x01, 0x00}), t0 + 100);
    // The second request follows the first half's arrival: 5 ms for the reply, then a pause of 200
    // ms.
    EXPECT_EQ(device.TimeOf({0xF0, 0x43, 0x20, 0x5F, 0x15, 0x01, 0x01}), t0 + 100 + 5 + 200);
    EXPECT_EQ(ListEntry::SizeOf(PatternEntry(session.devicePatternList.data(), 0)), 5);
    EXPECT_EQ(ListEntry::SizeOf(PatternEntry(session.devicePatternList.data(), 63)), 7);
    // The sizes in the list, 5 + 7 = 12, are taken off a total of 1000.
    EXPECT_EQ(session.FreeMemory(), 1000 - 12);
}

// Numbers count from 0 and go into the message unchanged, 19 as 0x13 and 63 as 0x3F. Each clear
// pauses 16 ms before and after its message, which puts the second one at 16 + 16 + 16 = 48 and
// the end at 64.
TEST_F(Protocol, ClearsGoOutBetweenTwoShortPausesWithoutWaitingForAnAnswer) {
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    const uint64_t t0 = clock.NowMs();
    session.ClearSong(19);
    session.ClearPattern(63);
    EXPECT_EQ(device.sent[device.sent.size() - 2],
              (std::pair<uint64_t, Bytes>{t0 + 16, {0xF0, 0x43, 0x10, 0x5F, 0x18, 0x00, 0x00, 0x13, 0xF7}}));
    EXPECT_EQ(device.sent.back(),
              (std::pair<uint64_t, Bytes>{t0 + 48, {0xF0, 0x43, 0x10, 0x5F, 0x18, 0x01, 0x00, 0x3F, 0xF7}}));
    EXPECT_EQ(clock.NowMs(), t0 + 64);
}

// `length` can be smaller than `in`, so that bytes behind it can be checked for being left alone.
struct StripCase {
    Bytes in;
    size_t length;
    Bytes out;
};

// Kept bytes move down over removed ones and nothing is written behind them. In the first case F0
// 43 F7 ends up in front, while the last two places still hold the FE F7 that stood there before.
TEST(StripRealTimeBytes, RemovesClockAndSensingBytesAndLeavesTheFreedTailAsItWas) {
    const StripCase cases[] = {
        {{0xF0, 0xF8, 0x43, 0xFE, 0xF7}, 5, {0xF0, 0x43, 0xF7, 0xFE, 0xF7}},
        {{0xF8, 0xF8, 0x01}, 3, {0x01, 0xF8, 0x01}},
        {{0xF0, 0x43, 0xF7}, 3, {0xF0, 0x43, 0xF7}},
        // Only the first `length` bytes are looked at.
        {{0xF0, 0xF8, 0xF8, 0xF8}, 2, {0xF0, 0xF8, 0xF8, 0xF8}},
    };
    for (const auto& c : cases) {
        Bytes b = c.in;
        devicelink::StripRealTimeBytes(b.data(), c.length);
        EXPECT_EQ(b, c.out);
    }
}

} // namespace

// --- who shows the messages ----------------------------------------------------
//
// An operation that fails shows nothing itself: its result carries the
// system's text, and the flow that called it tells it (Tell) through the
// session's front end, owned by the flow's window - or by none, for the MIDI
// file's own messages of a song conversion.

// What a case's operation runs on.
struct Exchange {
    // These refer to members of the running test, so what a case changes on the device or the
    // library takes effect with the next message.
    devicelink::DeviceSession& session;
    linktest::ScriptedSequencer& device;
    linktest::FakeLibrary& library;
    std::string folder; // an empty folder of the case's own
    // Drops the result's text without telling it, so a handshake that fails here shows no message.
    bool Enter() { return session.EnterBulkMode().Succeeded(); }
};

struct ToldCase {
    const char* name;
    // Sets the device up and runs the operation that fails; a step of the
    // setting up that fails returns success, which the test reports.
    std::function<devicelink::LinkResult(Exchange&)> run;
    std::string message;
    // Set where the message must appear without an owner window although the flow passes one to
    // Tell.
    bool unowned = false;
};

void PrintTo(const ToldCase& c, std::ostream* os) { *os << c.name; }

class ToldByTheFlow : public ScriptedDeviceTest, public testing::WithParamInterface<ToldCase> {
protected:
    testsupport::TempDir dir;
};

// The result passes through two stages: after the operation it holds the text while nothing has
// been shown, and after Tell the text has been shown once. An operation that showed its own
// message would make the user see it twice.
TEST_P(ToldByTheFlow, AFailedOperationShowsNothingAndItsMessageIsShownOnceWhereTheFlowTellsIt) {
    const ToldCase& c = GetParam();
    Exchange exchange{session, device, fake, dir.path().string()};
    const devicelink::LinkResult result = c.run(exchange);
    // Also catches a case whose preparation failed, since such a case returns success.
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.Message(), c.message);
    EXPECT_EQ(Messages(), std::vector<std::string>{}) << "the operation showed its message itself";
    // Its address serves as the owner window; the test only compares it with the recorded one.
    const int window = 0;
    const devicelink::LinkResult told = Tell(session, &window, result);
    EXPECT_EQ(told.Message(), c.message) << "Tell returns the result it was given";
    ASSERT_EQ(Messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(box.recorder.calls[0].owner, c.unowned ? nullptr : &window);
    EXPECT_EQ(box.recorder.calls[0].caption, "");
}

using devicelink::LinkResult;

INSTANTIATE_TEST_SUITE_P(
    Cases, ToldByTheFlow,
    testing::Values(
        ToldCase{"handshake_without_a_device",
                 [](Exchange& x) {
                     // Set before the handshake, which then ends without sending anything.
                     x.session.inDeviceNumber = -1;
                     return x.session.EnterBulkMode();
                 },
                 kMsgNoDevice},
        ToldCase{"handshake_without_an_identity_reply",
                 [](Exchange& x) {
                     x.device.answerIdentity = false;
                     return x.session.EnterBulkMode();
                 },
                 kMsgNoIdentity},
        ToldCase{"song_list_that_does_not_come",
                 [](Exchange& x) {
                     if (!x.Enter()) return LinkResult::Success();
                     // Switched off only after the handshake, so the failure belongs to the list
                     // request.
                     x.device.answerLists = false;
                     return x.session.RequestSongList();
                 },
                 kMsgListError},
        ToldCase{"pattern_list_that_does_not_come",
                 [](Exchange& x) {
                     if (!x.Enter()) return LinkResult::Success();
                     x.device.answerLists = false;
                     return x.session.RequestPatternList();
                 },
                 kMsgListError},
        ToldCase{"bulk_mode_off_unconfirmed",
                 [](Exchange& x) {
                     if (!x.Enter()) return LinkResult::Success();
                     // The handshake needs its own query answered, so the answers may stop only
                     // after it.
                     x.device.answerQueries = false;
                     return x.session.LeaveBulkMode();
                 },
                 devicelink::kMsgBulkModeError},
        ToldCase{"backup_into_a_folder_that_is_not_there",
                 [](Exchange& x) {
                     if (!x.Enter()) return LinkResult::Success();
                     // The song list would be answered here, so the folder that does not exist is
                     // the only thing in the way.
                     return x.session.ReceiveBulkFile(x.folder + "/missing/a.blk");
                 },
                 kMsgCantOpenFile},
        // The receive passes the list request's result on, its text with it.
        ToldCase{"backup_whose_song_list_does_not_come",
                 [](Exchange& x) {
                     if (!x.Enter()) return LinkResult::Success();
                     x.device.answerLists = false;
                     return x.session.ReceiveBulkFile(x.folder + "/a.blk");
                 },
                 kMsgListError},
        ToldCase{"restore_of_a_file_that_is_not_there",
                 [](Exchange& x) {
                     if (!x.Enter()) return LinkResult::Success();
                     return x.session.SendBulkFile(x.folder + "/missing.blk");
                 },
                 kMsgCantOpenFile},
        ToldCase{"send_of_a_song_number_out_of_range",
                 [](Exchange& x) {
                     if (!x.Enter()) return LinkResult::Success();
                     // Songs count from 0, which makes kSongCount the first number out of range.
                     return x.session.SendBulkItem(x.folder + "/missing.blk", false, kSongCount, 0);
                 },
                 kMsgCantOpenFile},
        ToldCase{"safety_copy_without_a_data_folder",
                 [](Exchange& x) {
                     if (!x.Enter()) return LinkResult::Success();
                     x.device.songList = SongListReply({3});
                     return devicelink::TakeSafetyCopy(x.session, {devicelink::Replacement::Kind::WholeMemory, 0},
                                                       devicelink::SafetyCopyLists::Ask, "")
                         .result;
                 },
                 kMsgCantOpenFile},
        // The conversion's own message for a file it cannot create.
        ToldCase{"song_converted_into_a_folder_that_is_not_there",
                 [](Exchange& x) {
                     if (!x.Enter()) return LinkResult::Success();
                     x.device.songList = SongListReply({1});
                     // One block for song 0, matching the size 1 that the list gives it, so the
                     // device's side of the conversion is complete and the output path is what
                     // fails.
                     x.device.songDumps[0] = {linktest::SongBlock(0, 0, 0x10)};
                     if (!x.session.RequestSongList()) return LinkResult::Success();
                     return x.session.ConvertSongToFile(x.folder + "/missing/a.mid", 0, 0);
                 },
                 "Can't open the file.", true},
        // A converted song's send has always shown its messages on their own.
        ToldCase{"converted_song_whose_send_the_port_refuses",
                 [](Exchange& x) {
                     if (!x.Enter()) return LinkResult::Success();
                     SongImage song;
                     // The song is built in memory from a block in the device's own format,
                     // because the call takes an image and not a file.
                     const linktest::Bytes block = linktest::SongBlock(0, 0, 0x10);
                     if (!song.AddReceivedBlock(block.data(), block.size())) return LinkResult::Success();
                     // Only now, because the handshake's messages had to go out. From here on each
                     // send ends with a system result.
                     x.library.failDumps(1);
                     return x.session.SendConvertedSong(song, 0);
                 },
                 kMsgNoIdentity, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Both steps fail on the same lost device, but only the first result carries the text. The second
// is still a failure with an empty message, and telling it shows nothing, so a flow can tell each
// result in turn without repeating itself.
TEST_F(Protocol, ALostDeviceIsCarriedOnceHoweverManyStepsEndOnIt) {
    ASSERT_TRUE(Tell(session, nullptr, session.EnterBulkMode()));
    // Marked after the handshake, as if the device had gone in the middle of a command.
    session.GetReceiveQueue().MarkSourceGone();
    const devicelink::LinkResult listed = session.RequestSongList();
    const devicelink::LinkResult left = session.LeaveBulkMode();
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(listed.Message(), kMsgNoIdentity);
    EXPECT_FALSE(left.Succeeded());
    EXPECT_EQ(left.Message(), "");
    Tell(session, nullptr, listed);
    Tell(session, nullptr, left);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgNoIdentity});
}
