/*
 * Sets single events from raw message bytes and reads them back through the accessors, as a copy
 * and as written to a file. The message held is the whole one, status byte included, and its
 * length is the one passed to Set. The later tests turn to the pool behind new, delete, NewMany
 * and DeleteMany: they fill many events with distinct bytes, give some or all back, make more, and
 * then check that no event has been overwritten by another.
 */
#include "midifile/smf_event.h"
#include "platform/file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using midifile::SmfEvent;
using midifile::SmfWriter;

namespace {

using Bytes = std::vector<uint8_t>;

// The track is fixed at 2, and time and delta are stored as given, with neither derived from the
// other. EXPECT is used because ASSERT needs a function that returns void, so a refused message is
// reported but the event is still returned.
std::unique_ptr<SmfEvent> Make(const Bytes& bytes, int32_t time = 0, int32_t delta = 0) {
    auto e = std::make_unique<SmfEvent>();
    EXPECT_TRUE(e->Set(2, time, delta, bytes.data(), static_cast<int32_t>(bytes.size())));
    return e;
}

Bytes Message(const SmfEvent& e) {
    Bytes out(static_cast<size_t>(e.GetLength()));
    e.CopyData(out.data(), static_cast<int32_t>(out.size()));
    return out;
}

// Status 0x95 splits into the kind 0x90 and the channel 5, and 0xCA gives channel 10 in the same
// way.
TEST(SmfEvent, AChannelMessageIsHeldWithItsStatusAndChannel) {
    auto e = Make({0x95, 0x3C, 0x64}, 960, 480);
    EXPECT_EQ(e->GetTrack(), 2);
    EXPECT_EQ(e->GetTime(), 960);
    EXPECT_EQ(e->GetDelta(), 480);
    EXPECT_EQ(e->GetStatus(), 0x95);
    EXPECT_EQ(e->GetChannel(), 5);
    EXPECT_EQ(e->GetKind(), 0x90);
    EXPECT_EQ(e->GetLength(), 3);
    EXPECT_EQ(e->GetData1(), 0x3C);
    EXPECT_EQ(e->GetData2(), 0x64);

    auto program = Make({0xCA, 0x07});
    EXPECT_EQ(program->GetChannel(), 10);
    EXPECT_EQ(program->GetLength(), 2);
    EXPECT_EQ(program->GetData2(), 0); // no third byte
}

TEST(SmfEvent, ASystemExclusiveMessageIsHeldWholeWithChannel0) {
    // The count byte 0x05 covers the five bytes after it, F7 included. With F0 and the count
    // itself the message is 7 bytes long.
    const Bytes sysex = {0xF0, 0x05, 0x43, 0x10, 0x4C, 0x00, 0xF7};
    auto e = Make(sysex);
    EXPECT_EQ(e->GetLength(), 7);
    EXPECT_EQ(e->GetChannel(), 0);
    EXPECT_EQ(e->GetKind(), 0xF0);
    EXPECT_EQ(Message(*e), sysex);
}

TEST(SmfEvent, CopyDataCopiesNoMoreThanTheCapacity) {
    auto e = Make({0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'});
    uint8_t out[3] = {};
    EXPECT_EQ(e->CopyData(out, 3), 3);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xFF, 0x03, 0x04}));
    EXPECT_EQ(e->CopyData(out, 0), 0);
}

TEST(SmfEvent, SetRefusesMessagesThatDoNotFitTheirKind) {
    SmfEvent e;
    // A channel message has no room for five bytes. The refusal leaves the new event empty, and a
    // length of 0 or a null pointer is refused as well.
    const Bytes tooLong = {0x90, 1, 2, 3, 4};
    EXPECT_FALSE(e.Set(0, 0, 0, tooLong.data(), 5));
    EXPECT_EQ(e.GetLength(), 0);
    EXPECT_FALSE(e.Set(0, 0, 0, tooLong.data(), 0));
    EXPECT_FALSE(e.Set(0, 0, 0, nullptr, 3));
}

TEST(SmfEvent, SettingAnEventAgainReplacesItsMessageAndClearsTheMark) {
    auto e = Make({0xFF, 0x01, 0x02, 'h', 'i'});
    e->mark = 1;
    const Bytes noteOff = {0x80, 0x3C, 0x00};
    ASSERT_TRUE(e->Set(0, 5, 5, noteOff.data(), 3));
    EXPECT_EQ(e->mark, 0);
    EXPECT_EQ(Message(*e), noteOff);
    EXPECT_EQ(e->GetKind(), 0x80);
}

TEST(SmfEvent, MatchesComparesTheControllerOrMetaTypeOnlyWhereTheyMeanSomething) {
    struct Case {
        Bytes bytes;
        int kind, sub;
        bool matches;
    };
    // For controllers and meta events `sub` is compared with the byte after the status, and -1
    // accepts any. The channel plays no part: 0xB3 matches the kind 0xB0.
    const Case cases[] = {
        {{0xB0, 0x07, 0x64}, 0xB0, 7, true},
        {{0xB0, 0x0A, 0x40}, 0xB0, 7, false},
        {{0xB3, 0x0A, 0x40}, 0xB0, -1, true},
        {{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, 0xFF, 0x51, true},
        {{0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}, 0xFF, 0x51, false},
        {{0x93, 0x3C, 0x64}, 0x90, 5, true}, // sub means nothing for a note on
        {{0x83, 0x3C, 0x00}, 0x90, -1, false},
        {{0xF0, 0x01, 0xF7}, 0xFF, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(Make(c.bytes)->Matches(c.kind, c.sub), c.matches);
    }
}

// The three data bytes are microseconds per quarter note, and the result is 600000000 divided by
// them: 07 A1 20 is 500000, which gives 1200. Zero cannot be divided by, and a message with fewer
// than three data bytes has no tempo, so both give 0.
TEST(SmfEvent, TempoIsTenthsOfABeatPerMinuteAndAZeroTempoGivesNoValue) {
    EXPECT_EQ(Make({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20})->GetTempo(), 1200); // 500000 us
    EXPECT_EQ(Make({0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0})->GetTempo(), 1000); // 600000 us
    EXPECT_EQ(Make({0xFF, 0x51, 0x03, 0x00, 0x00, 0x00})->GetTempo(), 0);
    EXPECT_EQ(Make({0xFF, 0x51, 0x01, 0x07})->GetTempo(), 0); // cut short
}

// The second data byte is an exponent: 2 gives 4 and 3 gives 8. An exponent of 200 has no int
// value and is refused. After both refusals n still holds the -1 set before them.
TEST(SmfEvent, TimeSignatureGivesTheNumeratorAndThePowerOfTwoDenominator) {
    int n = 0, d = 0;
    ASSERT_TRUE(Make({0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08})->GetTimeSignature(n, d));
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d, 4);
    ASSERT_TRUE(Make({0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08})->GetTimeSignature(n, d));
    EXPECT_EQ(n, 6);
    EXPECT_EQ(d, 8);
    n = d = -1;
    EXPECT_FALSE(Make({0xFF, 0x58, 0x04, 0x03, 0xC8, 0x18, 0x08})->GetTimeSignature(n, d)); // 2^200
    EXPECT_FALSE(Make({0xFF, 0x58, 0x01, 0x03})->GetTimeSignature(n, d));
    EXPECT_EQ(n, -1);
}

// The second data byte supplies the upper seven bits: 0x40 << 7 is 8192, and 0x7F in both bytes
// gives 16383.
TEST(SmfEvent, PitchBendValueIsFourteenBitsWithTheCentreAt8192) {
    EXPECT_EQ(Make({0xE0, 0x00, 0x40})->GetValue14(), 8192);
    EXPECT_EQ(Make({0xE0, 0x7F, 0x7F})->GetValue14(), 16383);
}

TEST(SmfEvent, WriteGivesTheDeltaThenTheWholeMessageWithItsStatus) {
    testsupport::TempDir dir;
    {
        // The inner scope ends the writer and then the file before the bytes are read back.
        platform::File file;
        ASSERT_TRUE(file.Open(dir.File("e.bin"), platform::File::Mode::Create));
        SmfWriter out(file);
        // 200 is 1 * 128 + 72, so the delta takes two bytes, 81 48.
        EXPECT_TRUE(Make({0x90, 0x3C, 0x00}, 0, 200)->Write(out));
        EXPECT_TRUE(Make({0xFF, 0x2F, 0x00}, 0, 0)->Write(out));
        EXPECT_TRUE(out.Flush());
    }
    EXPECT_EQ(testsupport::ReadBytes(dir.File("e.bin")),
              (Bytes{0x81, 0x48, 0x90, 0x3C, 0x00,   // delta 200, note on with its status
                     0x00, 0xFF, 0x2F, 0x00}));      // delta 0, end of track
}

TEST(SmfEvent, MessagesOf64KilobytesAndMoreKeepEveryByteAndTheirFullLength) {
    // System exclusive (F0, count, body) and meta (FF 7F, count, body)
    // messages around the size where the length no longer fits 16 bits.
    testsupport::TempDir dir;
    for (const uint8_t status : {uint8_t{0xF0}, uint8_t{0xFF}}) {
        for (const int32_t length : {65534, 65535, 65536, 200000}) {
            SCOPED_TRACE(testing::Message() << std::hex << int{status} << std::dec << " " << length);
            Bytes m(static_cast<size_t>(length));
            // The bytes after the status are a plain pattern, not a true count, so the length can
            // come only from the argument of Set.
            for (int32_t i = 0; i < length; ++i) m[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
            m[0] = status;
            auto e = Make(m, 0, 300);
            EXPECT_EQ(e->GetLength(), length);
            EXPECT_EQ(e->GetStatus(), status);
            EXPECT_EQ(Message(*e), m);
            EXPECT_EQ(Bytes(e->GetBytes(), e->GetBytes() + e->GetLength()), m);

            platform::File file;
            // The same name is created again on each pass. When the status changes from F0 to FF
            // the length drops from 200000 to 65534, so a leftover tail of the earlier file would
            // show in the comparison.
            ASSERT_TRUE(file.Open(dir.File("long.bin"), platform::File::Mode::Create));
            SmfWriter out(file);
            ASSERT_TRUE(e->Write(out));
            ASSERT_TRUE(out.Flush());
            file.Close();
            // 300 is 2 * 128 + 44, which is written as 82 2C.
            Bytes expected = {0x82, 0x2C}; // delta 300
            expected.insert(expected.end(), m.begin(), m.end());
            EXPECT_EQ(testsupport::ReadBytes(dir.File("long.bin")), expected);

            // Set again to a short message: nothing of the long one stays.
            const Bytes shortOne = {0xFF, 0x01, 0x01, 0x41};
            ASSERT_TRUE(e->Set(0, 0, 0, shortOne.data(), 4));
            EXPECT_EQ(e->GetLength(), 4);
            EXPECT_EQ(Message(*e), shortOne);
        }
    }
}

TEST(SmfEvent, AFailedWriteIsReported) {
    platform::File full;
    // On Linux this device opens normally but fails writes for lack of space. Where it does not
    // exist the test is skipped.
    if (!full.Open("/dev/full", platform::File::Mode::ReadWrite)) GTEST_SKIP() << "no /dev/full";
    SmfWriter out(full);
    auto e = Make({0x90, 0x3C, 0x64});
    // Events are gathered before they reach the file; the failure shows at
    // the latest when they are flushed, and stays.
    bool written = true;
    // Each event takes four bytes, one for the delta and three for the message, so the full loop
    // would gather 160000 bytes. It stops at the first write that fails.
    for (int i = 0; i < 40000 && written; ++i) written = e->Write(out);
    EXPECT_FALSE(written && out.Flush());
    EXPECT_FALSE(e->Write(out));
}

} // namespace

namespace {

TEST(SmfEventPool, EventsSpreadOverManySlabsKeepTheirMessagesWhileOthersComeAndGo) {
    // Enough events for dozens of pool slabs; every other one is deleted and
    // its slot taken again, and no event may see another one's bytes.
    constexpr int kCount = 60000;
    std::vector<SmfEvent*> events(kCount);
    // The number is spread over three data bytes, so all 60000 messages differ and a mixed-up slot
    // can be recognised.
    auto message = [](int i) {
        return Bytes{0xFF, 0x01, 0x03, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i >> 16)};
    };
    auto set = [&](int i) {
        events[i] = new SmfEvent;
        Bytes m = message(i);
        ASSERT_TRUE(events[i]->Set(0, i, 0, m.data(), static_cast<int32_t>(m.size())));
    };
    for (int i = 0; i < kCount; ++i) set(i);
    // The odd events stay alive between the freed slots, so reuse that strays into a neighbour
    // would damage a message that is checked below.
    for (int i = 0; i < kCount; i += 2) delete events[i];
    for (int i = 0; i < kCount; i += 2) set(i);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(events[i]->GetTime(), i);
        ASSERT_EQ(Message(*events[i]), message(i));
    }
    for (SmfEvent* e : events) delete e;
}

TEST(SmfEventPool, EventsMadeAndDeletedInBatchesMixWithSingleOnesWithoutSharingASlot) {
    // Batches take runs of fresh slots and slots given back, over many
    // slabs; single new and delete go on in between. Every event carries its
    // own number, and none may see another one's bytes.
    constexpr int kBatches = 200;
    constexpr int kBatch = 256;
    std::vector<SmfEvent*> events;
    // Fourteen bits of the number go into the data bytes and repeat after 16384 events. The time
    // carries it in full, and the mask keeps the track within int16_t.
    auto mark = [](SmfEvent* e, int i) {
        const Bytes m = {0x90, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>((i >> 7) & 0x7F)};
        return e->Set(static_cast<int16_t>(i & 0x7FFF), i, 0, m.data(), 3);
    };
    auto make = [&] {
        SmfEvent* batch[kBatch];
        ASSERT_EQ(SmfEvent::NewMany(batch, kBatch), kBatch);
        for (SmfEvent* e : batch) {
            ASSERT_EQ(e->GetLength(), 0); // made empty
            events.push_back(e);
        }
        events.push_back(new SmfEvent);
    };
    for (int b = 0; b < kBatches; ++b) make();
    // Every third event back to the pool, in one call, then as many made anew.
    std::vector<SmfEvent*> kept, gone;
    for (size_t i = 0; i < events.size(); ++i) (i % 3 == 0 ? gone : kept).push_back(events[i]);
    SmfEvent::DeleteMany(gone.data(), static_cast<int32_t>(gone.size()));
    // The pointers in `gone` are dead now, so the list must go on with the kept ones alone.
    events = kept;
    // 200 batches of 257 made 51400 events, of which 17134 went back. These 67 batches make 17219,
    // slightly more, so the freed slots alone cannot serve them.
    for (int b = 0; b < kBatches / 3 + 1; ++b) make();

    // All events are marked before the first is checked. With marking and checking in one loop,
    // two events sharing a slot would each pass.
    for (size_t i = 0; i < events.size(); ++i) ASSERT_TRUE(mark(events[i], static_cast<int>(i)));
    for (size_t i = 0; i < events.size(); ++i) {
        const int n = static_cast<int>(i);
        ASSERT_EQ(events[i]->GetTime(), n);
        ASSERT_EQ(events[i]->GetData1(), n & 0x7F);
        ASSERT_EQ(events[i]->GetData2(), (n >> 7) & 0x7F);
    }
    events.push_back(nullptr); // skipped
    SmfEvent::DeleteMany(events.data(), static_cast<int32_t>(events.size()));
}

TEST(SmfEventPool, AfterEveryEventIsGivenBackThePoolServesAsManyAgain) {
    // A file's worth of events fills chunks of the pool of every size; all
    // given back (the chunks return to the system), then as many again,
    // given back one by one from the last: every event keeps its own bytes.
    constexpr int kCount = 150000;
    std::vector<SmfEvent*> events(kCount);
    // Round 0 gives the events back in one call, round 1 with single deletes in reverse. Events
    // from NewMany may therefore be released either way. The round is also stored as the delta.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(SmfEvent::NewMany(events.data(), kCount), kCount);
        for (int i = 0; i < kCount; ++i) {
            const Bytes m = {0xE0, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>((i >> 7) & 0x7F)};
            ASSERT_TRUE(events[i]->Set(1, i, round, m.data(), 3));
        }
        for (int i = 0; i < kCount; ++i) {
            ASSERT_EQ(events[i]->GetTime(), i);
            ASSERT_EQ(events[i]->GetValue14(), i & 0x3FFF);
        }
        if (round == 0) {
            SmfEvent::DeleteMany(events.data(), kCount);
        } else {
            for (int i = kCount - 1; i >= 0; --i) delete events[i];
        }
    }
}

} // namespace
