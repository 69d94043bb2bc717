// Reading and writing one track chunk.

#include "midifile/smf_chunk.h"
#include "smf_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

using midifile::ByteCursor;
using midifile::ItemArray;
using midifile::SmfEvent;
using midifile::SmfTrackChunk;
using midifile::SmfWriter;

namespace {

using smftest::Bytes;
using smftest::Track;

// "time/delta: HEX HEX ..." per event, for comparing whole tracks.
std::vector<std::string> Events(const SmfTrackChunk& track) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < track.GetEventCount(); ++i) {
        const SmfEvent* e = track.GetEventAt(i);
        // Time and delta are both in the text, so a track whose times are right but whose deltas
        // disagree still fails the comparison.
        std::string s = std::to_string(e->GetTime()) + "/" + std::to_string(e->GetDelta()) + ":";
        for (int32_t b = 0; b < e->GetLength(); ++b) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", e->GetBytes()[b]);
            s += hex;
        }
        out.push_back(s);
    }
    return out;
}

// body is what follows the chunk header; Track puts the header in front of it. result is what Read
// returns, which in these cases is false only for a stated length past the end of the data: a
// malformed event ends the track early but still gives true.
struct ReadCase {
    const char* what;
    Bytes body;
    int64_t statedLength; // -1: the body's size
    std::vector<std::string> events;
    bool result;
};

// The expected events carry their status even where the body omits it, and a skipped event leaves
// its time behind: in the F7 case the deltas 0x10 and 0x20 add up, 16 + 32 = 48, for the note off.
// The huge count FF FF FF 7F is 268,435,455, far more than the body holds.
const ReadCase kReadCases[] = {
    {"a note on whose status is omitted repeats the last status",
     {0x00, 0x90, 0x3C, 0x64,   // note on
      0x00, 0x3C, 0x00},        // status omitted: note on, velocity 0
     -1, {"0/0: 90 3C 64", "0/0: 90 3C 00"}, true},
    {"a note run continues after a text event",
     {0x00, 0x90, 0x3C, 0x64,          // note on
      0x10, 0xFF, 0x01, 0x01, 0x41,    // text "A"
      0x10, 0x3C, 0x00},               // continues the note run, not the meta event
     -1, {"0/0: 90 3C 64", "16/16: FF 01 01 41", "32/16: 90 3C 00"}, true},
    {"a note run continues after a system-exclusive message",
     {0x00, 0x91, 0x3C, 0x64,
      0x00, 0xF0, 0x02, 0x7E, 0xF7,    // F0, count 2, body
      0x08, 0x3C, 0x00},
     -1, {"0/0: 91 3C 64", "0/0: F0 02 7E F7", "8/8: 91 3C 00"}, true},
    {"a data byte with no channel status before it ends the track",
     {0x00, 0xFF, 0x03, 0x01, 0x41,    // track name: no running status after it
      0x00, 0x3C, 0x64,                // data bytes where a status belongs
      0x00, 0x90, 0x3C, 0x64},
     -1, {"0/0: FF 03 01 41"}, true},
    {"a track of length 0 holds no event even when bytes follow",
     {0x00, 0x90, 0x3C, 0x64}, 0, {}, true},
    {"an end-of-track event does not end the reading",
     {0x00, 0xFF, 0x2F, 0x00,
      0x05, 0x80, 0x3C, 0x00},
     -1, {"0/0: FF 2F 00", "5/5: 80 3C 00"}, true},
    {"an event that runs past the stated length is not read",
     {0x00, 0x90, 0x3C, 0x64,
      0x00, 0x80, 0x3C, 0x00},
     6, {"0/0: 90 3C 64"}, true},
    {"a stated length past the end keeps the events that are there",
     {0x00, 0x90, 0x3C, 0x64,
      0x00, 0x80, 0x3C},               // cut off
     100, {"0/0: 90 3C 64"}, false},
    {"a huge system-exclusive count ends the track without reading past the data",
     {0x00, 0x90, 0x3C, 0x64,
      0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0xF7},
     -1, {"0/0: 90 3C 64"}, true},
    {"a huge meta count ends the track",
     {0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0x7F, 0x41}, -1, {}, true},
    {"a delta without an end ends the track",
     {0x00, 0x90, 0x3C, 0x64,
      0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x3C, 0x00},
     -1, {"0/0: 90 3C 64"}, true},
    {"a delta with nothing after it ends the track",
     {0x00, 0x90, 0x3C, 0x64, 0x10}, -1, {"0/0: 90 3C 64"}, true},
    {"a meta event cut off after its type ends the track",
     {0x00, 0xFF, 0x51}, -1, {}, true},
    {"a real-time status ends the track",
     {0x00, 0x90, 0x3C, 0x64,
      0x00, 0xF8,                      // timing clock: no length in a file
      0x00, 0x80, 0x3C, 0x00},
     -1, {"0/0: 90 3C 64"}, true},
    {"status F1 ends the track without reading its bytes",
     {0x00, 0xF1, 0x01}, -1, {}, true},
    {"an F7 escape is passed over and its time moves to the next event",
     {0x00, 0x90, 0x3C, 0x64,
      0x10, 0xF7, 0x02, 0x01, 0xF7,    // F7, count 2, body
      0x20, 0x80, 0x3C, 0x00},
     -1, {"0/0: 90 3C 64", "48/48: 80 3C 00"}, true},
    {"an F7 escape cut off ends the track",
     {0x00, 0x90, 0x3C, 0x64,
      0x10, 0xF7, 0x05, 0x01},
     -1, {"0/0: 90 3C 64"}, true},
};

TEST(TrackChunkRead, EachTrackBodyGivesItsEventsAndNeverReadsPastItsBytes) {
    for (const auto& c : kReadCases) {
        SCOPED_TRACE(c.what);
        // The body is followed by bytes of the next chunk, which must not
        // be taken as events.
        Bytes bytes = Track(c.body, c.statedLength);
        const size_t stated = c.statedLength < 0 ? c.body.size() : static_cast<size_t>(c.statedLength);
        // 8 is the chunk header, four letters and four length bytes. In the cut-off case the body
        // has 7 bytes, so 8 + 100 = 108 is past the 15 there are, and nothing is appended: the
        // extra letters would lie inside the stated length and count as track data.
        const bool pastEnd = 8 + stated > bytes.size();
        if (!pastEnd) bytes.insert(bytes.end(), {'M', 'T', 'r', 'k'});

        SmfTrackChunk track(3);
        ByteCursor cursor(bytes.data(), bytes.size());
        EXPECT_EQ(track.Read(cursor), c.result);
        EXPECT_EQ(Events(track), c.events);
        // The next chunk starts where this one ends by its stated length,
        // or at the end of the data.
        EXPECT_EQ(cursor.Position(), pastEnd ? bytes.size() : 8 + stated);
        for (int32_t i = 0; i < track.GetEventCount(); ++i) EXPECT_EQ(track.GetEventAt(i)->GetTrack(), 3);
    }
}

TEST(TrackChunkRead, TheRecomputedLengthCountsTheStatusOfEveryEvent) {
    const Bytes bytes = Track({0x00, 0x90, 0x3C, 0x64,   // note on
                               0x00, 0x3C, 0x00});       // running status
    SmfTrackChunk track(0);
    ByteCursor cursor(bytes.data(), bytes.size());
    ASSERT_TRUE(track.Read(cursor));
    // Each event counts 1 delta byte and 3 message bytes, 2 * 4 = 8, whatever the header stated.
    EXPECT_EQ(track.GetLength(), 8); // written with both status bytes: 7 read
    EXPECT_TRUE(track.UsesChannel(0));
    EXPECT_EQ(track.GetChannelMask(), 0x0001);
}

TEST(TrackChunkRead, TheChannelMaskHasABitForEveryChannelRead) {
    const Bytes bytes = Track({0x00, 0x90, 0x3C, 0x64,         // channel 0
                               0x00, 0x99, 0x24, 0x64,         // channel 9
                               0x00, 0xF0, 0x01, 0xF7,         // no channel
                               0x00, 0xFF, 0x2F, 0x00});
    SmfTrackChunk track(0);
    ByteCursor cursor(bytes.data(), bytes.size());
    ASSERT_TRUE(track.Read(cursor));
    // Bit n stands for channel n, so the mask is 1 + 512 = 0x201. The low four bits of FF would
    // give bit 15 if a meta status were taken for a channel one, and the exact comparison would
    // show it.
    EXPECT_EQ(track.GetChannelMask(), (1 << 0) | (1 << 9));
    EXPECT_FALSE(track.UsesChannel(1));
    EXPECT_FALSE(track.UsesChannel(16));
}

TEST(TrackChunkRead, TimesThatWouldOverflowStayAtTheLargestTick) {
    Bytes body;
    for (int i = 0; i < 10; ++i) body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x64}); // delta 2^28-1
    const Bytes bytes = Track(body);
    SmfTrackChunk track(0);
    ByteCursor cursor(bytes.data(), bytes.size());
    ASSERT_TRUE(track.Read(cursor));
    ASSERT_EQ(track.GetEventCount(), 10);
    // Eight deltas of 268,435,455 make 2,147,483,640, just 7 below INT32_MAX. The ninth would pass
    // it, so from there on the time is held at the limit, and the events are still kept.
    EXPECT_EQ(track.GetEventAt(7)->GetTime(), 8 * 0x0FFFFFFF);
    EXPECT_EQ(track.GetEventAt(8)->GetTime(), INT32_MAX);
    EXPECT_EQ(track.GetEventAt(9)->GetTime(), INT32_MAX);
}

TEST(TrackChunkRead, LongTracksAndMessagesOver64KilobytesReadWholeAndWriteBackByteForByte) {
    // Thousands of events (read a batch at a time) around a system-exclusive
    // message of 70,000 bytes, whose length no longer fits 16 bits.
    Bytes body;
    for (int i = 0; i < 3000; ++i) {
        const uint8_t key = static_cast<uint8_t>(i % 128);
        // Each pass adds two events and 480 ticks (83 60 is 3 * 128 + 96). It starts with a full
        // status, so the first note after the system-exclusive message does not lean on running
        // status.
        body.insert(body.end(), {0x00, 0x91, key, 0x40,   // note on with its status
                                 0x83, 0x60, key, 0x00}); // delta 480, running status
        if (i == 1500) {
            // The count 84 A2 70 is 4 * 16384 + 34 * 128 + 112 = 70,000, which takes in the
            // closing F7; hence the 69,999 data bytes below.
            body.insert(body.end(), {0x00, 0xF0, 0x84, 0xA2, 0x70}); // F0, count 70,000
            for (int b = 0; b < 69999; ++b) body.push_back(static_cast<uint8_t>(b & 0x7F));
            body.push_back(0xF7);
        }
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    const Bytes file = Track(body);
    SmfTrackChunk track(3);
    ByteCursor cursor(file.data(), file.size());
    ASSERT_TRUE(track.Read(cursor));
    ASSERT_EQ(track.GetEventCount(), 6002);
    // Passes 0 to 1500 give 1501 * 2 = 3002 events before the message, so its index is 3002.
    const SmfEvent* sysex = track.GetEventAt(3002);
    EXPECT_EQ(sysex->GetStatus(), 0xF0);
    EXPECT_EQ(sysex->GetLength(), 1 + 3 + 70000);
    EXPECT_EQ(track.GetEventAt(3003)->GetTime(), 1501 * 480);
    // After the message, pass i has its note off at index 2 * i + 2, so 6000 belongs to pass 2999,
    // whose key is 55.
    EXPECT_EQ(track.GetEventAt(6000)->GetData1(), 2999 % 128);
    EXPECT_EQ(track.GetChannelMask(), 1u << 1);

    // Written back, every event carries its status: the note offs gain one
    // byte each, and everything else is the file's own bytes.
    Bytes expected;
    for (size_t at = 0; at < body.size();) {
        // In this body 0x83 appears only as the first byte of the delta 83 60, so it marks a note
        // off. The four bytes 83 60 key 00 become five, with the status 91 put in before the key.
        if (body[at] == 0x83 && body[at + 2] < 0x80) {
            expected.insert(expected.end(), {0x83, 0x60, 0x91, body[at + 2], 0x00});
            at += 4;
        } else {
            expected.push_back(body[at++]);
        }
    }
    testsupport::TempDir dir;
    {
        platform::File out;
        ASSERT_TRUE(out.Open(dir.File("t.bin"), platform::File::Mode::Create));
        SmfWriter writer(out);
        ASSERT_TRUE(track.Write(writer));
        ASSERT_TRUE(writer.Flush());
    }
    // One status byte for each of the 3000 note offs takes the body from 94,009 to 97,009 bytes.
    EXPECT_EQ(track.GetLength(), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(testsupport::ReadBytes(dir.File("t.bin")), Track(expected));
}

TEST(TrackChunkRead, AMissingChunkHeaderFailsWithoutMoving) {
    // The letters are right but only two of the four length bytes are there, so no header can be
    // read.
    const Bytes bytes = {'M', 'T', 'r', 'k', 0x00, 0x00};
    SmfTrackChunk track(0);
    ByteCursor cursor(bytes.data(), bytes.size());
    EXPECT_FALSE(track.Read(cursor));
    EXPECT_EQ(cursor.Position(), 0u);
    EXPECT_EQ(track.GetEventCount(), 0);
}

class TrackWithEvents : public ::testing::Test {
protected:
    // message is gone when Add returns, so the tests rely on the event holding bytes of its own. A
    // failed ASSERT_TRUE leaves only Add, and the calling test goes on.
    void Add(int32_t time, Bytes message) {
        auto* e = new SmfEvent;
        ASSERT_TRUE(e->Set(0, time, 0, message.data(), static_cast<int32_t>(message.size())));
        ASSERT_TRUE(track.AppendEvent(e));
    }
    SmfTrackChunk track{0};
};

TEST_F(TrackWithEvents, RecomputeDeltasRederivesEveryDeltaOrJustOne) {
    Add(0, {0x90, 0x3C, 0x64});
    Add(480, {0x80, 0x3C, 0x00});
    Add(500, {0xFF, 0x2F, 0x00});
    // -1 means every event: 0 - 0, 480 - 0 and 500 - 480.
    track.RecomputeDeltas(-1);
    EXPECT_EQ(track.GetEventAt(0)->GetDelta(), 0);
    EXPECT_EQ(track.GetEventAt(1)->GetDelta(), 480);
    EXPECT_EQ(track.GetEventAt(2)->GetDelta(), 20);

    track.GetEventAt(1)->SetTime(490);
    // An index redoes that event alone. Event 2 now lies 10 ticks after event 1 but keeps its
    // delta of 20, so code that moves an event must redo the one after it too.
    track.RecomputeDeltas(1);
    EXPECT_EQ(track.GetEventAt(1)->GetDelta(), 490);
    EXPECT_EQ(track.GetEventAt(2)->GetDelta(), 20); // not touched
    track.GetEventAt(0)->SetTime(7);
    track.RecomputeDeltas(0);
    EXPECT_EQ(track.GetEventAt(0)->GetDelta(), 7); // against 0
}

TEST_F(TrackWithEvents, WriteGivesTheChunkWithItsRecomputedLengthAndAppendsNothing) {
    Add(0, {0x90, 0x3C, 0x64});
    Add(200, {0x90, 0x3C, 0x00});
    // The end of track comes from the test: the expected bytes hold it once, so Write adds none of
    // its own.
    Add(200, {0xFF, 0x2F, 0x00});
    // The deltas 0, 200 and 0 that Write puts out are set here; 200 is written as 81 48, 1 * 128 +
    // 72.
    track.RecomputeDeltas(-1);
    testsupport::TempDir dir;
    {
        platform::File file;
        ASSERT_TRUE(file.Open(dir.File("t.bin"), platform::File::Mode::Create));
        SmfWriter out(file);
        ASSERT_TRUE(track.Write(out));
        ASSERT_TRUE(out.Flush());
    }
    EXPECT_EQ(testsupport::ReadBytes(dir.File("t.bin")),
              (Bytes{'M', 'T', 'r', 'k', 0x00, 0x00, 0x00, 0x0D, // body of 13 bytes
                     0x00, 0x90, 0x3C, 0x64,                     // note on
                     0x81, 0x48, 0x90, 0x3C, 0x00,               // delta 200, status written again
                     0x00, 0xFF, 0x2F, 0x00}));                  // end of track
}

TEST_F(TrackWithEvents, TakeEventsMakesTheTrackOwnAMergedArray) {
    Add(0, {0xFF, 0x2F, 0x00}); // deleted when the merged events come in
    ItemArray merged;
    for (int i = 0; i < 3; ++i) {
        auto* e = new SmfEvent;
        const Bytes on = {0x90, static_cast<uint8_t>(0x3C + i), 0x64};
        ASSERT_TRUE(e->Set(0, i * 10, 0, on.data(), 3));
        ASSERT_TRUE(merged.Append(e));
    }
    track.TakeEvents(merged);
    // An emptied source leaves the track as the one owner of the three events.
    EXPECT_EQ(merged.GetCount(), 0);
    ASSERT_EQ(track.GetEventCount(), 3);
    EXPECT_EQ(track.GetEventAt(2)->GetData1(), 0x3E);
    // The track deletes them (the sanitizer build reports a leak otherwise).
}

} // namespace
