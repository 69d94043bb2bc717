// The protocol and the transfers against the NovoX simulator, reached
// through the real port library as the device "NovoX Simulator", on a clock
// 10 times faster than real time. Every test gets its own simulator memory
// and its own faults.

#include "bulkfile/bulk_file.h"
#include "devicelink/device_session.h"
#include "devicelink/link_ui.h"
#include "devicelink/port_binding.h"
#include "devicelink/protocol.h"
#include "devicelink/transfer.h"
#include "fromsmf/smf_to_song.h"
#include "platform/clock.h"
#include "platform/messagebox.h"
#include "simulator/simulator.h"
#include "song/song_image.h"
#include "tosmf/song_to_smf.h"
#include "support/program_midi.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using song::SongImage;
using bulkfile::ListEntry;
using bulkfile::PatternEntry;
using bulkfile::RecordBelongsTo;
using bulkfile::SongEntry;
using bulkfile::ValidateBulkFile;
using bulkfile::kBulkHeaderSize;
using bulkfile::kBulkRecordSize;
using bulkfile::kSongCount;
using fromsmf::ConvertSmfToSong;
using fromsmf::CountSongBlocks;
using devicelink::kMsgBulkReceiveError;

namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;
using Bytes = std::vector<uint8_t>;

// This factor has to match the "10" that Start puts into NOVOX_TIME_SCALE: one drives the
// program's clock, the other the simulator's. With the two apart, a gap set in a fault and the
// time the session waits for it would no longer be on the same scale. At 10, a gap of 2000 ms
// takes 200 ms of real time.
constexpr double kScale = 10;

// GoogleTest builds a new fixture object for each test, so the folder, the recorder and the
// session start afresh. The clock and the environment belong to the whole process, which is why
// Start sets them again for every test and TearDown takes the clock back.
class SimulatorLink : public testing::Test {
protected:
    // Loads the port library with the simulator's state and faults taken
    // from the environment, as the simulator reads them when it starts.
    void SetUp() override {
        // The window-free builds have no port library.
        if (!std::filesystem::exists(testsupport::BuildDir() + "/libportlynx.so"))
            GTEST_SKIP() << "libportlynx.so is not part of this build";
    }
    // Kept out of SetUp because each test chooses its own faults and memory, and both must be in
    // place before the port library is loaded. A test has to call it before it uses the session.
    void Start(const std::string& faults = "", const simulator::Memory* memory = nullptr) {
        // Without a memory no state file is written, and the tests then count on the simulator
        // holding the content of DefaultMemory().
        if (memory) {
            ASSERT_TRUE(simulator::SaveMemory(dir.File("state.blk"), *memory));
        }
        // The last argument, 1, overwrites what an earlier test in the same process has set.
        // Without it the first test's folder and faults would stay in force for the tests after
        // it.
        setenv("NOVOX_SIM_STATE", dir.File("state.blk").c_str(), 1);
        setenv("NOVOX_SIM_FAULTS", faults.c_str(), 1);
        setenv("NOVOX_TIME_SCALE", "10", 1);
        platform::SetClock(&clock);
        ASSERT_EQ(session.LoadPortLibrary(), 1) << "libportlynx.so beside the test program";
        testsupport::RegisterProgramMidiBackends();
        // The numbers can be looked up only now that the library is loaded and the backends are
        // registered. A negative number means that no device has this name, hence the checks for 0
        // or more.
        session.inDeviceNumber = devicelink::FindInputDevice("NovoX Simulator");
        session.outDeviceNumber = devicelink::FindOutputDevice("NovoX Simulator");
        ASSERT_GE(session.inDeviceNumber, 0);
        ASSERT_GE(session.outDeviceNumber, 0);
    }
    void TearDown() override {
        // GoogleTest runs TearDown after a skipped test too, so this call also comes when Start
        // never loaded a library.
        session.UnloadPortLibrary();
        // The clock is a member of this fixture and goes away with it, so the global pointer to it
        // must be withdrawn before that.
        platform::SetClock(nullptr);
    }
    std::vector<std::string> Messages() const { return box.recorder.Texts(); }

    // The records of a bulk file that are song or pattern blocks.
    static std::vector<Bytes> Blocks(const std::string& path) {
        // Gives back each block as the 158 bytes of its message, in file order. A file with
        // nothing after its header gives an empty list.
        const Bytes file = ReadBytes(path);
        std::vector<Bytes> out;
        // The step is the record size, while the bound asks for no more than the 158 bytes that
        // are copied, so the copy below never reads past the end of the file.
        for (size_t at = kBulkHeaderSize; at + 158 <= file.size(); at += kBulkRecordSize) {
            Bytes record(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + 158));
            // Each record is tested against its own number, taken from byte 7, once as a song and
            // once as a pattern. The number therefore matches by itself and the kind of the record
            // decides, which keeps foreign messages out of the result.
            if (RecordBelongsTo(record.data(), record.size(), false, record[7]) ||
                RecordBelongsTo(record.data(), record.size(), true, record[7]))
                out.push_back(record);
        }
        return out;
    }
    // The simulator's blocks are copied into the same type that Blocks returns, so that EXPECT_EQ
    // can compare the two lists. The comparison covers the order as well as the bytes of the
    // blocks.
    static std::vector<Bytes> DefaultBlocks() {
        std::vector<Bytes> out;
        for (const auto& b : simulator::DumpAllBlocks(simulator::DefaultMemory())) out.emplace_back(b.begin(), b.end());
        return out;
    }

    // Declared first and so destroyed last: the folder with the state file is still there while
    // the session, the recorder and the clock are taken down.
    TempDir dir;
    platform::ScaledClock clock{kScale};
    platform::ScopedMessageRecorder box;
    devicelink::DeviceSession session;
};

// A full round trip: back up, clear the songs, restore, back up again. The first backup is also
// compared with the simulator's known content, since two equally wrong backups would still equal
// each other.
TEST_F(SimulatorLink, ABackupRestoredAfterClearingListsAndDumpsExactlyAsBefore) {
    Start();
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    const std::string first = dir.File("first.blk");
    ASSERT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(first)).Code(), 1);
    EXPECT_EQ(Blocks(first), DefaultBlocks());

    for (int s = 0; s < kSongCount; ++s) session.ClearSong(s);
    ASSERT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 1);
    // The zero sizes prove that the clears reached the device. Without this check the test would
    // pass even if the restore sent nothing, because the old songs would still be there.
    for (int s = 0; s < kSongCount; ++s) EXPECT_EQ(ListEntry::SizeOf(SongEntry(session.deviceSongList.data(), s)), 0);

    ASSERT_TRUE(platform::Tell(nullptr, ValidateBulkFile(first)));
    ASSERT_EQ(Tell(session, nullptr, session.SendBulkFile(first)).Code(), 1);
    const std::string second = dir.File("second.blk");
    ASSERT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(second)).Code(), 1);
    EXPECT_EQ(ReadBytes(second), ReadBytes(first));
    EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
    EXPECT_TRUE(Messages().empty());
}

// The numbers in the calls count from 0: song 1 of the file goes to place 11 and pattern 0 to
// place 29. Source and target differ so that a transfer ignoring the target number shows up in the
// lists.
TEST_F(SimulatorLink, OneSongAndOnePatternOfABackupGoBackUnderOtherNumbers) {
    Start();
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    const std::string backup = dir.File("backup.blk");
    ASSERT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(backup)).Code(), 1);
    // This fills the lists of the file, while the two requests further down fill those of the
    // device. The device lists are asked for after both sends, as an earlier answer would show the
    // old entries.
    ASSERT_TRUE(Tell(session, nullptr, session.ReadBulkFileLists(backup)));
    ASSERT_EQ(Tell(session, nullptr, session.SendBulkItem(backup, false, 1, 11)).Code(), 1);
    ASSERT_EQ(Tell(session, nullptr, session.SendBulkItem(backup, true, 0, 29)).Code(), 1);
    ASSERT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 1);
    ASSERT_EQ(Tell(session, nullptr, session.RequestPatternList()).Code(), 1);
    // SongEntry returns a pointer into the list, so the 16 bytes of each entry are copied into
    // vectors to compare contents and not addresses.
    EXPECT_EQ(Bytes(SongEntry(session.deviceSongList.data(), 11), SongEntry(session.deviceSongList.data(), 11) + 16),
              Bytes(SongEntry(session.fileSongList.data(), 1), SongEntry(session.fileSongList.data(), 1) + 16));
    EXPECT_EQ(Bytes(PatternEntry(session.devicePatternList.data(), 29), PatternEntry(session.devicePatternList.data(), 29) + 16),
              Bytes(PatternEntry(session.filePatternList.data(), 0), PatternEntry(session.filePatternList.data(), 0) + 16));
    EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
}

TEST_F(SimulatorLink, ASongFetchedAsAMidiFileAndSentBackKeepsItsSize) {
    Start();
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    ASSERT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 1);
    // An empty first song would give nothing to convert, and the size comparison at the end would
    // mean little.
    ASSERT_GT(ListEntry::SizeOf(SongEntry(session.deviceSongList.data(), 0)), 0);
    session.addAmbitHeader = 0;
    const std::string mid = dir.File("song1.mid");
    ASSERT_EQ(Tell(session, nullptr, session.ConvertSongToFile(mid, 0, session.addAmbitHeader)).Code(), 1);
    const Bytes file = ReadBytes(mid);
    // An ASSERT, because the next line takes four bytes from the start of the file and must not do
    // so on a shorter one.
    ASSERT_GE(file.size(), 22u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'M', 'T', 'h', 'd'}));

    // The way back: the MIDI file becomes a song image, and the image goes to place 9. The size
    // the device then lists is compared with the block count of that image, not with the size the
    // original song had in place 0.
    SongImage image;
    ASSERT_EQ(ConvertSmfToSong(mid, image), 1);
    const int blocks = CountSongBlocks(image);
    ASSERT_GT(blocks, 0);
    ASSERT_EQ(Tell(session, nullptr, session.SendConvertedSong(image, 9)).Code(), 1);
    ASSERT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 1);
    EXPECT_EQ(ListEntry::SizeOf(SongEntry(session.deviceSongList.data(), 9)), blocks);
    EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
    EXPECT_TRUE(Messages().empty());
}

// The device never answers, so the handshake ends at its first question. Comparing the whole list
// of messages also proves that the user sees one message and not several.
TEST_F(SimulatorLink, ASilentDeviceFailsTheConnectionCheck) {
    Start("silent");
    EXPECT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{devicelink::kMsgNoIdentity});
}

// The message tells this failure from that of a silent device: here the identity is answered, and
// the switch that follows it is not confirmed.
TEST_F(SimulatorLink, ADeviceThatStaysOutOfBulkModeFailsTheSwitch) {
    Start("no-bulk-mode");
    EXPECT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{devicelink::kMsgNoBulkMode});
}

TEST_F(SimulatorLink, ADumpThatStopsEarlyFailsTheBackupAndTheSongReceiveAndKeepsTheOldFiles) {
    Start("stop-after=3");
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    const std::string backup = dir.File("backup.blk");
    // Stands for an older backup under the same name. The failed receive must leave these three
    // bytes alone, so received data may not go straight into the target file.
    WriteBytes(backup, {1, 2, 3});
    // Silence ends a whole dump; the lists, asked for first, say how many
    // blocks each song and pattern takes, and three are too few.
    EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(backup)).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkReceiveError});
    EXPECT_EQ(ReadBytes(backup), (Bytes{1, 2, 3}));
    // Empties the recorder so that the next comparison sees the message of the song receive alone.
    box.recorder.calls.clear();
    ASSERT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 1);
    // With three blocks or fewer the song would be complete before the dump stops, and the receive
    // below would rightly succeed.
    ASSERT_GT(ListEntry::SizeOf(SongEntry(session.deviceSongList.data(), 0)), 3);
    EXPECT_EQ(Tell(session, nullptr, session.ConvertSongToFile(dir.File("song.mid"), 0, session.addAmbitHeader)).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkReceiveError});
    EXPECT_FALSE(std::filesystem::exists(dir.File("song.mid")));
    EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
}

// One missing block is enough to make the receive return 0 and report the receive error. Bulk mode
// must still be left properly after that.
TEST_F(SimulatorLink, ADroppedBlockFailsTheSongReceive) {
    Start("drop-block=2");
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    ASSERT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 1);
    EXPECT_EQ(Tell(session, nullptr, session.ConvertSongToFile(dir.File("song.mid"), 1, session.addAmbitHeader)).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkReceiveError});
    EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
}

TEST_F(SimulatorLink, NoiseOnTheLineLosesNothing) {
    Start("noise");
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    const std::string backup = dir.File("backup.blk");
    ASSERT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(backup)).Code(), 1);
    // Foreign messages become records of their own; the blocks are all there.
    EXPECT_EQ(Blocks(backup), DefaultBlocks());
    ASSERT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 1);
    // Converting a song has to pick its blocks out of the same noise, and with code 1 it must not
    // report a fault.
    EXPECT_EQ(Tell(session, nullptr, session.ConvertSongToFile(dir.File("song.mid"), 0, session.addAmbitHeader)).Code(), 1);
    EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SimulatorLink, AGapShorterThanThreeSecondsKeepsTheDumpGoing) {
    // A small memory keeps the slow dump short: one song of five blocks.
    simulator::Memory memory;
    // The first five blocks of the default dump serve as the song. Byte 7 is then set to 0 in each
    // of them, so that the number in the block agrees with the place, songs[0], that holds it.
    memory.songs[0] = simulator::DumpAllBlocks(simulator::DefaultMemory());
    memory.songs[0].resize(5);
    for (auto& b : memory.songs[0]) b[7] = 0;
    // The four gaps between five blocks take 8000 ms of program time, about 0.8 s in reality. Each
    // lasts 2000 ms and stays under the limit of three seconds, so the silence is not taken for
    // the end of the dump.
    Start("gap=2000", &memory);
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    const std::string backup = dir.File("backup.blk");
    ASSERT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(backup)).Code(), 1);
    EXPECT_EQ(Blocks(backup).size(), 5u);
}

// The wait of three seconds is over before a gap of 3500 ms is, so the dump counts as ended with
// one block received. That is fewer than the lists announced, and no backup file may appear.
TEST_F(SimulatorLink, AGapLongerThanThreeSecondsEndsTheDumpAfterItsFirstBlockAndFailsTheBackup) {
    Start("gap=3500");
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    const std::string backup = dir.File("backup.blk");
    EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(backup)).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkReceiveError});
    EXPECT_FALSE(std::filesystem::exists(backup));
}

TEST_F(SimulatorLink, ACancelledBackupLeavesNoFileAndBulkModeIsLeft) {
    // The gaps stretch the dump so that the cancel falls inside it: 3000 ms of program time leave
    // room for about seven gaps of 400 ms.
    Start("gap=400");
    ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    const std::string backup = dir.File("backup.blk");
    // ReceiveBulkFile does not return until the transfer is over, so the cancel has to come from a
    // second thread.
    std::thread canceller([&] {
        // Part way through the dump (program time).
        platform::PauseMs(3000);
        session.RequestTransferCancel();
    });
    // An EXPECT on purpose: a failed ASSERT would return before the join, and destroying a thread
    // that is still joinable ends the whole program.
    EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(backup)).Code(), 0);
    canceller.join();
    EXPECT_FALSE(std::filesystem::exists(backup));
    // Counting the entries also catches a partial file left under some other name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // the state file only
    EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
    // A cancel is the user's own wish and so shows no message, although the receive returns 0.
    EXPECT_TRUE(Messages().empty());
}

} // namespace

TEST_F(SimulatorLink, EveryCommandFindsItsDevicesAgainByNameWhateverNumberTheyHadBefore) {
    // The numbers chosen before the devices were renumbered (a device
    // unplugged and plugged in again, another one added): a stale number
    // would open another device or none.
    Start();
    // Built after Start, because the third pair needs the number found there. The pairs cover
    // numbers that are far too high, negative ones, and one just past the real output.
    const std::vector<std::pair<int32_t, int32_t>> staleNumbers = {
        {57, 57}, {-1, -1}, {session.outDeviceNumber + 1, -1}};
    for (const auto& [in, out] : staleNumbers) {
        // The names are what EnterBulkMode has to go by, as the numbers set next are wrong.
        session.inDeviceName = session.outDeviceName = "NovoX Simulator";
        session.inDeviceNumber = in;
        session.outDeviceNumber = out;
        // Code 1 shows that both directions work again, since the handshake needs an input and an
        // output. The next line checks the corrected input number directly.
        EXPECT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1) << in << " " << out << ": " << ::testing::PrintToString(Messages());
        EXPECT_EQ(session.inDeviceNumber, devicelink::FindInputDevice("NovoX Simulator"));
        EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
    }
    session.inDeviceName = session.outDeviceName = "";
}
