// fuzz_make_seeds DIR: writes a small seed corpus for every fuzz target
// into DIR/<target>/, made by the program's own code and the tests' MIDI
// file generator: valid inputs that take each reader down its main paths,
// from which the fuzzer mutates.

#include "bulkfile/bulk_file.h"
#include "bulkfile/header_template.h"
#include "fromsmf/smf_to_song.h"
#include "fromsmf/song_blocks.h"
#include "platform/messagebox.h"
#include "simulator/simulator.h"
#include "song/song_image.h"
#include "support/smf_generator.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using song::SongImage;
using bulkfile::NewSongHeader;
using bulkfile::SongHeaderArea;
using bulkfile::kBulkHeaderSize;
using bulkfile::kBulkRecordSize;
using fromsmf::BuildConvertedSongBlocks;
using fromsmf::ConvertSmfToSong;
using fromsmf::SongBlock;

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Set once by main before the first Put; all seeds and scratch files go below it.
fs::path root;

// Replaces a seed of the same name and leaves other files in the folder alone, so a second run
// renews the corpus in place.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(root / target);
    std::ofstream out(root / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `from` must not be `to` itself, since growing the vector can move the bytes being read.
void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// A byte stream in the receive-queue target's form: chunks of at most 63
// bytes, every `readEvery`-th chunk followed by a read of a whole slot.
Bytes QueueStream(const Bytes& stream, size_t chunk, int readEvery) {
    // `chunk` must be 1 to 63 and `readEvery` at least 1. For example, 100 bytes with chunk 63 and
    // readEvery 2 give 3F and 63 bytes, then 65 (37 with the read flag 40), 37 bytes and a closing
    // 00 for the read.
    Bytes out;
    int n = 0;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        const size_t len = std::min(chunk, stream.size() - at);
        const bool read = ++n % readEvery == 0;
        // The length takes the low six bits and 0x40 asks for a read, so a chunk of 64 would be
        // mistaken for the flag.
        out.push_back(static_cast<uint8_t>(len | (read ? 0x40 : 0)));
        out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(at + len));
        if (read) out.push_back(0);
    }
    return out;
}

// Raw bytes in the simulator target's form: the fault text, a zero, chunks.
Bytes SimInput(const std::string& faults, const Bytes& stream, size_t chunk) {
    // The zero ends the fault text, so an empty text still yields one byte. Each chunk has a plain
    // length byte without a flag, which limits `chunk` to 255.
    Bytes out(faults.begin(), faults.end());
    out.push_back(0);
    for (size_t at = 0; at < stream.size(); at += chunk) {
        const size_t len = std::min(chunk, stream.size() - at);
        out.push_back(static_cast<uint8_t>(len));
        out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(at + len));
    }
    return out;
}

Bytes ToBytes(const simulator::Block& b) { return Bytes(b.begin(), b.end()); }

} // namespace

// The steps build on each other: the songs converted from the generated MIDI files feed the
// song_to_smf and song_blocks seeds and, at the end, the restore session, while one default
// simulator memory supplies both the bulk files and the answers.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds DIR\n");
        return 2;
    }
    root = argv[1];
    platform::ScopedMessageRecorder quiet;
    const fs::path scratch = root / "scratch.mid";
    // Must come before the scratch file is written, because opening a stream does not create
    // folders.
    fs::create_directories(root);

    // MIDI files: generated ones of both formats, with and without running
    // status, and the songs they become.
    std::vector<std::unique_ptr<SongImage>> songs;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        const testsupport::MidiFileModel model = testsupport::GenerateSmf(seed);
        const Bytes file = testsupport::WriteSmf(model, seed % 2 == 0);
        const std::string name = "generated-" + std::to_string(seed) + ".mid";
        Put("smf", name, file);
        Put("smf_to_song", name, file);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before the conversion below opens it.
        std::ofstream(scratch, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                       static_cast<std::streamsize>(file.size()));
        auto song = std::make_unique<SongImage>();
        // Only converted songs are kept, so the numbers in the song seeds' names count these and
        // need not match the generator's seeds.
        if (ConvertSmfToSong(scratch.string(), *song) == 1) songs.push_back(std::move(song));
    }
    fs::remove(scratch);
    {
        testsupport::MidiFileModel odd;
        odd.format = 1;
        odd.division = 96;
        // Values at the edge of what a file can say: a tempo of 0, a numerator of 0, an empty
        // system exclusive, and a note of 2^27 ticks. That time still fits the format's four-byte
        // variable-length number, which ends at 2^28 - 1, but is far beyond the longest gate of a
        // song.
        odd.tracks = {{testsupport::Tempo(0, 0), testsupport::TimeSignature(0, 0, 0), testsupport::SysEx(0, {})},
                      {testsupport::NoteOn(0, 0, 60, 100), testsupport::NoteOff(1u << 27, 0, 60)}};
        Put("smf", "zero-tempo-signature-sysex.mid", testsupport::WriteSmf(odd));
        Put("smf_to_song", "zero-tempo-signature-sysex.mid", testsupport::WriteSmf(odd));
    }

    // Song images: their tracks and the new-song header, in the
    // song_to_smf form; their blocks in the song_blocks form.
    int n = 0;
    for (const auto& song : songs) {
        // The value becomes the flags byte at the front, so each song gives two inputs that differ
        // in that byte only.
        for (int ambit = 0; ambit < 2; ++ambit) {
            Bytes input{static_cast<uint8_t>(ambit)};
            const SongHeaderArea& header = NewSongHeader();
            // Pieces are a number, a two-byte length with the high byte first, and the content. 20
            // lies just past the last track number, 19, and marks the header.
            input.push_back(20);
            input.push_back(static_cast<uint8_t>(header.size() >> 8));
            input.push_back(static_cast<uint8_t>(header.size() & 0xFF));
            input.insert(input.end(), header.begin(), header.end());
            for (int t = 0; t < SongImage::kTrackCount; ++t) {
                // The length field has 16 bits, so a longer track is cut to 65535 bytes to keep
                // the length and the content in step. A track of 300 bytes is announced as 01 2C.
                const int32_t size = std::min<int32_t>(song->TrackSize(t), 0xFFFF);
                if (size == 0) continue;
                input.push_back(static_cast<uint8_t>(t));
                input.push_back(static_cast<uint8_t>(size >> 8));
                input.push_back(static_cast<uint8_t>(size & 0xFF));
                input.insert(input.end(), song->TrackData(t), song->TrackData(t) + size);
            }
            Put("song_to_smf", "song-" + std::to_string(n) + (ambit ? "-voice-header" : "") + ".bin", input);
        }
        Bytes blocks;
        for (const SongBlock& b : BuildConvertedSongBlocks(*song, 3)) {
            // One length byte goes before each block, so this form can describe blocks of up to
            // 255 bytes.
            blocks.push_back(static_cast<uint8_t>(b.size()));
            blocks.insert(blocks.end(), b.begin(), b.end());
        }
        Put("song_blocks", "song-" + std::to_string(n) + ".bin", blocks);
        ++n;
    }
    {
        // Track 19 with measures and signatures, track 18 with tempo and
        // system exclusive, a part with every event kind.
        const Bytes part = {0xF0, 0x00, 0xC0, 0x3C, 0x64, 0xD1, 0x00, 0x3C, 0x64, 0xE1, 0x00, 0x00, 0x3C, 0x40,
                            0x9F, 0xA3, 0x40, 0xF3, 0x00, 0x00, 0x00, 0x00, 0x02, 0xF3, 0x61, 0x01, 0x02, 0x03, 0x04,
                            0xFA, 0x3C, 0x10, 0xFB, 0x07, 0x64, 0xFC, 0x01, 0x05, 0x01, 0x18, 0xFD, 0x20, 0xFE, 0x00,
                            0x40, 0xF1, 0xF4, 0x00, 0xF8, 0xF9, 0xFF, 0xF2};
        // F5 30 09 is 120.0 beats per minute, BF 7F the longest single rest of 4095 ticks, and the
        // last tempo is 0, a value a converter to MIDI cannot simply divide by.
        const Bytes system = {0xF0, 0x00, 0xF5, 0x30, 0x09, 0xBF, 0x7F, 0xF6, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xF5, 0x00, 0x00, 0xF2};
        // Here C0 01 and C0 02 are measure counts and CF 7F is the largest one, 2047.
        const Bytes measures = {0xF0, 0x00, 0xF7, 0x13, 0xC0, 0x01, 0xF7, 0x2A, 0xC0, 0x02, 0xF7, 0x79, 0xCF, 0x7F, 0xF2};
        Bytes input{0};
        for (const auto& [track, bytes] : {std::pair<int, const Bytes&>{0, part}, {9, part}, {18, system}, {19, measures}}) {
            input.push_back(static_cast<uint8_t>(track));
            // The high length byte can be a constant 0 because all three tracks are shorter than
            // 256 bytes.
            input.push_back(0);
            input.push_back(static_cast<uint8_t>(bytes.size()));
            Append(input, bytes);
        }
        Put("song_to_smf", "every-event-kind.bin", input);
        // The same pieces again, with just the flags byte changed.
        input[0] = 1;
        Put("song_to_smf", "every-event-kind-voice-header.bin", input);
    }

    // Bulk files: the simulator's default memory as a backup, a header
    // alone, one short record, another sequencer's block first.
    const simulator::Memory memory = simulator::DefaultMemory();
    {
        const fs::path backup = root / "scratch.blk";
        simulator::SaveMemory(backup.string(), memory);
        std::ifstream in(backup, std::ios::binary);
        Bytes file{std::istreambuf_iterator<char>(in), {}};
        fs::remove(backup);
        // The first few records are enough for the fuzzer to build on.
        Bytes shortFile(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), kBulkHeaderSize + 6 * kBulkRecordSize)));
        Put("bulk_file", "backup.blk", shortFile);
        Bytes headerOnly(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(kBulkHeaderSize));
        Put("bulk_file", "header-only.blk", headerOnly);
        // Seven bytes of a record and then the end of the file, for the path where the last record
        // is not whole.
        Bytes piece = headerOnly;
        Append(piece, {0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, 0x11});
        Put("bulk_file", "short-last-record.blk", piece);
        Bytes foreign = headerOnly;
        // Filled to the full record size, so the records appended after it start where a reader
        // that steps by whole records looks for them.
        Bytes record(kBulkRecordSize, 0);
        const Bytes head = {0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, 0x21, 0x00, 0x00};
        std::copy(head.begin(), head.end(), record.begin());
        Append(foreign, record);
        // The backup's own file header is skipped, because `foreign` already begins with one.
        Append(foreign, Bytes(shortFile.begin() + static_cast<std::ptrdiff_t>(kBulkHeaderSize), shortFile.end()));
        Put("bulk_file", "other-sequencer-first.blk", foreign);
        // One whole song with a signature other than 4/4, so the library's
        // song description starts from real music.
        simulator::Memory waltz;
        // The other songs stay as a new Memory has them, which keeps the file to one song that is
        // present in full, not cut after six records.
        waltz.songs[2] = memory.songs[2];
        simulator::SaveMemory(backup.string(), waltz);
        std::ifstream again(backup, std::ios::binary);
        Put("bulk_file", "whole-waltz.blk", Bytes{std::istreambuf_iterator<char>(again), {}});
        fs::remove(backup);
    }

    // Answers as the input thread sees them: whole, cut small, with noise.
    {
        Bytes stream = simulator::IdentityReply();
        Append(stream, {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7});
        Append(stream, simulator::SongListReply(memory));
        Append(stream, simulator::PatternListReply(memory, 0));
        const auto dump = simulator::DumpAllBlocks(memory);
        // At most four blocks, to keep the seed small for mutation.
        for (size_t i = 0; i < dump.size() && i < 4; ++i) Append(stream, ToBytes(dump[i]));
        // The same stream is cut in two ways: 63 is the longest chunk the form allows, while
        // pieces of 7 spread a message over several callbacks.
        Put("receive_queue", "answers-in-63-byte-pieces.bin", QueueStream(stream, 63, 2));
        Put("receive_queue", "answers-in-7-byte-pieces.bin", QueueStream(stream, 7, 5));
        Bytes noisy;
        for (size_t i = 0; i < stream.size(); ++i) {
            // Active sensing (FE) and clock (F8) are real-time bytes that MIDI allows anywhere,
            // even inside a system exclusive. The two spacings differ, so they fall at changing
            // places in the messages.
            if (i % 50 == 0) noisy.push_back(0xFE);
            if (i % 64 == 2) noisy.push_back(0xF8);
            noisy.push_back(stream[i]);
        }
        Put("receive_queue", "answers-with-clock-and-sensing.bin", QueueStream(noisy, 31, 3));
        Bytes flood;
        // 40 messages of four bytes are 160 bytes, or three chunks of 60, 60 and 40. With a read
        // only after every 1000th chunk, none takes place and the messages pile up.
        for (int i = 0; i < 40; ++i) Append(flood, {0xF0, 0x7D, static_cast<uint8_t>(i), 0xF7});
        Put("receive_queue", "more-messages-than-slots.bin", QueueStream(flood, 60, 1000));
        Bytes longMessage{0xF0};
        // 700 is the size including the F0, so the message has 701 bytes with its F7. The normal
        // reply after it lets the input go on past the long message.
        longMessage.resize(700, 0x11);
        longMessage.push_back(0xF7);
        Append(longMessage, simulator::IdentityReply());
        Put("receive_queue", "over-long-message.bin", QueueStream(longMessage, 63, 1000));
    }

    // Sessions with the simulator: a backup, a song dump, a restore of one
    // song, clears, with faults.
    {
        const Bytes identity = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
        const Bytes on = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x01, 0xF7};
        const Bytes off = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7};
        const Bytes query = {0xF0, 0x43, 0x30, 0x5F, 0x10, 0x00, 0x00, 0xF7};
        const Bytes songList = {0xF0, 0x43, 0x20, 0x5F, 0x15, 0x00, 0x00, 0xF7};
        const Bytes patternList = {0xF0, 0x43, 0x20, 0x5F, 0x15, 0x01, 0x00, 0xF7};
        const Bytes dumpAll = {0xF0, 0x43, 0x20, 0x5F, 0x14, 0x00, 0x00, 0xF7};
        const Bytes dumpSong = {0xF0, 0x43, 0x20, 0x5F, 0x11, 0x00, 0x00, 0xF7};
        const Bytes clearSong = {0xF0, 0x43, 0x10, 0x5F, 0x18, 0x00, 0x00, 0x01, 0xF7};
        const Bytes clearPattern = {0xF0, 0x43, 0x10, 0x5F, 0x18, 0x01, 0x00, 0x02, 0xF7};
        // The order matters: the dumps come before the clears, so they meet songs that are still
        // there, and the query is sent once after `on` and once after `off`, so it is asked in
        // both states.
        Bytes session = identity;
        for (const Bytes* m : {&on, &query, &songList, &patternList, &dumpAll, &dumpSong, &clearSong, &clearPattern, &off, &query})
            Append(session, *m);
        Put("sim_input", "backup-session.bin", SimInput("", session, 40));
        // The session is 90 bytes long. Chunks of 17 split messages, the first one ending two
        // bytes into the query, where chunks of 40 need just three pieces.
        Put("sim_input", "backup-session-with-faults.bin", SimInput("noise,stop-after=2,drop-block=1,gap=5", session, 17));
        Bytes restore = identity;
        Append(restore, on);
        Append(restore, {0xF0, 0x43, 0x10, 0x5F, 0x18, 0x02, 0x00, 0x00, 0xF7});
        // Without a converted song the seed is still written, just without blocks.
        if (!songs.empty())
            for (const SongBlock& b : BuildConvertedSongBlocks(*songs.front(), 5)) {
                Append(restore, Bytes(b.begin(), b.end()));
                Append(restore, Bytes(50, 0)); // a record's zero padding
            }
        // Asked after the blocks, so the list is requested once the song has been sent.
        Append(restore, songList);
        Put("sim_input", "restore-one-song.bin", SimInput("", restore, 63));
        // This and the next seed reuse the backup session unchanged, so only the fault text sets
        // them apart.
        Put("sim_input", "silent.bin", SimInput("silent", session, 63));
        Put("sim_input", "no-bulk-mode.bin", SimInput("no-bulk-mode", session, 63));
    }
    std::printf("seeds written to %s\n", root.c_str());
    return 0;
}
