// The running simulator: what it answers to each message, at what pace, with
// which faults, and how its memory persists.

#include "sim_test_support.h"

#include "simulator/simulator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

using simtest::Bytes;

namespace {

// Song 3 "AB" in 9 blocks (3 track blocks, 6 header blocks) and pattern 34
// "GROOVE" in 2 blocks.
simulator::Memory FixtureMemory() {
    // Slots count from 0, so song 3 sits in songs[2] and pattern 34 in patterns[33]. The tests
    // below name songs and patterns by slot number too, as in SongClear(2) and PatternClear(33).
    simulator::Memory m;
    std::array<std::vector<uint8_t>, 20> tracks;
    // 300 bytes at 128 to a block take three blocks: two full ones and one with the remaining 44
    // bytes.
    tracks[0].assign(300, 0x9F);
    m.songs[2] = simulator::BuildSongBlocks(2, tracks, "AB", 1200, 0x1C);
    m.patterns[33] = simulator::BuildPatternBlocks(33, "GROOVE", std::vector<uint8_t>(100, 0x85));
    return m;
}

// A song of `count` track blocks, all with the same data byte.
std::vector<simulator::Block> SongOfBlocks(uint8_t number, size_t count, uint8_t fill) {
    std::array<std::vector<uint8_t>, 20> tracks;
    // The length is a multiple of 128, so the data fills exactly `count` blocks and no partly
    // filled one follows.
    tracks[3].assign(count * 128, fill);
    std::vector<simulator::Block> blocks = simulator::BuildSongBlocks(number, tracks, "", 1200, 0x1C);
    // Works because the track blocks come first in the result and the header blocks after them, so
    // cutting the tail leaves just the track data. A song built this way is shorter than a
    // complete one.
    blocks.resize(count); // the track blocks only
    return blocks;
}

// The record that a bulk file keeps for a message: the message, then zeros.
Bytes Record(const simulator::Block& b) {
    // A block is 158 bytes, so 50 zeros follow its closing 0xF7. Tests that send records therefore
    // also check that the device skips stray bytes between messages.
    Bytes r(208, 0x00);
    std::copy(b.begin(), b.end(), r.begin());
    return r;
}

// MIDI real-time bytes, 0xF8 to 0xFF, may stand anywhere, even inside a system exclusive message.
// Dropping them leaves the message itself, as 0xF0 and 0xF7 lie below that range.
Bytes StripRealTime(const Bytes& in) {
    Bytes out;
    for (uint8_t b : in)
        if (b < 0xF8) out.push_back(b);
    return out;
}

// Gives stored blocks the shape that Ask returns, one element per message handed over, so that a
// whole dump can be compared in order with a single EXPECT_EQ.
std::vector<Bytes> AsMessages(const std::vector<simulator::Block>& blocks) {
    std::vector<Bytes> out;
    for (const auto& b : blocks) out.push_back(simtest::ToBytes(b));
    return out;
}

// The device answers with the same bytes that set the mode: the "on" message serves both as
// acknowledgement and as the reply to a query while the mode is on, the "off" message as the reply
// while it is off.
const Bytes kAckOn = simtest::kBulkModeOn;
const Bytes kAnswerOff = simtest::kBulkModeOff;

// Members are destroyed in reverse order, so the device goes first, while the recorder it sends to
// and the clock still exist. Keep `device` last.
class SimulatorDevice : public ::testing::Test {
protected:
    // `memory` is just the starting content for a state file that does not exist yet. Once the
    // file at `statePath` exists, its content wins, which the persistence tests depend on.
    void Start(const simulator::Memory& memory, const std::string& statePath = "") {
        simulator::Simulator::Options o;
        o.statePath = statePath;
        o.initialMemory = memory;
        // On a restart the new simulator is built before the assignment destroys the old one. A
        // test that reopens the same state file must call device.reset() first, or the new
        // instance would load the file before the old one has saved it.
        device = std::make_unique<simulator::Simulator>(o);
        device->SetOutput(recorder.Output());
    }
    // ASSERT_EQ leaves just this helper, not the test that called it. The handshake runs before a
    // test sets its faults, since some of them would suppress the acknowledgement.
    void StartInBulkMode(const simulator::Memory& memory) {
        Start(memory);
        ASSERT_EQ(Ask(simtest::kBulkModeOn), std::vector<Bytes>{kAckOn});
    }
    // Returns what the device sent in reply, one element per output call, and an empty vector for
    // silence. Afterwards the recorder holds this exchange alone, which is why the timing tests
    // can read recorder.Times() and find nine entries for nine blocks.
    std::vector<Bytes> Ask(const Bytes& bytes) { return simtest::Exchange(*device, recorder, bytes); }

    simtest::FastClock clock;
    simtest::Recorder recorder;
    std::unique_ptr<simulator::Simulator> device;
};

} // namespace

TEST_F(SimulatorDevice, HandshakeAnswersTheIdentityRequestAndTheBulkModeMessages) {
    Start(FixtureMemory());
    EXPECT_EQ(Ask(simtest::kIdentityRequest), std::vector<Bytes>{simulator::IdentityReply()});
    EXPECT_EQ(Ask(simtest::kBulkModeQuery), std::vector<Bytes>{kAnswerOff}) << "not yet in bulk mode";
    EXPECT_EQ(Ask(simtest::kBulkModeOn), std::vector<Bytes>{kAckOn}) << "bulk mode on is acknowledged";
    EXPECT_TRUE(device->InBulkMode());
    EXPECT_EQ(Ask(simtest::kBulkModeQuery), std::vector<Bytes>{kAckOn});
    // Because "off" is silent, the query that follows is the way to see that it took effect.
    EXPECT_EQ(Ask(simtest::kBulkModeOff), std::vector<Bytes>{}) << "bulk mode off has no answer of its own";
    EXPECT_EQ(Ask(simtest::kBulkModeQuery), std::vector<Bytes>{kAnswerOff});
}

TEST_F(SimulatorDevice, OutsideBulkModeOnlyTheHandshakeIsServed) {
    Start(FixtureMemory());
    EXPECT_TRUE(Ask(simtest::kSongListRequest).empty());
    EXPECT_TRUE(Ask(simtest::kDumpAllRequest).empty());
    EXPECT_TRUE(Ask(simtest::SongClear(2)).empty());
    EXPECT_EQ(device->GetMemory(), FixtureMemory());
    // The three refused requests are counted, which shows that they were recognised as messages
    // and then passed over, not lost on the way in.
    EXPECT_EQ(device->GetStats().messagesIgnored, 3u);
}

TEST_F(SimulatorDevice, ListRequestsAreAnsweredWithTheListsOfItsMemory) {
    StartInBulkMode(FixtureMemory());
    std::vector<Bytes> songs = Ask(simtest::kSongListRequest);
    ASSERT_EQ(songs.size(), 1u);
    // 9 leading bytes, 20 songs at 16 bytes each, a checksum and the closing 0xF7: 9 + 320 + 2 =
    // 331.
    ASSERT_EQ(songs[0].size(), 331u);
    // The name is padded with spaces to 8 bytes, then comes the block count, 9. The next pair is
    // the 1200 given to BuildSongBlocks, split into 7-bit halves: 0x09 x 128 + 0x30 = 1152 + 48.
    // The 0x1C follows as it was passed in.
    const Bytes song3 = {'A', 'B', ' ', ' ', ' ', ' ', ' ', ' ', 0x00, 0x09, 0x09, 0x30, 0x1C, 0x00, 0x00, 0x00};
    // Entries of 16 bytes start at offset 9, so slot 2 begins 32 bytes further on.
    EXPECT_EQ(Bytes(songs[0].begin() + 9 + 32, songs[0].begin() + 9 + 48), song3);

    for (uint8_t half : {0, 1}) {
        std::vector<Bytes> list = Ask(simtest::PatternListRequest(half));
        ASSERT_EQ(list.size(), 1u);
        ASSERT_EQ(list[0].size(), 523u);
        EXPECT_EQ(list[0][8], half);
        // The last argument is the position of the checksum, the byte before the closing 0xF7: 521
        // in a message of 523 bytes, 156 in a block of 158.
        EXPECT_TRUE(simtest::ChecksumAddsUp(list[0], 4, 521));
    }
    EXPECT_TRUE(Ask(simtest::PatternListRequest(2)).empty()) << "there is no third half";
}

TEST_F(SimulatorDevice, DumpRequestsSendTheStoredBlocks) {
    simulator::Memory m = FixtureMemory();
    StartInBulkMode(m);
    std::vector<Bytes> all = Ask(simtest::kDumpAllRequest);
    EXPECT_EQ(all, AsMessages(simulator::DumpAllBlocks(m)));
    // The nine blocks of song 3 and the two of pattern 34. Empty slots add nothing to the dump.
    ASSERT_EQ(all.size(), 11u);
    for (const Bytes& b : all) {
        ASSERT_EQ(b.size(), 158u);
        EXPECT_TRUE(simtest::ChecksumAddsUp(b, 4, 156));
    }
    EXPECT_EQ(Ask(simtest::SongDumpRequest(2)), AsMessages(m.songs[2]));
    EXPECT_TRUE(Ask(simtest::SongDumpRequest(0)).empty()) << "an empty song sends no block";
    EXPECT_TRUE(Ask(simtest::SongDumpRequest(20)).empty()) << "there is no song 21";
}

TEST_F(SimulatorDevice, ClearsEmptyOneSongOnePatternOrEverything) {
    StartInBulkMode(FixtureMemory());
    Ask(simtest::SongClear(2));
    EXPECT_TRUE(device->GetMemory().songs[2].empty());
    EXPECT_FALSE(device->GetMemory().patterns[33].empty());
    Ask(simtest::PatternClear(33));
    EXPECT_EQ(device->GetMemory().UsedBlocks(), 0);

    // Replaces the memory of the running device and leaves bulk mode on, so the clears below are
    // still served without a new handshake.
    device->SetMemory(FixtureMemory());
    Ask(simtest::SongClear(20)); // no such song: nothing happens
    EXPECT_EQ(device->GetMemory(), FixtureMemory());
    // The message that opens a send-all empties the whole memory, so a restore starts from nothing
    // and does not merge with what was there.
    Ask(simtest::kSendAllPrelude);
    EXPECT_EQ(device->GetMemory(), simulator::Memory{});
}

TEST_F(SimulatorDevice, ReceivedSongReplacesTheOldOneAndArrivesAsBulkFileRecords) {
    StartInBulkMode(FixtureMemory());
    std::vector<simulator::Block> song = SongOfBlocks(2, 3, 0x33);
    // The three records go in as one run of 624 bytes. The device has to find the message
    // boundaries itself and skip the zeros between them.
    Bytes stream;
    for (const auto& b : song) {
        Bytes r = Record(b);
        stream.insert(stream.end(), r.begin(), r.end());
    }
    EXPECT_TRUE(Ask(stream).empty()) << "blocks are taken without an answer";
    // The first block of a reception empties the slot and the following ones are appended. Without
    // the emptying the song would have 12 blocks here.
    EXPECT_EQ(device->GetMemory().songs[2], song) << "the old 9 blocks are gone";

    // The same song again after another message is a new reception.
    Ask(simtest::kSongListRequest);
    std::vector<simulator::Block> again = SongOfBlocks(2, 2, 0x44);
    for (const auto& b : again) Ask(Record(b));
    EXPECT_EQ(device->GetMemory().songs[2], again);
    EXPECT_EQ(device->GetMemory().patterns[33], FixtureMemory().patterns[33]);
    // 3 blocks from the first reception and 2 from the second. The counter runs on when stored
    // blocks are replaced.
    EXPECT_EQ(device->GetStats().blocksStored, 5u);
}

TEST_F(SimulatorDevice, AnotherMakersMessageBetweenBlocksDoesNotCutASongInTwo) {
    StartInBulkMode(FixtureMemory());
    std::vector<simulator::Block> song = SongOfBlocks(6, 4, 0x66);
    const Bytes foreign = {0xF0, 0x7D, 0x10, 0x01, 0x02, 0x03, 0xF7}; // recorded from a busy cable
    Ask(Record(song[0]));
    Ask(Record(song[1]));
    // The maker byte 0x7D is not the 0x43 of the sequencer's messages, so this must leave the
    // reception open. If it ended it, song[2] would start afresh and the slot would hold the last
    // two blocks instead of four.
    Ask(foreign);
    Ask(Record(song[2]));
    Ask(Record(song[3]));
    EXPECT_EQ(device->GetMemory().songs[6], song);
}

TEST_F(SimulatorDevice, DamagedBlocksAndBlocksForAFullMemoryAreRefused) {
    simulator::Memory full;
    // Just the number of blocks matters here: 1000 of them use up the whole memory. They are put
    // in place with SetMemory, so it does not matter that song blocks sit in a pattern slot.
    full.patterns[0] = std::vector<simulator::Block>(1000, SongOfBlocks(0, 1, 0x11)[0]);
    StartInBulkMode(FixtureMemory());

    simulator::Block damaged = SongOfBlocks(4, 1, 0x22)[0];
    // Flipping the lowest bit keeps the byte below 0x80, so the message is still framed correctly
    // and the checksum is what gives the damage away.
    damaged[80] ^= 0x01;
    Ask(Record(damaged));
    EXPECT_TRUE(device->GetMemory().songs[4].empty());

    device->SetMemory(full);
    Ask(Record(SongOfBlocks(4, 1, 0x22)[0]));
    EXPECT_TRUE(device->GetMemory().songs[4].empty()) << "no room for a 1001st block";
    // One for the wrong checksum and one for the full memory: both kinds of refusal go into the
    // same counter.
    EXPECT_EQ(device->GetStats().blocksRejected, 2u);
}

TEST(SimulatorInput, AFloodDuringADumpIsCutAtTheInputLimit) {
    // Real time: the dump of 1000 blocks takes 50 seconds, so the flood
    // below certainly arrives while the device is busy with it.
    simulator::Memory full;
    full.songs[0] = SongOfBlocks(0, 1000, 0x11);
    simulator::Simulator::Options o;
    o.initialMemory = full;
    simulator::Simulator device(o);
    // Sets the mode directly, without the message exchange, as this test has no recorder to
    // collect an acknowledgement.
    device.SetBulkMode(true);
    device.Receive(simtest::kDumpAllRequest);
    Bytes flood;
    for (int i = 0; i < 5000; ++i) flood.insert(flood.end(), simtest::kSongListRequest.begin(), simtest::kSongListRequest.end());
    device.Receive(flood);
    simulator::Simulator::Stats stats = device.GetStats();
    // At most 4096 messages wait, so 5000 - 4096 = 904 are dropped. It is 905 if the dump request
    // itself is still waiting and takes up one of the places when the flood comes in.
    EXPECT_GE(stats.messagesDropped, 5000u - 4096u);
    EXPECT_LE(stats.messagesDropped, 5000u - 4096u + 1u);
}

// The fixed seed makes the traffic the same on each run, so a failure can be repeated.
TEST(SimulatorInput, MangledTrafficNeverLeavesAnInvalidBlockInMemory) {
    // Seeded random traffic: the program's messages and blocks, cut, joined,
    // with bytes flipped and noise sprinkled in, fed in random pieces. The
    // device stays silent, so nothing waits on the wire.
    std::mt19937 random(20261216);
    // Gives 0 to n - 1, so n must not be 0. The templates are never empty, and neither is a
    // message after the changes below.
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    std::vector<Bytes> templates = {simtest::kIdentityRequest, simtest::kBulkModeOn, simtest::kBulkModeOff,
                                    simtest::kBulkModeQuery, simtest::kSongListRequest, simtest::kDumpAllRequest,
                                    simtest::kSendAllPrelude, simtest::PatternListRequest(1), simtest::SongDumpRequest(2),
                                    simtest::SongClear(3), simtest::PatternClear(40)};
    for (const auto& b : simulator::DumpAllBlocks(simulator::DefaultMemory())) templates.push_back(Record(b));
    for (uint8_t n : {0, 19, 63})
        for (const auto& b : simulator::BuildPatternBlocks(n, "P", Bytes(300, 0x90))) templates.push_back(Record(b));

    simulator::Simulator::Options o;
    o.initialMemory = FixtureMemory();
    o.faults.silent = true;
    simulator::Simulator device(o);
    device.SetBulkMode(true);
    for (int round = 0; round < 3000; ++round) {
        Bytes m = templates[pick(templates.size())];
        // Values 3 and 4 both reach the default, so about two in five messages go in intact and
        // the memory keeps filling with good blocks among the damaged ones.
        switch (pick(5)) {
        case 0: m[pick(m.size())] = static_cast<uint8_t>(random()); break;       // a byte flipped
        // Leaves between 1 byte and the full length. A message cut before its 0xF7 runs into
        // whatever is sent next.
        case 1: m.resize(pick(m.size()) + 1); break;                              // cut short
        case 2: m.insert(m.begin() + static_cast<long>(pick(m.size())), 0xF8); break; // noise inside
        default: break;                                                           // intact
        }
        for (size_t at = 0; at < m.size();) {
            // Pieces of 1 to 300 bytes: a 208-byte record may arrive whole or in several calls, so
            // the device must carry a partial message over from one Receive to the next.
            size_t piece = std::min(m.size() - at, pick(300) + 1);
            device.Receive(m.data() + at, piece);
            at += piece;
        }
    }
    // Receive can return before the input has been worked through, so the memory is read after the
    // device has gone idle.
    ASSERT_TRUE(device.WaitIdle(600000));
    simulator::Memory memory = device.GetMemory();
    EXPECT_LE(memory.UsedBlocks(), simulator::kMemoryBlocks);
    for (int kind = 0; kind < 2; ++kind) {
        // The songs and patterns are containers of different lengths. Copying both into vectors
        // gives the two branches one type, and the const reference keeps the temporary alive for
        // the loop.
        const auto& slots = kind == 0 ? std::vector<std::vector<simulator::Block>>(memory.songs.begin(), memory.songs.end())
                                      : std::vector<std::vector<simulator::Block>>(memory.patterns.begin(), memory.patterns.end());
        for (size_t n = 0; n < slots.size(); ++n) {
            for (const auto& b : slots[n]) {
                EXPECT_TRUE(simulator::IsValidItemBlock(b.data(), b.size()));
                // Byte 6 tells the kind, 0x11 for a song and 0x12 for a pattern, and byte 7 the
                // slot counted from 0. Together the two checks show that each block lies in the
                // slot it names.
                EXPECT_EQ(b[6], kind == 0 ? 0x11 : 0x12);
                EXPECT_EQ(b[7], n);
            }
        }
    }
    // These two guard the test itself: without a stored and a refused block in the run, the checks
    // above would prove little.
    EXPECT_GT(device.GetStats().blocksStored, 0u);
    EXPECT_GT(device.GetStats().blocksRejected, 0u);
}

TEST_F(SimulatorDevice, AnswersLeaveAtMidiWireSpeed) {
    StartInBulkMode(FixtureMemory());
    uint64_t asked = platform::NowMs();
    std::vector<Bytes> dump = Ask(simtest::SongDumpRequest(2));
    std::vector<uint64_t> times = recorder.Times();
    ASSERT_EQ(times.size(), 9u);
    // 158 bytes at 320 us each: 50.56 ms a block, handed over when the last
    // byte is out.
    EXPECT_GE(times[0] - asked, 50u);
    // Nine blocks take 455.04 ms. The clock counts whole milliseconds, so the bounds are rounded
    // down.
    EXPECT_GE(times[8] - asked, 455u); // 9 x 50.56
}

struct FaultCase {
    const char* faults;
    std::vector<int> blocksSent; // positions (from 1) of song 3's blocks that arrive
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FaultCase. It makes a failing case show its fault text.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << '"' << c.faults << '"'; }

class SimulatorDumpFaults : public SimulatorDevice, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimulatorDumpFaults, ShapeTheDump) {
    simulator::Memory m = FixtureMemory();
    StartInBulkMode(m);
    simulator::Faults f;
    ASSERT_TRUE(simulator::Faults::Parse(GetParam().faults, f));
    // Set after the handshake, because with "silent" the device would not have acknowledged bulk
    // mode.
    device->SetFaults(f);
    std::vector<Bytes> expected;
    for (int p : GetParam().blocksSent) expected.push_back(simtest::ToBytes(m.songs[2][static_cast<size_t>(p - 1)]));
    EXPECT_EQ(Ask(simtest::SongDumpRequest(2)), expected);
}

// Positions count dropped blocks too: "stop-after=3,drop-block=2" passes positions 1 to 3 and
// leaves out the second, so 1 and 3 arrive, not three blocks. A value of 0 is a real limit and
// differs from leaving the fault out.
INSTANTIATE_TEST_SUITE_P(Faults, SimulatorDumpFaults,
                         ::testing::Values(FaultCase{"", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                           FaultCase{"stop-after=4", {1, 2, 3, 4}},
                                           FaultCase{"stop-after=0", {}},
                                           FaultCase{"drop-block=1", {2, 3, 4, 5, 6, 7, 8, 9}},
                                           FaultCase{"drop-block=5", {1, 2, 3, 4, 6, 7, 8, 9}},
                                           FaultCase{"stop-after=3,drop-block=2", {1, 3}},
                                           FaultCase{"silent", {}}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             // GoogleTest accepts letters, digits and underscores in these names
                             // and no empty name, so "stop-after=4" becomes "stop_after_4" and the
                             // case without faults is called "none".
                             std::string name = info.param.faults[0] ? info.param.faults : "none";
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(SimulatorDevice, CorruptBlockFaultChangesOneDataByteOfThatBlockAndBreaksItsChecksum) {
    const simulator::Memory m = FixtureMemory();
    // The first, a middle and the last of the nine blocks. The fault counts from 1, hence the i +
    // 1 below.
    for (int k : {1, 5, 9}) {
        SCOPED_TRACE(k);
        StartInBulkMode(m);
        device->SetFaults({.corruptBlock = k});
        const std::vector<Bytes> got = Ask(simtest::SongDumpRequest(2));
        ASSERT_EQ(got.size(), 9u) << "nothing left out";
        for (size_t i = 0; i < got.size(); ++i) {
            const Bytes sent = simtest::ToBytes(m.songs[2][i]);
            if (static_cast<int>(i) + 1 != k) {
                EXPECT_EQ(got[i], sent) << "block " << i + 1;
                continue;
            }
            ASSERT_EQ(got[i].size(), sent.size());
            std::vector<size_t> changed;
            for (size_t b = 0; b < sent.size(); ++b)
                if (got[i][b] != sent[b]) changed.push_back(b);
            ASSERT_EQ(changed.size(), 1u);
            EXPECT_GE(changed[0], 9u) << "a data byte, not the header";
            EXPECT_LE(changed[0], 155u) << "a data byte, not the checksum";
            // Still a 7-bit value, so the damaged block keeps its framing and length, and a
            // receiver can notice the damage by the checksum alone.
            EXPECT_LT(got[i][changed[0]], 0x80);
            EXPECT_FALSE(simtest::ChecksumAddsUp(got[i], 4, 156));
            EXPECT_FALSE(simulator::IsValidItemBlock(got[i].data(), got[i].size()));
        }
        EXPECT_EQ(device->GetMemory(), m) << "only what goes out is damaged";
    }
}

TEST_F(SimulatorDevice, StopReceiveFaultTakesKBlocksThenNeitherStoresNorAnswersUntilTheFaultsAreSetAgain) {
    const std::vector<simulator::Block> song = SongOfBlocks(5, 4, 0x55);
    // 0 means that the device is deaf from the start, which is not the same as leaving stopReceive
    // at its default, where nothing is cut off.
    for (size_t k : {0u, 2u}) {
        SCOPED_TRACE(k);
        StartInBulkMode(FixtureMemory());
        device->SetFaults({.stopReceive = static_cast<int>(k)});
        for (const auto& b : song) EXPECT_TRUE(Ask(Record(b)).empty());
        // With k = 2 the first two of the four blocks are kept. The part already received stays in
        // memory when the device goes deaf.
        EXPECT_EQ(device->GetMemory().songs[5], std::vector<simulator::Block>(song.begin(), song.begin() + static_cast<long>(k)));
        // Gone, as if its cable were pulled: not even the identity request.
        for (const Bytes& request : {simtest::kIdentityRequest, simtest::kBulkModeQuery, simtest::kSongListRequest,
                                     simtest::kBulkModeOff})
            EXPECT_TRUE(Ask(request).empty());
        EXPECT_TRUE(device->InBulkMode()) << "the bulk-mode off did not reach it";

        // Default faults lift the stop without a restart of the device.
        device->SetFaults({});
        EXPECT_EQ(Ask(simtest::kIdentityRequest), std::vector<Bytes>{simulator::IdentityReply()}) << "plugged in again";
    }
}

TEST(SimulatorBurst, HandsAWholeDumpOverFasterThanTheLineCouldCarryIt) {
    // Real time: 200 blocks take 10.1 s on a 31 250-baud line; in a burst
    // they are all handed over in a small part of that.
    simtest::FastClock realTime(1.0);
    // A factor of 1.0 makes program time run as fast as real time, so the bound at the end
    // measures the actual handover.
    simulator::Memory m;
    m.songs[0] = SongOfBlocks(0, 200, 0x11);
    simulator::Simulator::Options o;
    o.initialMemory = m;
    o.faults.burst = true;
    simulator::Simulator device(o);
    simtest::Recorder recorder;
    device.SetOutput(recorder.Output());
    device.SetBulkMode(true);
    const uint64_t asked = platform::NowMs();
    EXPECT_EQ(simtest::Exchange(device, recorder, simtest::SongDumpRequest(0)), AsMessages(m.songs[0]));
    const std::vector<uint64_t> times = recorder.Times();
    ASSERT_EQ(times.size(), 200u);
    // 200 x 50.56 ms is about 10.1 s on the line. The bound is a quarter of that, which leaves
    // room for a slow machine.
    EXPECT_LT(times.back() - asked, 2500u);
}

TEST_F(SimulatorDevice, SilentDeviceAnswersNothingAtAll) {
    Start(FixtureMemory());
    device->SetFaults({.silent = true});
    EXPECT_TRUE(Ask(simtest::kIdentityRequest).empty());
    EXPECT_TRUE(Ask(simtest::kBulkModeOn).empty());
    EXPECT_TRUE(Ask(simtest::kBulkModeQuery).empty());
}

TEST_F(SimulatorDevice, NoBulkModeFaultAnswersIdentityButNeverConfirmsBulkMode) {
    Start(FixtureMemory());
    device->SetFaults({.noBulkMode = true});
    EXPECT_EQ(Ask(simtest::kIdentityRequest), std::vector<Bytes>{simulator::IdentityReply()});
    EXPECT_TRUE(Ask(simtest::kBulkModeOn).empty());
    // The "on" message went unanswered and also had no effect: the query still reports "off", and
    // the list request below is refused as it is outside bulk mode.
    EXPECT_EQ(Ask(simtest::kBulkModeQuery), std::vector<Bytes>{kAnswerOff});
    EXPECT_TRUE(Ask(simtest::kSongListRequest).empty());
}

TEST_F(SimulatorDevice, GapFaultPausesBetweenDumpBlocks) {
    StartInBulkMode(FixtureMemory());
    device->SetFaults({.gapMs = 300});
    Ask(simtest::SongDumpRequest(2));
    std::vector<uint64_t> t = recorder.Times();
    ASSERT_EQ(t.size(), 9u);
    // Starts at 1 because the pause lies between blocks, and the first one has no predecessor to
    // measure from.
    for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 350u) << "block " << i; // 300 + 50.56
}

TEST_F(SimulatorDevice, NoiseFaultAddsRealTimeBytesAndForeignMessagesAroundIntactAnswers) {
    simulator::Memory m;
    // 40 x 50.56 ms = 2.02 s, long enough for at least one of the foreign messages that come once
    // a second.
    m.songs[0] = SongOfBlocks(0, 40, 0x5A); // about two seconds of dump
    StartInBulkMode(m);
    device->SetFaults({.noise = true});
    std::vector<Bytes> got = Ask(simtest::kDumpAllRequest);

    std::vector<Bytes> blocks, foreign;
    bool realTimeInside = false;
    for (const Bytes& call : got) {
        Bytes clean = StripRealTime(call);
        ASSERT_FALSE(clean.empty());
        ASSERT_EQ(clean.front(), 0xF0);
        // One of the removed bytes is the active sensing in front. More than one means that a
        // timing clock was in the call as well.
        realTimeInside = realTimeInside || (call.size() > 1 && call.size() - clean.size() > 1);
        EXPECT_EQ(call.front(), 0xFE) << "active sensing goes ahead of every message";
        (clean[1] == 0x43 ? blocks : foreign).push_back(clean);
    }
    EXPECT_EQ(blocks, AsMessages(m.songs[0])) << "every block arrives intact once real-time bytes are dropped";
    EXPECT_TRUE(realTimeInside) << "timing clocks sit inside the long messages";
    EXPECT_GE(foreign.size(), 1u) << "a foreign message comes every second";
    for (const Bytes& f : foreign) EXPECT_EQ(f.back(), 0xF7);

    // Short answers carry a timing clock inside them as well.
    std::vector<Bytes> identity = Ask(simtest::kIdentityRequest);
    // A foreign message may be among the calls, so the reply is picked out by 0x7E, the identifier
    // that MIDI gives to universal non-real-time messages such as this one.
    auto it = std::find_if(identity.begin(), identity.end(),
                           [](const Bytes& c) { return StripRealTime(c).at(1) == 0x7E; });
    ASSERT_NE(it, identity.end());
    const Bytes& reply = *it;
    EXPECT_EQ(reply.size(), 17u) << "active sensing ahead, a timing clock inside";
    // Skips the active sensing byte and 0xF0 at the front and 0xF7 at the end, so the clock
    // counted here really lies inside the message.
    EXPECT_EQ(std::count(reply.begin() + 2, reply.end() - 1, 0xF8), 1);
    EXPECT_EQ(StripRealTime(reply), simulator::IdentityReply());
}

TEST(SimulatorNoise, SwitchedOnWhileIdleSendsAForeignMessageEverySecond) {
    // A slower clock than the fixture's: one program second is 50 real ms,
    // so scheduling delays stay far below the bounds checked here.
    simtest::FastClock clock(20.0);
    simtest::Recorder recorder;
    simulator::Simulator::Options o;
    o.initialMemory = FixtureMemory();
    simulator::Simulator device(o);
    device.SetOutput(recorder.Output());
    simtest::Exchange(device, recorder, simtest::kIdentityRequest); // then idle, waiting for input
    // Drops the identity reply, so that the calls counted below come from the noise alone.
    recorder.Clear();
    uint64_t on = platform::NowMs();
    device.SetFaults({.noise = true});
    ASSERT_TRUE(recorder.WaitForCalls(2, 20000));
    std::vector<Bytes> calls = recorder.Calls();
    std::vector<uint64_t> times = recorder.Times();
    for (const Bytes& c : calls) {
        Bytes clean = StripRealTime(c);
        // The shortest message that the next checks can describe: 0xF0, a maker byte and 0xF7.
        ASSERT_GE(clean.size(), 3u);
        EXPECT_EQ(clean.front(), 0xF0);
        EXPECT_NE(clean[1], 0x43) << "not one of the sequencer's own messages";
        EXPECT_EQ(clean.back(), 0xF7);
    }
    EXPECT_GE(times[0] - on, 1000u);
    // 30000 program ms are 1.5 real seconds at this clock rate, a generous bound for waking the
    // waiting thread.
    EXPECT_LT(times[0] - on, 30000u) << "the idle device does not sleep through the change";
    EXPECT_GE(times[1] - on, 2000u);
}

// --- persistence ---------------------------------------------------------------------

TEST_F(SimulatorDevice, MemoryPersistsAcrossTwoInstances) {
    testsupport::TempDir dir;
    std::string state = dir.File("data/novodesk/simulator.blk");
    Start(FixtureMemory(), state);
    Ask(simtest::kBulkModeOn);
    Ask(simtest::SongClear(2));
    std::vector<simulator::Block> pattern = simulator::BuildPatternBlocks(5, "KEPT", std::vector<uint8_t>(10, 0x90));
    for (const auto& b : pattern) Ask(Record(b));
    simulator::Memory before = device->GetMemory();
    device.reset(); // saves on the way out

    // Starts with an empty memory on purpose: if the state file were not read, the comparison
    // below would fail.
    Start(simulator::Memory{}, state);
    EXPECT_EQ(device->GetMemory(), before);
    EXPECT_TRUE(device->GetMemory().songs[2].empty());
    EXPECT_EQ(device->GetMemory().patterns[5], pattern);
}

TEST_F(SimulatorDevice, NewStateStartsWithTheBuiltInMemoryAndWritesIt) {
    testsupport::TempDir dir;
    std::string state = dir.File("simulator.blk");
    Start(simulator::DefaultMemory(), state);
    EXPECT_EQ(device->GetMemory(), simulator::DefaultMemory());
    EXPECT_TRUE(device->WaitIdle(1000));
    device.reset();
    simulator::Memory saved;
    // Nothing was changed in this run, so a file that loads here shows that a new state is written
    // even without an edit.
    ASSERT_TRUE(simulator::LoadMemory(state, saved));
    EXPECT_EQ(saved, simulator::DefaultMemory());
}

TEST_F(SimulatorDevice, ChangesAreSavedAfterAQuietSecondWithoutStopping) {
    testsupport::TempDir dir;
    std::string state = dir.File("simulator.blk");
    Start(FixtureMemory(), state);
    Ask(simtest::kBulkModeOn);
    Ask(simtest::PatternClear(33));
    // The pause counts program time and passes quickly under FastClock, whereas the disk needs
    // real time. That is why the loop below waits on the real clock.
    platform::PauseMs(1500); // program time: the simulator saves on its own after 1000 ms
    // The save runs on the simulator's thread; give it up to five real
    // seconds to reach the disk.
    simulator::Memory saved;
    for (int i = 0; i < 500; ++i) {
        if (simulator::LoadMemory(state, saved) && saved.patterns[33].empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(saved.patterns[33].empty());
    // `saved` starts out empty, so the pattern check alone would also pass if no file had been
    // loaded. Finding song 3 shows that the saved memory was really read.
    EXPECT_EQ(saved.songs[2], FixtureMemory().songs[2]);
}

TEST_F(SimulatorDevice, RestoredBackupListsAndDumpsExactlyAsBefore) {
    // Back up a device the way the program does: both lists, then every
    // message of the whole-memory dump as a 208-byte record.
    simulator::Memory original = simulator::DefaultMemory();
    // Adds songs 8 and 20 with fill bytes 0x27 and 0x33. Different lengths and contents make a
    // mix-up of slots visible.
    for (const auto& [number, blocks] : {std::pair<uint8_t, size_t>{7, 4}, {19, 2}})
        original.songs[number] = SongOfBlocks(number, blocks, static_cast<uint8_t>(0x20 + number));
    StartInBulkMode(original);
    // at(0) throws when no answer came, so a missing list fails the test instead of reading past
    // the end of an empty vector.
    Bytes songList = Ask(simtest::kSongListRequest).at(0);
    Bytes half0 = Ask(simtest::PatternListRequest(0)).at(0);
    Bytes half1 = Ask(simtest::PatternListRequest(1)).at(0);
    std::vector<Bytes> dump = Ask(simtest::kDumpAllRequest);
    device.reset();

    // Restore into a device that holds something else: the prelude, then
    // each record whole, padding included.
    simulator::Memory other = FixtureMemory();
    StartInBulkMode(other);
    // Without it the fixture's song 3 and pattern 34 could survive in slots that the backup leaves
    // empty, and the lists would differ.
    Ask(simtest::kSendAllPrelude);
    for (const Bytes& message : dump) {
        Bytes record(208, 0x00);
        std::copy(message.begin(), message.end(), record.begin());
        Ask(record);
    }
    EXPECT_EQ(Ask(simtest::kSongListRequest).at(0), songList);
    EXPECT_EQ(Ask(simtest::PatternListRequest(0)).at(0), half0);
    EXPECT_EQ(Ask(simtest::PatternListRequest(1)).at(0), half1);
    // The lists show the same names and counts, and this shows the same bytes in the same order,
    // so a second backup would equal the first.
    EXPECT_EQ(Ask(simtest::kDumpAllRequest), dump);
}
