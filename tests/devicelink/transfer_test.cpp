// Bulk receive, bulk send and the song receive against a scripted sequencer
// on a manual clock: records, pacing, progress, failures.

#include "bulkfile/bulk_file.h"
#include "song/bulk_block.h"
#include "bulkfile/header_template.h"
#include "devicelink/protocol.h"
#include "devicelink/transfer.h"
#include "link_fixture.h"
#include "song/song_image.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <signal.h>
#include <sys/resource.h>

using song::BlockChecksum;
using song::BuildSongBlockMessage;
using song::PackBlockData;
using song::SongImage;
using song::UnpackBlockData;
using bulkfile::BulkFile;
using bulkfile::BulkRecord;
using bulkfile::ListEntry;
using bulkfile::NewSongHeader;
using bulkfile::PatternListArea;
using bulkfile::SongEntry;
using bulkfile::SongListArea;
using bulkfile::WriteBulkFile;
using bulkfile::kBulkHeaderSize;
using bulkfile::kBulkRecordSize;
using bulkfile::kMsgBulkFileError;
using bulkfile::kMsgCantOpenFile;
using bulkfile::kMsgCouldntCreate;
using bulkfile::kMsgNotForNovoX;
using devicelink::kMsgBulkReceiveError;

namespace {

using linktest::Bytes;
using linktest::PatternListReply;
using linktest::SongBlock;
using linktest::SongListReply;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

const Bytes kPrelude = {0xF0, 0x43, 0x10, 0x5F, 0x18, 0x02, 0x00, 0x00, 0xF7};
const Bytes kDumpAll = {0xF0, 0x43, 0x20, 0x5F, 0x14, 0x00, 0x00, 0xF7};

size_t FilesIn(const TempDir& dir) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
}

class Transfer : public linktest::ScriptedDeviceTest {
protected:
    void SetUp() override {
        ScriptedDeviceTest::SetUp();
        // Songs 1 and 2 use 3 and 2 blocks, pattern 1 one block: 6 in use.
        device.songList = SongListReply({3, 2});
        device.patternLists = {PatternListReply(0, {1}), PatternListReply(1, {})};
        device.dump = {SongBlock(0, 0, 1), SongBlock(0, 0x7F, 2), SongBlock(0, 0x7F, 3), SongBlock(1, 0, 4),
                       SongBlock(1, 0x7F, 5), SongBlock(0, 0x7F, 6, true)};
        ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
    }
    TempDir dir;
};

Bytes ExpectedBulkFile(const Bytes& songList, const Bytes& patternList0, const Bytes& patternList1,
                       const std::vector<Bytes>& records) {
    Bytes file(kBulkHeaderSize, 0);
    std::copy(songList.begin() + 9, songList.begin() + 329, file.begin());
    std::copy(patternList0.begin() + 9, patternList0.begin() + 521, file.begin() + 336);
    std::copy(patternList1.begin() + 9, patternList1.begin() + 521, file.begin() + 336 + 512);
    for (const auto& r : records) {
        Bytes record(kBulkRecordSize, 0);
        std::copy(r.begin(), r.end(), record.begin());
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

TEST_F(Transfer, ABulkReceiveWritesBothListsAndEveryMessageUntilThreeSecondsOfSilence) {
    const std::string path = dir.File("backup.blk");
    const uint64_t t0 = clock.NowMs();
    ASSERT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path)).Code(), 1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(ReadBytes(path),
              ExpectedBulkFile(device.songList, device.patternLists[0], device.patternLists[1], device.dump));
    // Song list 16 ms in, answered 5 ms later; 100 ms, first half, 5 ms,
    // 200 ms, second half, 5 ms; 128 ms, the dump request.
    const uint64_t request = device.TimeOf(kDumpAll);
    EXPECT_EQ(request, t0 + 16 + 5 + 100 + 5 + 200 + 5 + 128);
    // The last block, 3 s of silence, then the final 400 ms.
    const uint64_t lastBlock = request + 5 + 6 * 51;
    EXPECT_EQ(clock.NowMs(), lastBlock + 3001 + 400);
    // Range: 6 blocks in use + 3. The first message puts the bar at 1.
    EXPECT_NE(std::find(ui.calls.begin(), ui.calls.end(), "range 0 9"), ui.calls.end());
    EXPECT_EQ(ui.positions, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 9}));
    EXPECT_EQ(FilesIn(dir), 1u);
}

TEST_F(Transfer, ProgressStopsAtTheTotalWhileEveryMessageIsStillWritten) {
    // The lists promise 6 blocks (a bar of 9); the device sends 12 messages,
    // the last six dump messages of its own but no song or pattern blocks (a
    // set-up block: one data byte 05 at address 10 00 00): they move the
    // bar, are kept, and leave the blocks matching the lists.
    //   F0 43 00 5F  00 01  10 00 00  05  checksum  F7
    Bytes setup = {0xF0, 0x43, 0x00, 0x5F, 0x00, 0x01, 0x10, 0x00, 0x00, 0x05, 0x00, 0xF7};
    setup[10] = BlockChecksum(setup.data(), 4, 9);
    device.dump.resize(12, setup);
    device.dump[0] = SongBlock(0, 0, 1), device.dump[1] = SongBlock(0, 0x7F, 2), device.dump[2] = SongBlock(0, 0x7F, 3);
    device.dump[3] = SongBlock(1, 0, 4), device.dump[4] = SongBlock(1, 0x7F, 5), device.dump[5] = SongBlock(0, 0x7F, 6, true);
    const std::string path = dir.File("backup.blk");
    ASSERT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path)).Code(), 1);
    EXPECT_EQ(ReadBytes(path).size(), kBulkHeaderSize + 12 * kBulkRecordSize);
    EXPECT_EQ(*std::max_element(ui.positions.begin(), ui.positions.end()), 9);
}

TEST_F(Transfer, APauseUnderThreeSecondsKeepsTheDumpGoingAndALongerOneEndsItShortOfTheLists) {
    struct Case {
        uint64_t lastPause;
        int result;
    };
    for (const Case c : {Case{2900, 1}, Case{3100, 0}}) {
        SCOPED_TRACE(c.lastPause);
        box.recorder.calls.clear();
        device.songList = SongListReply({3});
        device.patternLists = {PatternListReply(0, {}), PatternListReply(1, {})};
        device.dump = {SongBlock(0, 0, 1), SongBlock(0, 0x7F, 2), SongBlock(0, 0x7F, 3)};
        const uint64_t r = 5;
        device.dumpTimes = {r, r + 2900, r + 2900 + c.lastPause};
        const std::string path = dir.File("backup.blk");
        ASSERT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path)).Code(), c.result);
        if (c.result == 1) {
            EXPECT_EQ(ReadBytes(path).size(), kBulkHeaderSize + 3 * kBulkRecordSize);
            EXPECT_TRUE(Messages().empty());
        } else {
            // The third block came after the silence that ends a dump: two
            // of the song's three blocks are no backup.
            EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkReceiveError});
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        std::filesystem::remove(path);
    }
}

TEST_F(Transfer, ASongOrPatternWithFewerOrMoreBlocksThanItsListSizeFailsTheBackup) {
    const Bytes foreign = {0xF0, 0x7D, 0x10, 0x01, 0x02, 0x03, 0xF7};
    const std::vector<Bytes> full = device.dump; // three blocks of song 1, two of song 2, one of pattern 1
    struct Case {
        const char* what;
        std::vector<Bytes> dump;
    };
    const Case cases[] = {
        {"a song's block lost", {full[0], full[1], full[3], full[4], full[5]}},
        {"a pattern's only block lost", {full[0], full[1], full[2], full[3], full[4]}},
        {"a block too many", {full[0], full[1], full[2], full[2], full[3], full[4], full[5]}},
        {"another device's message in place of a block", {full[0], full[1], foreign, full[3], full[4], full[5]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box.recorder.calls.clear();
        device.dump = c.dump;
        const std::string path = dir.File("backup.blk");
        WriteBytes(path, {4, 5, 6});
        EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path)).Code(), 0);
        EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkReceiveError});
        EXPECT_EQ(ReadBytes(path), (Bytes{4, 5, 6}));
        EXPECT_EQ(FilesIn(dir), 1u);
    }
}

TEST_F(Transfer, AnotherDevicesMessagesAreCountedLeftOutAndDoNotKeepTheDumpGoing) {
    // Another device on the line sends a message every second, before,
    // during and long after the dump.
    const Bytes foreign = {0xF0, 0x7D, 0x10, 0x01, 0x02, 0x03, 0xF7};
    device.songList = SongListReply({2});
    device.patternLists = {PatternListReply(0, {}), PatternListReply(1, {})};
    device.dump = {foreign, SongBlock(0, 0, 1), SongBlock(0, 0x7F, 2)};
    device.dumpTimes = {2, 100, 151};
    for (int i = 0; i < 10; ++i) device.dump.push_back(foreign), device.dumpTimes.push_back(1000 + 1000 * i);
    const std::string path = dir.File("backup.blk");
    uint32_t others = 0;
    ASSERT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path, &others)).Code(), 1);
    const uint64_t request = device.TimeOf(kDumpAll);
    EXPECT_EQ(clock.NowMs(), request + 151 + 3001 + 400);
    // Only the two blocks are records; the first foreign message and those
    // up to 3 s after the last block are counted.
    EXPECT_EQ(ReadBytes(path),
              ExpectedBulkFile(device.songList, device.patternLists[0], device.patternLists[1],
                               {device.dump[1], device.dump[2]}));
    EXPECT_EQ(others, 1u + 3u);
}

TEST_F(Transfer, OnlyTheSequencersDumpMessagesBecomeRecordsOfABackup) {
    // Another program on the same ports: its bulk-mode-off message (which,
    // sent back in a restore, would end it there), an identity request, a
    // parameter request, and a dump of the same model to device 1. Each
    // keeps the dump going as any message of this maker or a universal one
    // does, but none is written.
    const std::vector<Bytes> others = {
        {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7},
        {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
        {0xF0, 0x43, 0x30, 0x5F, 0x10, 0x00, 0x00, 0xF7},
        {0xF0, 0x43, 0x01, 0x5F, 0x00, 0x01, 0x10, 0x00, 0x00, 0x05, 0x6A, 0xF7},
    };
    const std::vector<Bytes> blocks = device.dump;
    device.dump.clear();
    for (size_t i = 0; i < blocks.size(); ++i) {
        device.dump.push_back(blocks[i]);
        if (i < others.size()) device.dump.push_back(others[i]);
    }
    const std::string path = dir.File("backup.blk");
    uint32_t counted = 0;
    ASSERT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path, &counted)).Code(), 1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(ReadBytes(path), ExpectedBulkFile(device.songList, device.patternLists[0], device.patternLists[1], blocks));
    EXPECT_EQ(counted, others.size());
}

TEST_F(Transfer, ADumpThatNeverStartsFailsAndKeepsTheOldFile) {
    device.dump.clear();
    const std::string path = dir.File("backup.blk");
    WriteBytes(path, {1, 2, 3});
    EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path)).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkReceiveError});
    EXPECT_EQ(ReadBytes(path), (Bytes{1, 2, 3}));
    EXPECT_EQ(FilesIn(dir), 1u);
    EXPECT_EQ(ui.calls.back(), "arrow cursor");
}

TEST_F(Transfer, AFailedListRequestEndsTheReceiveWithItsOwnMessageOnly) {
    device.answerLists = false;
    const std::string path = dir.File("backup.blk");
    EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path)).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{devicelink::kMsgListError});
    EXPECT_EQ(FilesIn(dir), 0u);
}

TEST_F(Transfer, AFileThatCannotBeCreatedIsReportedBeforeAnythingIsSent) {
    const size_t before = device.sent.size();
    EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(dir.File("missing/backup.blk"))).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgCantOpenFile});
    EXPECT_EQ(device.sent.size(), before);
}

TEST_F(Transfer, ADiskThatFillsUpDuringTheDumpIsReportedOnlyWhenTheDumpHasEnded) {
    const std::string path = dir.File("backup.blk");
    WriteBytes(path, {7, 7, 7});
    // Room for the header and two records: later writes fail (EFBIG).
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = kBulkHeaderSize + 2 * kBulkRecordSize;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = Tell(session, nullptr, session.ReceiveBulkFile(path)).Code();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgCouldntCreate});
    // Read to its end: the last of the six blocks, then 3 s of silence.
    EXPECT_EQ(clock.NowMs(), device.TimeOf(kDumpAll) + 5 + 6 * 51 + 3001);
    EXPECT_EQ(ReadBytes(path), (Bytes{7, 7, 7}));
    EXPECT_EQ(FilesIn(dir), 1u);
}

TEST_F(Transfer, AHeaderThatCannotBeWrittenEndsTheReceiveAtOnce) {
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 100; // not even the song list fits
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = Tell(session, nullptr, session.ReceiveBulkFile(dir.File("backup.blk"))).Code();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgCouldntCreate});
    EXPECT_EQ(device.CountOf({0xF0, 0x43, 0x20, 0x5F, 0x15, 0x01}), 0u); // no pattern list asked for
    EXPECT_EQ(FilesIn(dir), 0u);
}

TEST_F(Transfer, MessagesLostInAnOverfullQueueFailTheReceive) {
    // Forty blocks in one burst, faster than anyone reads: the queue keeps 31.
    Bytes burst;
    for (int i = 0; i < 40; ++i) {
        const Bytes b = SongBlock(0, 0, static_cast<uint8_t>(i));
        burst.insert(burst.end(), b.begin(), b.end());
    }
    device.dump = {burst};
    const std::string path = dir.File("backup.blk");
    EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path)).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkReceiveError});
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Transfer, ADeviceThatNeverFallsSilentEndsTheReceiveAtTheRecordLimit) {
    device.dump.assign(devicelink::kMaxBulkRecords + 5, SongBlock(0, 0, 1));
    device.blockInterval = 10;
    const std::string path = dir.File("backup.blk");
    EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path)).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkReceiveError});
    EXPECT_EQ(FilesIn(dir), 0u);
}

TEST_F(Transfer, ACancelledReceiveLeavesNoFileAndNoMessage) {
    ui.cancelAfterWaits = ui.waits + 8;
    const std::string path = dir.File("backup.blk");
    EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path)).Code(), 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(FilesIn(dir), 0u);
}

// A bulk file of the given records behind a header with these song sizes.
std::string MakeBulkFile(const TempDir& dir, const std::vector<Bytes>& records, const std::vector<int>& songSizes) {
    BulkFile file;
    const Bytes list = SongListReply(songSizes);
    std::copy(list.begin() + 9, list.begin() + 329, file.songList.begin());
    for (const auto& r : records) {
        BulkRecord record{};
        std::copy(r.begin(), r.end(), record.begin());
        file.records.push_back(record);
    }
    const std::string path = dir.File("source.blk");
    EXPECT_TRUE(platform::Tell(nullptr, WriteBulkFile(path, file)));
    return path;
}

Bytes Padded(const Bytes& b) {
    Bytes r(kBulkRecordSize, 0);
    std::copy(b.begin(), b.end(), r.begin());
    return r;
}

// A sound dump block that is no song's or pattern's: one data byte at
// address 10 00 00 of the sequencer's memory map.
//   F0 43 00 5F | 00 01 count | 10 00 00 address | 05 | checksum | F7
Bytes OtherBlock() {
    Bytes b = {0xF0, 0x43, 0x00, 0x5F, 0x00, 0x01, 0x10, 0x00, 0x00, 0x05, 0x00, 0xF7};
    b[10] = BlockChecksum(b.data(), 4, 9);
    return b;
}

// A front end whose Cancel is pressed when the bar of the transfer reaches
// `at`, and which, like the program's own, forgets that press when the next
// transfer opens its window.
class CancelAtUi final : public devicelink::LinkUi {
public:
    explicit CancelAtUi(int32_t at) : at_(at) {}
    void OpenProgress(devicelink::ProgressWindow) override {
        pressed_ = false;
        ++transfers;
    }
    void SetPos(int32_t position) override {
        if (position == at_ && transfers == 1) pressed_ = true;
        if (onPos) onPos(position);
    }
    bool CancelRequested() override { return pressed_; }
    std::function<void(int32_t)> onPos;
    int transfers = 0;

private:
    int32_t at_;
    bool pressed_ = false;
};

TEST_F(Transfer, ACancelledBackupRemovesItsFileAtOnceAndReadsTheRestOfTheDumpBeforeItEnds) {
    // A cancel at the third of six blocks. Leaving bulk mode before the
    // rest of the dump came would have the answer to the bulk-mode query
    // wait behind it.
    CancelAtUi cancelling(3);
    size_t filesDuringTheRest = 99;
    cancelling.onPos = [&](int32_t position) {
        if (position == 5) filesDuringTheRest = FilesIn(dir);
    };
    session.SetLinkUi(&cancelling);
    const std::string path = dir.File("backup.blk");
    EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path)).Code(), 0);
    session.SetLinkUi(&ui);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(filesDuringTheRest, 0u) << "the unfinished file went at the cancel";
    EXPECT_EQ(FilesIn(dir), 0u);
    // The last block, then the silence that ends a dump.
    EXPECT_EQ(clock.NowMs(), device.TimeOf(kDumpAll) + 5 + 6 * 51 + 3001);
}

TEST_F(Transfer, ACancelEndsOnlyTheTransferItWasPressedIn) {
    // A backup cancelled at its second block, then, in the same command, a
    // song sent: it goes out whole.
    CancelAtUi cancelling(2);
    session.SetLinkUi(&cancelling);
    EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(dir.File("backup.blk"))).Code(), 0);
    const std::string path = MakeBulkFile(dir, {SongBlock(0, 0, 1), SongBlock(0, 0x7F, 2)}, {2});
    ASSERT_TRUE(Tell(session, nullptr, session.ReadBulkFileLists(path)));
    device.sent.clear();
    EXPECT_EQ(Tell(session, nullptr, session.SendBulkItem(path, false, 0, 4)).Code(), 1);
    session.SetLinkUi(&ui);
    EXPECT_EQ(device.sent.size(), 2u);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Transfer, ACancelledSendEndsCancelledAndTheNextSendOnTheSameSessionGoesOutWhole) {
    // Cancel pressed once the first of the song's two blocks is out.
    const std::string path = MakeBulkFile(dir, {SongBlock(0, 0, 1), SongBlock(0, 0x7F, 2)}, {2});
    ASSERT_TRUE(Tell(session, nullptr, session.ReadBulkFileLists(path)));
    CancelAtUi cancelling(0);
    session.SetLinkUi(&cancelling);
    device.sent.clear();
    const devicelink::LinkResult first = Tell(session, nullptr, session.SendBulkItem(path, false, 0, 4));
    EXPECT_TRUE(first.WasCancelled());
    EXPECT_EQ(first.Message(), "");
    EXPECT_EQ(device.sent.size(), 1u);

    device.sent.clear();
    const devicelink::LinkResult second = Tell(session, nullptr, session.SendBulkItem(path, false, 0, 4));
    session.SetLinkUi(&ui);
    EXPECT_TRUE(second.Succeeded());
    EXPECT_EQ(device.sent.size(), 2u) << "the next send starts uncancelled";
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Transfer, TwoSessionsShareNoCancelNoDoneFlagAndNoLists) {
    // Another conversation in the same process, cancelled while it runs.
    devicelink::DeviceSession other;
    devicelink::CancelToken otherCommand(other);
    other.RequestTransferCancel();
    EXPECT_TRUE(other.TransferCancelRequested());
    EXPECT_FALSE(session.TransferCancelRequested());

    // This session's exchanges neither see that cancel nor fill the other's
    // lists or done flag.
    ASSERT_TRUE(Tell(session, nullptr, session.RequestSongList()).Succeeded());
    ASSERT_TRUE(Tell(session, nullptr, session.RequestPatternList()).Succeeded());
    EXPECT_TRUE(session.deviceDoneFlag);
    EXPECT_FALSE(other.deviceDoneFlag);
    EXPECT_EQ(session.FreeMemory(), 1000 - 6);
    EXPECT_EQ(other.FreeMemory(), 1000);
    EXPECT_EQ(other.deviceSongList, SongListArea{});
    EXPECT_EQ(other.devicePatternList, PatternListArea{});

    // A list read from a file goes only to the session that read it.
    const std::string path = MakeBulkFile(dir, {SongBlock(0, 0, 1), SongBlock(0, 0x7F, 2)}, {2});
    ASSERT_TRUE(Tell(other, nullptr, other.ReadBulkFileLists(path)));
    EXPECT_EQ(ListEntry::SizeOf(SongEntry(other.fileSongList.data(), 0)), 2);
    EXPECT_EQ(session.fileSongList, SongListArea{});
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Transfer, NothingThatChangesTheMemoryGoesOutOnceTheCommandWasCancelled) {
    // The command's cancel came before the step (Ctrl-C at a prompt, or
    // between two clears): the erase-all prelude, a block, a clear.
    const std::string path = MakeBulkFile(dir, {SongBlock(0, 0, 1), SongBlock(0, 0x7F, 2)}, {2});
    ASSERT_TRUE(Tell(session, nullptr, session.ReadBulkFileLists(path)));
    SongImage song;
    const Bytes track(10, 0x33);
    ASSERT_TRUE(song.AppendTrackBytes(0, track.data(), 10));
    const struct {
        const char* what;
        std::function<int()> step;
    } cases[] = {
        {"whole file", [&] { return Tell(session, nullptr, session.SendBulkFile(path)).Code(); }},
        {"one song", [&] { return Tell(session, nullptr, session.SendBulkItem(path, false, 0, 4)).Code(); }},
        {"a converted song", [&] { return Tell(session, nullptr, session.SendConvertedSong(song, 4)).Code(); }},
        {"a song clear", [&] { return session.ClearSong(3) ? 1 : 0; }},
        {"a pattern clear", [&] { return session.ClearPattern(3) ? 1 : 0; }},
    };
    for (const auto& c : cases) {
        devicelink::CancelToken command(session);
        session.RequestTransferCancel();
        device.sent.clear();
        EXPECT_EQ(c.step(), 0) << c.what;
        EXPECT_TRUE(device.sent.empty()) << c.what;
        EXPECT_TRUE(Messages().empty()) << c.what;
    }
}

TEST_F(Transfer, AWholeFileGoesOutAfterThePreludeRecordByRecordWithWireTimePauses) {
    const std::vector<Bytes> records = {SongBlock(0, 0, 1), SongBlock(3, 0x7F, 2), OtherBlock()};
    const std::string path = MakeBulkFile(dir, records, {1, 0, 0, 1});
    device.sent.clear();
    const uint64_t t0 = clock.NowMs();
    ASSERT_EQ(Tell(session, nullptr, session.SendBulkFile(path)).Code(), 1);
    ASSERT_EQ(device.sent.size(), 4u);
    EXPECT_EQ(device.sent[0], (std::pair<uint64_t, Bytes>{t0, kPrelude}));
    // 200 ms after the prelude; then a 208-byte record's wire time (67 ms),
    // longer than the stated 60 ms, after each record; 400 ms at the end.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(device.sent[i + 1].first, t0 + 200 + 67 * i);
        EXPECT_EQ(device.sent[i + 1].second, Padded(records[i])) << i;
    }
    EXPECT_EQ(clock.NowMs(), t0 + 200 + 3 * 67 + 400);
    const int32_t length = static_cast<int32_t>(kBulkHeaderSize + 3 * kBulkRecordSize);
    EXPECT_NE(std::find(ui.calls.begin(), ui.calls.end(), "range 0 " + std::to_string(length)), ui.calls.end());
    EXPECT_EQ(ui.positions, (std::vector<int32_t>{1376, 1584, 1792, 2000, 2000}));
}

TEST_F(Transfer, AFileOfOnlyAHeaderIsRefusedBeforeThePrelude) {
    // The prelude alone would erase the memory for a file that restores
    // nothing; a backup always holds blocks.
    const std::string path = MakeBulkFile(dir, {}, {});
    device.sent.clear();
    EXPECT_EQ(Tell(session, nullptr, session.SendBulkFile(path)).Code(), 0);
    EXPECT_TRUE(device.sent.empty());
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkFileError});
}

TEST_F(Transfer, AFileThatFailsTheCheckSendsNothingNotEvenThePrelude) {
    Bytes flipped = SongBlock(1, 0, 4);
    flipped[40] ^= 0x01; // song 2's block: a data byte changed, the checksum no longer adds up
    const Bytes bulkModeOff = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7};
    const struct {
        const char* what;
        std::vector<Bytes> records;
        const char* message;
    } cases[] = {
        {"a flipped byte", {SongBlock(0, 0, 1), SongBlock(0, 0x7F, 2), flipped}, kMsgBulkFileError},
        {"bulk mode off between blocks", {SongBlock(0, 0, 1), bulkModeOff, SongBlock(0, 0x7F, 2), SongBlock(1, 0, 4)},
         kMsgBulkFileError},
        {"a song short of its list size", {SongBlock(0, 0, 1), SongBlock(1, 0, 4)}, kMsgBulkFileError},
        {"no block of this sequencer", {{0xF0, 0x7D, 0x01, 0xF7}}, kMsgNotForNovoX},
    };
    for (const auto& c : cases) {
        const std::string path = MakeBulkFile(dir, c.records, {2, 1});
        box.recorder.calls.clear();
        device.sent.clear();
        EXPECT_EQ(Tell(session, nullptr, session.SendBulkFile(path)).Code(), 0) << c.what;
        EXPECT_TRUE(device.sent.empty()) << c.what;
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message}) << c.what;
    }
}

TEST_F(Transfer, OneItemIsSentFromAFileWithDamageElsewhereButNeverADamagedOne) {
    Bytes flipped = SongBlock(1, 0, 4);
    flipped[40] ^= 0x01;
    const std::string path = MakeBulkFile(dir, {SongBlock(0, 0, 1), SongBlock(0, 0x7F, 2), flipped}, {2, 1});
    device.sent.clear();
    EXPECT_EQ(Tell(session, nullptr, session.SendBulkItem(path, false, 1, 9)).Code(), 0);
    EXPECT_TRUE(device.sent.empty()) << "the damaged block is not renumbered and sent";
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkFileError});
    ASSERT_EQ(Tell(session, nullptr, session.SendBulkItem(path, false, 0, 9)).Code(), 1);
    ASSERT_EQ(device.sent.size(), 2u);
    EXPECT_EQ(device.sent[0].second[7], 9);
}

TEST_F(Transfer, AnotherMakersMessageRecordedInABackupStaysBehindInAWholeSend) {
    const Bytes foreign = {0xF0, 0x7D, 0x10, 0x01, 0x02, 0x03, 0xF7};
    const std::string path = MakeBulkFile(dir, {SongBlock(0, 0, 1), foreign, SongBlock(0, 0x7F, 2)}, {2});
    device.sent.clear();
    ASSERT_EQ(Tell(session, nullptr, session.SendBulkFile(path)).Code(), 1);
    ASSERT_EQ(device.sent.size(), 3u);
    EXPECT_EQ(device.sent[0].second, kPrelude);
    EXPECT_EQ(device.sent[1].second, Padded(SongBlock(0, 0, 1)));
    EXPECT_EQ(device.sent[2].second, Padded(SongBlock(0, 0x7F, 2)));
}

TEST_F(Transfer, ASendWaitsForAFreeOutputSlotInsteadOfDroppingTheRecord) {
    const std::string path = MakeBulkFile(dir, {SongBlock(0, 0, 1), SongBlock(0, 1, 2)}, {2});
    device.sent.clear();
    const uint64_t t0 = clock.NowMs();
    fake.refuseDumps(3); // the prelude finds every slot busy three times
    ASSERT_EQ(Tell(session, nullptr, session.SendBulkFile(path)).Code(), 1);
    ASSERT_EQ(device.sent.size(), 3u);
    // Each retry waits the prelude's wire time (3 ms).
    EXPECT_EQ(device.sent[0].first, t0 + 9);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(Transfer, ASendThatTheOutputRefusesEndsAsAFailedTransfer) {
    const std::string path = MakeBulkFile(dir, {SongBlock(0, 0, 1)}, {1});
    fake.failDumps(1);
    EXPECT_EQ(Tell(session, nullptr, session.SendBulkFile(path)).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{devicelink::kMsgNoIdentity});
}

TEST_F(Transfer, AMissingFileIsReportedAndNothingIsSent) {
    device.sent.clear();
    EXPECT_EQ(Tell(session, nullptr, session.SendBulkFile(dir.File("none.blk"))).Code(), 0);
    EXPECT_EQ(Tell(session, nullptr, session.SendBulkItem(dir.File("none.blk"), false, 0, 1)).Code(), 0);
    EXPECT_EQ(Messages(), (std::vector<std::string>{kMsgCantOpenFile, kMsgCantOpenFile}));
    EXPECT_TRUE(device.sent.empty());
}

TEST_F(Transfer, OneSongGoesOutRenumberedInFileOrderAndNothingElse) {
    const std::vector<Bytes> records = {SongBlock(2, 0, 1), SongBlock(2, 0, 2, true), SongBlock(1, 0, 3),
                                        SongBlock(2, 0x7F, 4)};
    const std::string path = MakeBulkFile(dir, records, {0, 1, 2});
    ASSERT_TRUE(Tell(session, nullptr, session.ReadBulkFileLists(path)));
    device.sent.clear();
    const uint64_t t0 = clock.NowMs();
    ASSERT_EQ(Tell(session, nullptr, session.SendBulkItem(path, false, 2, 9)).Code(), 1);
    ASSERT_EQ(device.sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        Bytes expected = Padded(i == 0 ? records[0] : records[3]);
        expected[7] = 9;
        expected[156] = BlockChecksum(expected.data(), 4, 155);
        EXPECT_EQ(device.sent[i].second, expected);
        EXPECT_EQ(device.sent[i].first, t0 + 67 * i);
    }
    EXPECT_EQ(clock.NowMs(), t0 + 2 * 67 + 400);
    EXPECT_NE(std::find(ui.calls.begin(), ui.calls.end(), "range 0 2"), ui.calls.end());
    EXPECT_EQ(ui.positions, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(Transfer, AnEmptySourceSendsNothingAndFillsTheBar) {
    const std::string path = MakeBulkFile(dir, {SongBlock(2, 0, 1)}, {});
    ASSERT_TRUE(Tell(session, nullptr, session.ReadBulkFileLists(path)));
    device.sent.clear();
    EXPECT_EQ(Tell(session, nullptr, session.SendBulkItem(path, true, 5, 6)).Code(), 1);
    EXPECT_TRUE(device.sent.empty());
    EXPECT_EQ(ui.positions, std::vector<int32_t>{0});
    EXPECT_NE(std::find(ui.calls.begin(), ui.calls.end(), "range 0 0"), ui.calls.end());
}

TEST_F(Transfer, AConvertedSongGoesOutAsItsTrackBlocksThenSixHeaderBlocks) {
    SongImage song;
    Bytes track0(300), track17(10, 0x33);
    for (size_t i = 0; i < track0.size(); ++i) track0[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(song.AppendTrackBytes(0, track0.data(), 300));
    ASSERT_TRUE(song.AppendTrackBytes(17, track17.data(), 10));
    device.sent.clear();
    const uint64_t t0 = clock.NowMs();
    ASSERT_EQ(Tell(session, nullptr, session.SendConvertedSong(song, 4)).Code(), 1);
    ASSERT_EQ(device.sent.size(), 10u);
    const uint8_t addresses[] = {0x00, 0x00, 0x00, 0x1A, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
    Bytes header;
    for (size_t i = 0; i < 10; ++i) {
        const Bytes& b = device.sent[i].second;
        ASSERT_EQ(b.size(), 158u);
        EXPECT_EQ(Bytes(b.begin(), b.begin() + 9),
                  (Bytes{0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, 0x11, 0x04, addresses[i]}));
        EXPECT_EQ(b[156], BlockChecksum(b.data(), 4, 155));
        EXPECT_EQ(device.sent[i].first, t0 + 60 * i); // a 158-byte block leaves in 51 ms
        uint8_t data[128];
        UnpackBlockData(b.data() + 9, data);
        if (i == 2) {
            // The last piece of track 0: bytes 256-299, then zeros.
            EXPECT_EQ(data[43], track0[299]);
            EXPECT_EQ(data[44], 0);
        }
        if (i >= 4) header.insert(header.end(), data, data + 128);
    }
    // A song without tempo, time signature or name: 120.0, 4/4, spaces.
    EXPECT_EQ(header[0], 0x04);
    EXPECT_EQ(header[1], 0xB0);
    EXPECT_EQ(header[25], 0x1C);
    EXPECT_EQ(Bytes(header.begin() + 10, header.begin() + 18), Bytes(8, 0x20));
    EXPECT_EQ(Bytes(header.begin() + 654, header.end()), Bytes(768 - 654, 0));
    EXPECT_NE(std::find(ui.calls.begin(), ui.calls.end(), "range 0 10"), ui.calls.end());
    EXPECT_EQ(ui.positions.back(), 10);
    EXPECT_EQ(clock.NowMs(), t0 + 600 + 400);
}

// A song of one track block (an empty track: just its end mark) and six
// header blocks, as the device would send it.
std::vector<Bytes> SongDump(int number) {
    std::vector<Bytes> blocks;
    Bytes piece(128, 0);
    piece[0] = 0xF2;
    Bytes block(158, 0);
    PackBlockData(piece.data(), block.data() + 9);
    BuildSongBlockMessage(number, 0, block.data());
    blocks.push_back(block);
    const auto& header = NewSongHeader();
    for (size_t offset = 0; offset < header.size(); offset += 128) {
        piece.assign(128, 0);
        std::copy(header.begin() + static_cast<long>(offset),
                  header.begin() + static_cast<long>(std::min(header.size(), offset + 128)), piece.begin());
        PackBlockData(piece.data(), block.data() + 9);
        BuildSongBlockMessage(number, 0x7F, block.data());
        blocks.push_back(block);
    }
    return blocks;
}

class SongReceive : public Transfer {
protected:
    void SetUp() override {
        Transfer::SetUp();
        device.songList = SongListReply({0, 0, 0, 7});
        device.songDumps[3] = SongDump(3);
        ASSERT_EQ(Tell(session, nullptr, session.RequestSongList()).Code(), 1);
    }
};

TEST_F(SongReceive, WritesTheReceivedSongAsAMidiFile) {
    const std::string path = dir.File("song.mid");
    const uint64_t t0 = clock.NowMs();
    ASSERT_EQ(Tell(session, nullptr, session.ConvertSongToFile(path, 3, session.addAmbitHeader)).Code(), 1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(device.TimeOf({0xF0, 0x43, 0x20, 0x5F, 0x11, 0x03, 0x00, 0xF7}), t0 + 128);
    const Bytes file = ReadBytes(path);
    ASSERT_GE(file.size(), 14u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{'M', 'T', 'h', 'd'}));
    EXPECT_EQ(clock.NowMs(), t0 + 128 + 5 + 7 * 51 + 3001 + 400);
    EXPECT_EQ(ui.positions, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 7}));
    const std::vector<std::string> windows = {"open receive", "range 0 7", "close progress", "show converting",
                                              "hide converting"};
    std::vector<std::string> seen;
    for (const auto& c : ui.calls)
        if (std::find(windows.begin(), windows.end(), c) != windows.end()) seen.push_back(c);
    EXPECT_EQ(seen, windows);
}

TEST_F(SongReceive, AnOutputFileThatCannotBeCreatedIsReportedAfterTheReceive) {
    EXPECT_EQ(Tell(session, nullptr, session.ConvertSongToFile(dir.File("missing/song.mid"), 3, session.addAmbitHeader)).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgCantOpenFile});
    EXPECT_EQ(ui.calls.back(), "arrow cursor");
}

TEST_F(SongReceive, FewerBlocksThanTheListPromisesWriteNothing) {
    device.songDumps[3].pop_back();
    const std::string path = dir.File("song.mid");
    WriteBytes(path, {9, 9});
    EXPECT_EQ(Tell(session, nullptr, session.ConvertSongToFile(path, 3, session.addAmbitHeader)).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkReceiveError});
    EXPECT_EQ(ReadBytes(path), (Bytes{9, 9}));
    EXPECT_EQ(FilesIn(dir), 1u);
}

TEST_F(SongReceive, NoBlockWithinThreeSecondsOfTheRequestIsAReceiveError) {
    device.songDumps[3].clear();
    const uint64_t t0 = clock.NowMs();
    EXPECT_EQ(Tell(session, nullptr, session.ConvertSongToFile(dir.File("song.mid"), 3, session.addAmbitHeader)).Code(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{kMsgBulkReceiveError});
    EXPECT_EQ(clock.NowMs(), t0 + 128 + 3001);
    EXPECT_EQ(FilesIn(dir), 0u);
}

} // namespace
