// What novox refuses to send and to convert: a bulk file that is not a sound
// backup never reaches the NovoX simulator (its memory is compared before
// and after), one song of a backup goes only when its own blocks are sound,
// a song larger than the memory is refused everywhere, and blk-to-smf does
// not write a song that lost or damaged a block unless told to.

#include "bulk_builder.h"
#include "support/run_process.h"
#include "support/smf_generator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using testsupport::ProcessResult;
using testsupport::ReadBytes;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

using clitest::Bytes;
using clitest::kHeader;
using clitest::kPatterns;
using clitest::kRecord;
using Blk = clitest::Backup;

// The 1-based index of the `nth` (1-based) record of song `song` in a bulk
// file: its bytes 0-7 are F0 43 00 5F 01 13 11 (song - 1).
size_t RecordOfSong(const Bytes& file, int song, int nth) {
    const uint8_t prefix[8] = {0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, 0x11, static_cast<uint8_t>(song - 1)};
    int seen = 0;
    for (size_t at = kHeader, index = 1; at + kRecord <= file.size(); at += kRecord, ++index)
        if (std::equal(prefix, prefix + 8, file.begin() + static_cast<std::ptrdiff_t>(at)) && ++seen == nth) return index;
    return 0;
}
uint8_t& At(Bytes& file, size_t record, size_t offset) { return file[kHeader + kRecord * (record - 1) + offset]; }

class RestoreCheck : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(testsupport::BuildDir() + "/libportlynx.so"))
            GTEST_SKIP() << "libportlynx.so is not part of this build";
        // The simulator writes its memory once on its first start.
        ASSERT_EQ(Novox({"list"}).status, 0);
    }
    static bool TalksToDevice(const std::string& command) {
        return command == "restore" || command == "backup" || command == "list" || command == "put-song";
    }
    ProcessResult Novox(std::vector<std::string> args) {
        if (TalksToDevice(args[0])) args.push_back("--simulator");
        return RunProgram("novox", args,
                          {"NOVOX_TIME_SCALE=10", "NOVOX_SIM_STATE=" + dir.File("state.blk"),
                           "XDG_CONFIG_HOME=" + dir.File("config")});
    }
    // The simulator's memory as it saved it, and as novox list shows it.
    struct Device {
        Bytes state;
        std::string list;
        bool operator==(const Device&) const = default;
    };
    Device DeviceNow() { return {ReadBytes(dir.File("state.blk")), Novox({"list"}).out}; }
    Bytes Backup() {
        const ProcessResult r = Novox({"backup", dir.File("backup.blk")});
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadBytes(dir.File("backup.blk"));
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.File(name);
        WriteBytes(path, bytes);
        return path;
    }
    // A MIDI file that converts to far more blocks than the memory holds:
    // 28 000 notes of varied keys and lengths on one channel.
    std::string HugeMidiFile() {
        testsupport::MidiFileModel model;
        model.tracks.resize(1);
        for (uint32_t i = 0; i < 28000; ++i) {
            model.tracks[0].push_back(testsupport::NoteOn(i * 97, 0, 36 + static_cast<int>(i * 7 % 60), 1 + static_cast<int>(i % 126)));
            model.tracks[0].push_back(testsupport::NoteOff(i * 97 + 13 + i % 50, 0, 36 + static_cast<int>(i * 7 % 60)));
        }
        return Write("huge.mid", testsupport::WriteSmf(model));
    }

    TempDir dir;
};

const char* const kBulkFileError = "An error found in the bulk file.";
const char* const kNotForNovoX = "This bulk file is not for NovoX.";

} // namespace

TEST_F(RestoreCheck, ARestoreOfAFileThatIsNoSoundBackupSendsNothingAndSaysWhy) {
    const Bytes backup = Backup();
    const size_t song2 = RecordOfSong(backup, 2, 3);
    ASSERT_GT(song2, 0u);

    Bytes cut = backup;
    cut.resize(kHeader + kRecord * (song2 - 1) + 100); // in the middle of song 02's third block
    Bytes flipped = backup;
    At(flipped, song2, 100) ^= 0x01; // one data byte of song 02's third block
    Bytes bulkModeOff = backup;
    const Bytes off = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7}; // bulk mode off, as a record
    Bytes offRecord(kRecord, 0);
    std::copy(off.begin(), off.end(), offRecord.begin());
    bulkModeOff.insert(bulkModeOff.begin() + static_cast<std::ptrdiff_t>(kHeader + kRecord * (song2 - 1)),
                       offRecord.begin(), offRecord.end());
    const Bytes midi = testsupport::WriteSmf(testsupport::GenerateSmf(7));
    ASSERT_GT(midi.size(), kHeader + kRecord) << "a MIDI file longer than a bulk file's header";
    const Bytes tooLarge = Blk().Listed(false, 1, 1302).Blocks(false, 1, 1302).bytes;

    const struct {
        const char* what;
        Bytes file;
        std::string reason;
        const char* message;
    } cases[] = {
        {"a MIDI file", midi, "it holds no NovoX block", kNotForNovoX},
        {"3 KB of zeros", Bytes(3072, 0), "it holds no NovoX block", kNotForNovoX},
        {"a backup cut in the middle of a record", cut, "truncated: the last record has 100 of 208 bytes",
         kBulkFileError},
        {"a backup with one flipped data byte", flipped, "bad checksum: record " + std::to_string(song2) + " (song 02)",
         kBulkFileError},
        {"bulk mode off inside a backup", bulkModeOff, "not a NovoX block: record " + std::to_string(song2),
         kBulkFileError},
        {"a song larger than the memory", tooLarge,
         "too large: the songs and patterns take 1302 blocks, the memory holds 1000", kBulkFileError},
    };
    for (const auto& c : cases) {
        const std::string path = Write("restore.blk", c.file);
        const Device before = DeviceNow();
        const ProcessResult r = Novox({"restore", path, "--yes"});
        EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_NE(r.err.find("novox: " + path + ": " + c.reason + "\n"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(std::string(c.message) + "\n"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_TRUE(DeviceNow() == before) << c.what << ": the memory changed";
    }
}

TEST_F(RestoreCheck, OneSongGoesOnlyWhenItsOwnBlocksAreSoundAndNeverWithANewChecksum) {
    Bytes backup = Backup();
    const size_t song2 = RecordOfSong(backup, 2, 2);
    ASSERT_GT(song2, 0u);
    At(backup, song2, 60) ^= 0x01;
    const std::string path = Write("flipped.blk", backup);
    const Device before = DeviceNow();

    // Renumbered to song 9 with a checksum made anew, the damaged block
    // would be taken.
    const ProcessResult damaged = Novox({"restore", path, "--song", "2", "--to", "9"});
    EXPECT_EQ(damaged.status, 2) << damaged.err;
    EXPECT_EQ(damaged.out, "");
    EXPECT_NE(damaged.err.find("bad checksum: record " + std::to_string(song2) + " (song 02)"), std::string::npos)
        << damaged.err;
    EXPECT_NE(damaged.err.find(kBulkFileError), std::string::npos) << damaged.err;
    EXPECT_TRUE(DeviceNow() == before) << "the memory changed";

    // Song 1 of the same file is whole: it may go, as song 9.
    const ProcessResult sound = Novox({"restore", path, "--song", "1", "--to", "9"});
    ASSERT_EQ(sound.status, 0) << sound.err;
    const std::string list = Novox({"list"}).out;
    const auto line = [&](const std::string& head) {
        const size_t at = list.find(head);
        return list.substr(at + head.size(), list.find('\n', at) - at - head.size());
    };
    EXPECT_EQ(line("song09"), line("song01"));
}

TEST_F(RestoreCheck, ASongLargerThanTheMemoryIsRefusedByTheConversionAndFlaggedByTheChecks) {
    const std::string mid = HugeMidiFile();
    const ProcessResult song = Novox({"smf-to-song", mid});
    ASSERT_EQ(song.status, 0) << song.err;
    const int blocks = std::stoi(song.out.substr(song.out.rfind("blocks ") + 7));
    ASSERT_GT(blocks, 1000) << "the MIDI file must convert to more blocks than the memory holds";

    const ProcessResult toBlk = Novox({"smf-to-blk", mid, "--song", "1", "-o", dir.File("huge.blk")});
    EXPECT_EQ(toBlk.status, 1) << toBlk.err;
    EXPECT_NE(toBlk.err.find("File size is too large."), std::string::npos) << toBlk.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("huge.blk")));
    // put-song refuses the same file with the same message.
    const ProcessResult put = Novox({"put-song", mid, "1"});
    EXPECT_EQ(put.status, 1) << put.err;
    EXPECT_NE(put.err.find("File size is too large."), std::string::npos) << put.err;

    // A bulk file of such a song made by other means.
    const std::string blk = Write("over.blk", Blk().Listed(false, 1, 1302).Blocks(false, 1, 1302).bytes);
    const ProcessResult verify = Novox({"verify", blk});
    EXPECT_EQ(verify.status, 1);
    EXPECT_EQ(verify.out, "too large: the songs and patterns take 1302 blocks, the memory holds 1000\n" + blk +
                              ": 1 problem(s)\n");
    const ProcessResult info = Novox({"blk-info", blk});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "novox: " + blk + ": too large: the songs and patterns take 1302 blocks, the memory holds 1000\n");
    EXPECT_NE(info.out.find("\nfree 0.0%\n"), std::string::npos) << info.out;
}

TEST_F(RestoreCheck, BlkToSmfOfASongThatLostOrDamagedABlockWritesItOnlyWhenForced) {
    // Song 2 of 9 blocks, song 3 of 1 block.
    const Blk whole = Blk().Listed(false, 2, 9).Listed(false, 3, 1).Blocks(false, 2, 9).Blocks(false, 3, 1);
    Bytes lost = whole.bytes;
    lost.erase(lost.begin() + kHeader + kRecord * 4, lost.begin() + kHeader + kRecord * 5); // song 02's fifth block
    Bytes damaged = whole.bytes;
    At(damaged, 3, 70) ^= 0x02; // song 02's third block
    const struct {
        const char* what;
        Bytes file;
        std::string problem;
    } cases[] = {
        {"a lost block", lost, "song 02: the list says 9 blocks, the file holds 8"},
        {"a damaged block", damaged, "bad checksum: record 3 (song 02)"},
    };
    for (const auto& c : cases) {
        const std::string blk = Write("song.blk", c.file), mid = dir.File("song.mid");
        const Bytes old = {9, 9, 9};
        WriteBytes(mid, old);
        const ProcessResult refused = Novox({"blk-to-smf", blk, "--song", "2", "-o", mid});
        EXPECT_EQ(refused.status, 1) << c.what;
        EXPECT_NE(refused.err.find("novox: " + blk + ": " + c.problem + "\n"), std::string::npos) << c.what << ": " << refused.err;
        EXPECT_EQ(ReadBytes(mid), old) << c.what;

        const ProcessResult forced = Novox({"blk-to-smf", blk, "--song", "2", "-o", mid, "--force"});
        EXPECT_EQ(forced.status, 0) << c.what << ": " << forced.err;
        EXPECT_NE(forced.err.find(c.problem), std::string::npos) << c.what << ": " << forced.err;
        EXPECT_NE(ReadBytes(mid), old) << c.what;

        // Song 3 of the same file is whole.
        const ProcessResult other = Novox({"blk-to-smf", blk, "--song", "3", "-o", dir.File("three.mid")});
        EXPECT_EQ(other.status, 0) << c.what << ": " << other.err;
        EXPECT_EQ(other.err, "") << c.what;
    }
}

TEST_F(RestoreCheck, OneSongOrPatternIsMeasuredAgainstTheFreeMemoryThatBothListsMakeUp) {
    // The free memory is what all songs and patterns leave of the 1000
    // blocks; neither list carries it alone. A device whose patterns take
    // 990 blocks has room for 10: a song of 50 from a file must be refused,
    // where the song list alone would show room for 1000 and the sequencer
    // would keep the first 10 blocks of the song in place of song 9.
    WriteBytes(dir.File("state.blk"), Blk().Blocks(true, 1, 990).bytes);
    const std::string file = Write("songs.blk", Blk()
                                                    .Listed(false, 1, 50)
                                                    .Listed(true, 2, 50)
                                                    .Blocks(false, 1, 50)
                                                    .Blocks(true, 2, 50)
                                                    .bytes);
    const Device before = DeviceNow();
    ASSERT_NE(before.list.find("\nfree 1.0%\n"), std::string::npos) << before.list;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--song", "1", "--to", "9"}, std::vector<std::string>{"--pattern", "2", "--to", "9"}}) {
        std::vector<std::string> command = {"restore", file};
        command.insert(command.end(), args.begin(), args.end());
        const ProcessResult r = Novox(command);
        EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("Data size is too large."), std::string::npos) << args[0] << ": " << r.err;
        EXPECT_TRUE(DeviceNow() == before) << args[0] << ": the memory changed";
    }
}
