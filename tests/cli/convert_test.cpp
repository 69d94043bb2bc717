// novox smf-to-song, smf-to-blk and blk-to-smf, run as a program, and the
// round trip MIDI file -> bulk file -> MIDI file over generated files.

#include "support/run_process.h"
#include "support/smf_generator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testsupport;

namespace {

// Records follow the two list areas directly, so record i, counted from 0, starts at kHeader + i *
// kRecord.
constexpr size_t kHeader = 1376;
constexpr size_t kRecord = 208;

// The first byte gets no leading space, and an empty vector gives an empty string.
std::string Hex(const std::vector<uint8_t>& b) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", b[i]);
        s += buf;
    }
    return s;
}

// The 147 seven-bit bytes of a block back into 128 data bytes: the bits in
// order, seven per transmitted byte, most significant first.
std::vector<uint8_t> Unpack(const uint8_t* packed) {
    std::vector<uint8_t> out(128, 0);
    size_t bit = 0;
    // 147 * 7 is 1029 bits but 128 bytes need only 1024, so both loops stop at 1024 and the last
    // five bits are ignored. A first data byte F0 arrives as 1111000, its last 0 being the top bit
    // of the next packed byte.
    for (size_t i = 0; i < 147 && bit < 1024; ++i)
        for (int b = 6; b >= 0 && bit < 1024; --b, ++bit)
            if (packed[i] >> b & 1) out[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    return out;
}

// Each test gets its own temporary folder and its own list of MIDI files. WriteMidi adds to the
// list by itself; files that novox writes have to be added by the test.
class ConvertCommands : public ::testing::Test {
protected:
    // Every MIDI file a test writes, for the check that mido reads them.
    std::vector<std::string> written_;
    TempDir dir_;

    std::string WriteMidi(const std::string& name, const MidiFileModel& m, bool runningStatus = false) {
        std::string path = dir_.File(name);
        WriteBytes(path, WriteSmf(m, runningStatus));
        written_.push_back(path);
        return path;
    }
    // Tests call this last: without python3-mido it marks the whole test as skipped, and by then
    // the test's own checks have run.
    void ExpectMidoReadsAll() {
        auto r = MidoReads(written_);
        if (!r.available) GTEST_SKIP() << "python3-mido is not installed";
        EXPECT_EQ(r.errors, "");
    }
};

// 500000 microseconds per quarter note is 120 beats per minute, which the song stores in tenths as
// 1200.
MidiFileModel OneNoteSong() {
    MidiFileModel m;
    m.tracks = {{Tempo(0, 500000), TrackName(0, "Hello"), NoteOn(0, 0, 60, 100), NoteOff(480, 0, 60)}};
    return m;
}

TEST_F(ConvertCommands, SmfToSongPrintsTheSongFieldsTracksAndBlockCount) {
    auto r = RunProgram("novox", {"smf-to-song", WriteMidi("a.mid", OneNoteSong())});
    EXPECT_EQ(r.status, 0) << r.err;
    // The file has no time signature event, hence 0/0, and the name is padded with spaces to eight
    // characters. In track 0, 3C 64 is key 60 with velocity 100. The two short tracks take one
    // block each and the 654-byte header takes six of 128 bytes, which makes 8.
    EXPECT_EQ(r.out,
              "tempo 1200\n"
              "timesig 0/0\n"
              "name \"Hello   \"\n"
              "track 0 7 F0 00 D3 60 3C 64 F2\n"
              "track 18 6 F0 00 F5 30 09 F2\n"
              "blocks 8\n");
    ExpectMidoReadsAll();
}

TEST_F(ConvertCommands, SmfToSongOfAMissingFileIsAFileErrorThatPrintsNoSong) {
    auto r = RunProgram("novox", {"smf-to-song", dir_.File("none.mid")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The command's own message comes first, then the system's reason with the path.
    EXPECT_EQ(r.err, "Can't open the file.\nnovox: " + dir_.File("none.mid") + ": No such file or directory\n");
}

TEST_F(ConvertCommands, SmfToBlkWritesTheSongAsItWouldBeSentToSongN) {
    MidiFileModel m = OneNoteSong();
    // The denominator is given as a power of two, as MIDI files store it, so 3, 2 means 3/4. This
    // event adds track 19 and with it a ninth block.
    m.tracks[0].insert(m.tracks[0].begin() + 1, TimeSignature(0, 3, 2));
    std::string blk = dir_.File("a.blk");
    auto r = RunProgram("novox", {"smf-to-blk", WriteMidi("a.mid", m), "--song", "3", "-o", blk});
    ASSERT_EQ(r.status, 0) << r.err;
    auto b = ReadBytes(blk);
    // Tracks 0, 18 and 19 (the 3/4), then six header blocks.
    ASSERT_EQ(b.size(), kHeader + 9 * kRecord);
    // Only the entry of song 3 may be filled; the other 19 must stay zero.
    for (int s = 0; s < 20; ++s) {
        std::vector<uint8_t> entry(b.begin() + 16 * s, b.begin() + 16 * s + 16);
        if (s == 2)
            // name "Hello   ", size 9 blocks (00 09), six bytes kept
            EXPECT_EQ(Hex(entry), "48 65 6C 6C 6F 20 20 20 00 09 00 00 00 00 00 00");
        else
            EXPECT_EQ(entry, std::vector<uint8_t>(16, 0)) << "song " << s + 1;
    }
    // Offset 320 is the end of the 20 song entries, so this covers the rest of the song area and
    // the whole pattern list.
    EXPECT_TRUE(std::all_of(b.begin() + 320, b.begin() + kHeader, [](uint8_t x) { return x == 0; }));

    // Tracks 16-19 go out as addresses 25-28.
    const uint8_t addresses[] = {0x00, 0x1B, 0x1C, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F};
    // Collects the unpacked data of the six header blocks, which all carry address 7F, so they can
    // be put together only by their order in the file.
    std::vector<uint8_t> header;
    for (int i = 0; i < 9; ++i) {
        const uint8_t* rec = b.data() + kHeader + kRecord * static_cast<size_t>(i);
        // F0 43 00 5F, count 01 13, song 11, number 02, address
        EXPECT_EQ(Hex({rec, rec + 9}), Hex({0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, 0x11, 0x02, addresses[i]})) << i;
        // The sum takes in the checksum byte 156 itself, so a correct block comes out as a
        // multiple of 128.
        unsigned sum = 0;
        for (int k = 4; k <= 156; ++k) sum += rec[k];
        EXPECT_EQ(sum % 128, 0u) << "checksum of block " << i;
        EXPECT_EQ(rec[157], 0xF7);
        EXPECT_TRUE(std::all_of(rec + 158, rec + kRecord, [](uint8_t x) { return x == 0; }));
        auto data = Unpack(rec + 9);
        // The same seven track bytes that smf-to-song prints for this song, with zeros filling the
        // rest of the block.
        if (i == 0) {
            EXPECT_EQ(Hex({data.begin(), data.begin() + 8}), "F0 00 D3 60 3C 64 F2 00");
        }
        // 14 is the 3/4 byte (2 * 8 + 4), the same value that the header holds at offset 25.
        if (i == 2) {
            EXPECT_EQ(Hex({data.begin(), data.begin() + 6}), "F0 00 F7 14 F2 00");
        }
        if (i >= 3) header.insert(header.end(), data.begin(), data.end());
    }
    // The new-song header with the file's tempo 1200 (04 B0), name and 3/4
    // (numerator field 2, quarter code 4 = 0x14).
    EXPECT_EQ(Hex({header.begin(), header.begin() + 2}), "04 B0");
    // The spaces come from the converted song's name, which is already eight characters long when
    // it reaches the header.
    EXPECT_EQ(Hex({header.begin() + 10, header.begin() + 18}), "48 65 6C 6C 6F 20 20 20");
    EXPECT_EQ(header[25], 0x14);
    // These bytes come from the new-song header and show that fields the song does not set keep
    // their defaults.
    EXPECT_EQ(Hex({header.begin() + 548, header.begin() + 551}), "01 00 12");
    // Six blocks hold 768 bytes and the header fills 654 of them; the remaining 114 must be zero.
    EXPECT_TRUE(std::all_of(header.begin() + 654, header.end(), [](uint8_t x) { return x == 0; }));
    ExpectMidoReadsAll();
}

TEST_F(ConvertCommands, UsageErrorsAreRefusedWithStatusTwo) {
    std::string in = WriteMidi("a.mid", OneNoteSong());
    // Song numbers run from 1 to 20, so 0 and 21 lie just outside. The others leave out the
    // output, the song or the input, give a song that is no number, or pass --no-voice-header to
    // smf-to-blk, which does not take it.
    const std::vector<std::vector<std::string>> cases = {
        {"smf-to-blk", in, "--song", "0", "-o", dir_.File("x.blk")},
        {"smf-to-blk", in, "--song", "21", "-o", dir_.File("x.blk")},
        {"smf-to-blk", in, "--song", "3"},
        {"smf-to-blk", in, "-o", dir_.File("x.blk")},
        {"smf-to-blk", in, "--song", "3", "-o", dir_.File("x.blk"), "--no-voice-header"},
        {"blk-to-smf", in, "--song", "x", "-o", dir_.File("x.mid")},
        {"smf-to-song"},
    };
    for (const auto& args : cases) {
        auto r = RunProgram("novox", args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << args.size();
        EXPECT_NE(r.err.find("usage: novox"), std::string::npos);
    }
    // None of the refused calls may leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("x.blk")));
}

TEST_F(ConvertCommands, AFailedConversionKeepsTheExistingOutputFile) {
    std::string notMidi = dir_.File("text.mid");
    WriteBytes(notMidi, {'h', 'e', 'l', 'l', 'o'});
    std::string blk = dir_.File("old.blk");
    // Three known bytes stand for an earlier output, so a file that was emptied or replaced can be
    // told from one left alone.
    WriteBytes(blk, {1, 2, 3});
    // Not a MIDI file: an empty song, nothing to send; an input the command
    // cannot use.
    auto r = RunProgram("novox", {"smf-to-blk", notMidi, "--song", "1", "-o", blk});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("No data to be sent."), std::string::npos);
    // The output may not be emptied before the conversion is known to have something to write.
    EXPECT_EQ(ReadBytes(blk), (std::vector<uint8_t>{1, 2, 3}));

    r = RunProgram("novox", {"smf-to-blk", dir_.File("none.mid"), "--song", "1", "-o", blk});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadBytes(blk), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(ConvertCommands, AnOutputThatIsALinkAFifoOrTheStandardOutputIsWrittenWhereItLeads) {
    const std::string in = WriteMidi("a.mid", OneNoteSong());
    // Plain runs into ordinary files give the reference bytes that each case below must reproduce
    // exactly.
    ASSERT_EQ(RunProgram("novox", {"smf-to-blk", in, "--song", "3", "-o", dir_.File("plain.blk")}).status, 0);
    const auto blk = ReadBytes(dir_.File("plain.blk"));
    ASSERT_EQ(RunProgram("novox", {"blk-to-smf", dir_.File("plain.blk"), "--song", "3", "-o", dir_.File("plain.mid")})
                  .status,
              0);
    const auto mid = ReadBytes(dir_.File("plain.mid"));
    std::filesystem::create_directories(dir_.File("kept"));
    const std::string novox = BuildDir() + "/novox";
    // Each script runs in the shell inside a folder of its own. The FIFO scripts start the reader
    // in the background, because opening a FIFO for writing waits for a reader, and save novox's
    // status before waiting, so that the script ends with that status. Exit 9 means the FIFO was
    // replaced.
    const struct {
        const char* what;
        std::string script; // $N is novox, $IN the MIDI file, $BLK the bulk file
        std::string written; // where the bytes must be afterwards; "" for standard output
        bool midi;
    } cases[] = {
        {"a bulk file through a link into another folder",
         "ln -s kept/song.blk link.blk && \"$N\" smf-to-blk \"$IN\" --song 3 -o link.blk && test -L link.blk",
         "kept/song.blk", false},
        {"a MIDI file through a link to a link",
         "ln -s kept/song.mid a && ln -s a link.mid && \"$N\" blk-to-smf \"$BLK\" --song 3 -o link.mid && "
         "test -L link.mid && test -L a",
         "kept/song.mid", true},
        {"a bulk file into a FIFO",
         // (a FIFO replaced by a file would leave the reader waiting: it is ended)
         "mkfifo pipe && { cat pipe > kept/read.blk & } && \"$N\" smf-to-blk \"$IN\" --song 3 -o pipe; s=$?; "
         "test -p pipe || { kill $!; exit 9; }; wait; exit $s",
         "kept/read.blk", false},
        {"a MIDI file into a FIFO",
         // (a FIFO replaced by a file would leave the reader waiting: it is ended)
         "mkfifo pipe && { cat pipe > kept/read.mid & } && \"$N\" blk-to-smf \"$BLK\" --song 3 -o pipe; s=$?; "
         "test -p pipe || { kill $!; exit 9; }; wait; exit $s",
         "kept/read.mid", true},
        {"a bulk file to the standard output", "\"$N\" smf-to-blk \"$IN\" --song 3 -o -", "", false},
        {"a MIDI file to the standard output", "\"$N\" blk-to-smf \"$BLK\" --song 3 -o -", "", true},
    };
    for (const auto& c : cases) {
        // A new folder for each case lets the scripts reuse names such as pipe, and the search at
        // the end sees only what this case left.
        TempDir work;
        std::filesystem::create_directories(work.File("kept"));
        const auto r = RunProgram("/bin/sh", {"-c", "cd \"" + work.path().string() + "\" && " + c.script},
                                  {"N=" + novox, "IN=" + in, "BLK=" + dir_.File("plain.blk")});
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        const auto expected = c.midi ? mid : blk;
        if (c.written.empty()) {
            // The standard output must carry the file's bytes and nothing else, so a message
            // printed there would fail the comparison.
            EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.end()), expected) << c.what;
        } else {
            EXPECT_EQ(ReadBytes(work.File(c.written)), expected) << c.what;
        }
        // Nothing else appeared: no temporary file, no file in place of a link.
        for (const auto& e : std::filesystem::recursive_directory_iterator(work.path())) {
            // Names with a leading dot count as temporary files; the links, the pipe and the
            // folder kept are expected and pass.
            const std::string name = e.path().filename().string();
            EXPECT_NE(name[0], '.') << c.what << ": " << name;
        }
    }
}

TEST_F(ConvertCommands, AConversionWhoseOutputIsItsInputIsRefusedAndTheInputKept) {
    const std::string in = WriteMidi("a.mid", OneNoteSong());
    ASSERT_EQ(RunProgram("novox", {"smf-to-blk", in, "--song", "3", "-o", dir_.File("a.blk")}).status, 0);
    // The link's target is relative and is resolved from the link's own folder. Input and output
    // then have different names but are one file, so comparing the two paths as text would not
    // notice it.
    std::filesystem::create_symlink("a.blk", dir_.File("same.blk"));
    // Both inputs are read before the refused runs, to be compared byte for byte afterwards.
    const auto midi = ReadBytes(in);
    const auto blk = ReadBytes(dir_.File("a.blk"));
    const std::vector<std::vector<std::string>> cases = {
        {"smf-to-blk", in, "--song", "3", "-o", in},
        {"blk-to-smf", dir_.File("a.blk"), "--song", "3", "-o", dir_.File("same.blk")},
    };
    for (const auto& args : cases) {
        const auto r = RunProgram("novox", args);
        EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("the output would replace the input file"), std::string::npos) << args[0] << ": " << r.err;
    }
    EXPECT_EQ(ReadBytes(in), midi);
    EXPECT_EQ(ReadBytes(dir_.File("a.blk")), blk);
    // The link must still be a link, not a file put in its place.
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("same.blk")));
}

TEST_F(ConvertCommands, BlkToSmfPicksTheSongsBlocksAndAddsTheVoiceHeaderByDefault) {
    // A bulk file with two songs: song 2 plays key 60, song 5 key 72.
    std::string a = dir_.File("a.blk"), b = dir_.File("b.blk");
    MidiFileModel m72;
    m72.tracks = {{NoteOn(0, 0, 72, 90), NoteOff(960, 0, 72)}};
    ASSERT_EQ(RunProgram("novox", {"smf-to-blk", WriteMidi("a.mid", OneNoteSong()), "--song", "2", "-o", a}).status, 0);
    ASSERT_EQ(RunProgram("novox", {"smf-to-blk", WriteMidi("b.mid", m72), "--song", "5", "-o", b}).status, 0);
    auto both = ReadBytes(a), second = ReadBytes(b);
    // Entry 5 starts at 16 * 4 = 64. Only this entry is copied, so song 2's entry from the first
    // file stays.
    std::copy(second.begin() + 64, second.begin() + 80, both.begin() + 64); // song list entry 5
    // The appended blocks carry their own song number, 04 for song 5, and it is by this number
    // that the command can tell them from song 2's.
    both.insert(both.end(), second.begin() + kHeader, second.end());
    std::string blk = dir_.File("both.blk");
    WriteBytes(blk, both);

    // Returns only note-on and note-off events, as time and bytes. The mask drops the channel, and
    // leaving out all other events keeps the setup section from disturbing the comparison.
    auto notesOf = [&](const std::string& path) {
        MidiFileModel out;
        EXPECT_TRUE(ReadSmf(ReadBytes(path), out));
        std::vector<std::string> notes;
        for (const auto& e : out.tracks.at(0))
            if ((e.bytes[0] & 0xF0) == 0x90 || (e.bytes[0] & 0xF0) == 0x80) notes.push_back(std::to_string(e.time) + " " + Hex(e.bytes));
        return notes;
    };
    std::string plain = dir_.File("song5.mid"), voiced = dir_.File("song2.mid");
    // novox writes these two files, not WriteMidi, so they are added by hand for the mido check.
    written_.insert(written_.end(), {plain, voiced});
    auto r = RunProgram("novox", {"blk-to-smf", blk, "--song", "5", "-o", plain, "--no-voice-header"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without the voice header the song starts at tick 0. 48 5A is key 72 with velocity 90, and
    // song 2's key 60 must not appear.
    EXPECT_EQ(notesOf(plain), (std::vector<std::string>{"0 90 48 5A", "960 80 48 00"}));

    r = RunProgram("novox", {"blk-to-smf", blk, "--song", "2", "-o", voiced});
    ASSERT_EQ(r.status, 0) << r.err;
    // Behind the setup section the song starts at tick 1920.
    EXPECT_EQ(notesOf(voiced), (std::vector<std::string>{"1920 90 3C 64", "2400 80 3C 00"}));
    MidiFileModel out;
    ASSERT_TRUE(ReadSmf(ReadBytes(voiced), out));
    // This is the General MIDI System On message at time 0. The 05 after F0 is the length a MIDI
    // file stores, counting the five bytes that follow it.
    EXPECT_NE(std::find(out.tracks[0].begin(), out.tracks[0].end(), MidiEvent{0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}),
              out.tracks[0].end());
    ExpectMidoReadsAll();
}

TEST_F(ConvertCommands, BlkToSmfOfASongWithoutBlocksIsAnErrorAndWritesNothing) {
    std::string blk = dir_.File("a.blk"), mid = dir_.File("out.mid");
    // The bulk file is valid and holds song 2, so asking for song 3 fails only because that song
    // has no blocks.
    ASSERT_EQ(RunProgram("novox", {"smf-to-blk", WriteMidi("a.mid", OneNoteSong()), "--song", "2", "-o", blk}).status, 0);
    WriteBytes(mid, {9, 9});
    auto r = RunProgram("novox", {"blk-to-smf", blk, "--song", "3", "-o", mid});
    // Status 1 marks a readable file without the wanted song; a file that cannot be opened gives
    // 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no blocks of song 03"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(mid), (std::vector<uint8_t>{9, 9}));

    r = RunProgram("novox", {"blk-to-smf", dir_.File("none.blk"), "--song", "3", "-o", mid});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Can't open the file."), std::string::npos);
}

// The round trip through the programs; the same property over many more
// files runs in-process in the conversion tests.
TEST_F(ConvertCommands, MidiFileToBulkFileAndBackKeepsWhatTheSongFormatHolds) {
    int checked = 0;
    for (uint64_t seed = 1; seed <= 30; ++seed) {
        // Names the seed in each failure message, so that a failing file can be generated again.
        SCOPED_TRACE("seed " + std::to_string(seed));
        const MidiFileModel source = GenerateSmf(seed);
        const std::string name = "gen" + std::to_string(seed);
        // Every third file is written with running status, where repeated status bytes are left
        // out, so reading both forms is tested.
        std::string in = WriteMidi(name + ".mid", source, seed % 3 == 0);
        std::string blk = dir_.File(name + ".blk"), out = dir_.File(name + ".out.mid");
        // seed % 20 + 1 stays within 1 to 20, and 30 seeds reach each song number at least once:
        // seed 19 gives 20, seed 20 gives 1. Both commands must get the same number.
        auto r = RunProgram("novox", {"smf-to-blk", in, "--song", std::to_string(seed % 20 + 1), "-o", blk});
        ASSERT_EQ(r.status, 0) << r.err;
        // The setup section would add events that the source does not have and move the song to a
        // later tick.
        r = RunProgram("novox", {"blk-to-smf", blk, "--song", std::to_string(seed % 20 + 1), "-o", out, "--no-voice-header"});
        ASSERT_EQ(r.status, 0) << r.err;
        written_.push_back(out);
        MidiFileModel result;
        ASSERT_TRUE(ReadSmf(ReadBytes(out), result));
        // Whatever the source looked like, the result is a format 0 file with one track and 480
        // ticks per quarter note.
        ASSERT_EQ(result.format, 0);
        ASSERT_EQ(result.division, 480);
        ASSERT_EQ(result.tracks.size(), 1u);
        // The song format does not hold everything a MIDI file can, so the result is compared with
        // what should remain of the source, not with the source itself.
        const SongContent want = ExpectedAfterRoundTrip(source), got = ContentOf(result);
        ASSERT_EQ(got.notes, want.notes);
        ASSERT_EQ(got.channelEvents, want.channelEvents);
        ASSERT_EQ(got.tempos, want.tempos);
        ASSERT_EQ(got.sysex, want.sysex);
        // Adds 1 for each song that still has notes, since comparing empty note lists would prove
        // little.
        checked += !want.notes.empty();
    }
    EXPECT_GT(checked, 20); // the generator really makes songs with notes
    ExpectMidoReadsAll();
}

} // namespace
