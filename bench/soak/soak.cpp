// The soak test's long-lived process: the cycles of bench/soak/run.sh run
// again and again inside ONE process, as the GUI would run them in a long
// session, so that memory kept from one cycle to the next shows up. The
// port library is loaded once (as the GUI loads it at start-up) and its
// built-in "NovoX Simulator" answers, with the simulator's noise fault, on
// the scaled program clock.
//
//   novo_bench_soak state OUT.blk
//       writes the soak's starting memory: all 20 songs and 64 patterns.
//   novo_bench_soak run --lib LIBPORTLYNX --state STATE.blk --dir DIR
//                       [--cycles N] [--scale K] [--faults LIST]
//       runs N cycles (default 100) and prints one line a cycle and the
//       memory figures after cycles 1, 10, 50 and N. Exit status 0 when every
//       step succeeded, every check held and neither the heap in use nor the
//       resident memory grew beyond its bound after cycle 10 (see below).
//       The program starts itself again with the allocator's per-thread
//       caches off (GLIBC_TUNABLES), unless they are off already.
//
// One cycle, song s = the cycle's number counted round 1-20:
//   1. backup: the whole memory into DIR/backup.blk (enter bulk mode,
//      ReceiveBulkFile, leave bulk mode) - its lists and NovoX blocks equal
//      the first cycle's backup byte for byte (another maker's messages that
//      the noise put between the blocks are recorded as they came and are
//      counted, not compared);
//   2. restore: that backup sent back whole (ValidateBulkFile,
//      ReadBulkFileLists, SendBulkFile);
//   3. song s fetched as a MIDI file without the voice data header, and
//      again with it - each byte for byte the file that the offline
//      conversion makes of song s of the first backup;
//   4. the MIDI file without the header converted and sent back as song s
//      (ConvertSmfToSong, SendConvertedSong), the song list asked again;
//   5. offline: that MIDI file as song s of a bulk file (the smf-to-blk
//      steps) - its blocks are song s's blocks of the first backup - and
//      that bulk file's song s as a MIDI file again (blk-to-smf) - the same
//      bytes as the fetched file.
// A MIDI file fetched with the voice data header is not sent back: its set-up
// section becomes part of the song when it is converted, so the song would
// grow by the section every cycle.

#include "bulkfile/bulk_file.h"
#include "devicelink/device_session.h"
#include "devicelink/port_binding.h"
#include "devicelink/protocol.h"
#include "devicelink/transfer.h"
#include "fromsmf/smf_to_song.h"
#include "fromsmf/song_blocks.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/midi_device.h"
#include "platform/midi_rtmidi_backend.h"
#include "simulator/sim_backend.h"
#include "simulator/simulator.h"
#include "song/song_image.h"
#include "tosmf/song_to_smf.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using song::SongImage;
using bulkfile::BulkRecord;
using bulkfile::ListEntry;
using bulkfile::ReadItemBlocks;
using bulkfile::RecordBelongsTo;
using bulkfile::RenumberBlock;
using bulkfile::SongEntry;
using bulkfile::ValidateBulkFile;
using bulkfile::WriteBulkFile;
using bulkfile::kBulkHeaderSize;
using bulkfile::kBulkRecordSize;
using bulkfile::kSongCount;
using tosmf::ConvertSongToSmfFile;
using fromsmf::BuildConvertedSongBulkFile;
using fromsmf::ConvertSmfToSong;
using fromsmf::CountSongBlocks;
using simulator::MakeSimulatorBackend;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    Bytes out;
    if (!platform::ReadWholeFile(path, out)) out.clear();
    return out;
}

// A bulk file split into what a backup must reproduce (the list header and
// the NovoX records) and what the noise adds (other makers' messages).
struct BackupContent {
    Bytes header;
    std::vector<Bytes> novoRecords;
    int otherRecords = 0;
    bool operator==(const BackupContent& o) const { return header == o.header && novoRecords == o.novoRecords; }
};

bool IsNovoRecord(const uint8_t* r) {
    static const uint8_t prefix[] = {0xF0, 0x43, 0x00, 0x5F};
    return std::memcmp(r, prefix, sizeof prefix) == 0;
}

BackupContent SplitBackup(const Bytes& file) {
    BackupContent c;
    if (file.size() < kBulkHeaderSize) return c;
    c.header.assign(file.begin(), file.begin() + kBulkHeaderSize);
    for (size_t at = kBulkHeaderSize; at < file.size(); at += kBulkRecordSize) {
        const size_t end = std::min(file.size(), at + kBulkRecordSize);
        Bytes record(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(end));
        if (IsNovoRecord(record.data()))
            c.novoRecords.push_back(std::move(record));
        else
            ++c.otherRecords;
    }
    return c;
}

// The NovoX records of one song in a bulk file, in file order.
std::vector<Bytes> SongRecords(const BackupContent& c, int song) {
    std::vector<Bytes> out;
    for (const auto& r : c.novoRecords)
        if (RecordBelongsTo(r.data(), r.size(), false, song)) out.push_back(r);
    return out;
}

// --- Memory figures -------------------------------------------------------

struct MemoryFigures {
    long rssKiB = 0;
    size_t heapInUse = 0; // bytes handed out by malloc: small blocks and mmapped ones
    size_t heapArena = 0; // bytes the main and thread arenas took from the system
};

MemoryFigures Measure() {
    MemoryFigures m;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        long size = 0, resident = 0;
        if (std::fscanf(f, "%ld %ld", &size, &resident) == 2) m.rssKiB = resident * (sysconf(_SC_PAGESIZE) / 1024);
        std::fclose(f);
    }
    const struct mallinfo2 mi = mallinfo2();
    m.heapInUse = mi.uordblks + mi.hblkhd;
    m.heapArena = mi.arena + mi.hblkhd;
    return m;
}

// --- The starting memory ----------------------------------------------------

// The simulator's own songs 1-3 and patterns 1-2, and copies of them in
// every other number, each block renumbered (number byte and checksum).
int WriteState(const std::string& path) {
    simulator::Memory memory = simulator::DefaultMemory();
    for (int n = 0; n < simulator::kSongCount; ++n) {
        if (!memory.songs[n].empty()) continue;
        memory.songs[n] = memory.songs[n % 3];
        for (auto& block : memory.songs[n]) RenumberBlock(block.data(), n);
    }
    for (int n = 0; n < simulator::kPatternCount; ++n) {
        if (!memory.patterns[n].empty()) continue;
        memory.patterns[n] = memory.patterns[n % 2];
        for (auto& block : memory.patterns[n]) RenumberBlock(block.data(), n);
    }
    if (memory.UsedBlocks() > simulator::kMemoryBlocks || memory.songs[0].empty() || memory.patterns[0].empty()) {
        std::fprintf(stderr, "soak: the simulator's songs do not fit (%d blocks)\n", memory.UsedBlocks());
        return 1;
    }
    std::string error;
    if (!simulator::SaveMemory(path, memory, &error)) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %d blocks, 20 songs, 64 patterns\n", path.c_str(), memory.UsedBlocks());
    return 0;
}

// --- The offline conversions, as novox smf-to-blk and blk-to-smf run them ---

bool SmfToBulkFile(const std::string& midi, int song, const std::string& out) {
    SongImage image;
    if (ConvertSmfToSong(midi, image) != 1) return false;
    const int blocks = CountSongBlocks(image);
    if (blocks == 0 || blocks > 0x3FFF) return false;
    return platform::Tell(nullptr, WriteBulkFile(out, BuildConvertedSongBulkFile(image, song))).Succeeded();
}

bool BulkFileToSmf(const std::string& blk, int song, int voiceHeader, const std::string& out) {
    if (!platform::Tell(nullptr, ValidateBulkFile(blk))) return false;
    std::vector<BulkRecord> records;
    if (!ReadItemBlocks(blk, false, song, song, records) || records.empty()) return false;
    SongImage image;
    for (const auto& r : records)
        if (!image.AddReceivedBlock(r.data(), r.size())) return false;
    return platform::Tell(nullptr, ConvertSongToSmfFile(image, voiceHeader, out)).Code() == 1;
}

// --- The device steps, as novox backup, restore, get-song and put-song ------

bool Backup(devicelink::DeviceSession& session, const std::string& path) {
    if (!Tell(session, nullptr, session.EnterBulkMode()).Code()) return false;
    const int received = Tell(session, nullptr, session.ReceiveBulkFile(path)).Code();
    return Tell(session, nullptr, session.LeaveBulkMode()).Code() == 1 && received == 1;
}

bool Restore(devicelink::DeviceSession& session, const std::string& path) {
    if (!Tell(session, nullptr, session.EnterBulkMode()).Code()) return false;
    if (!platform::Tell(nullptr, ValidateBulkFile(path)) || !Tell(session, nullptr, session.ReadBulkFileLists(path))) {
        Tell(session, nullptr, session.LeaveBulkMode()).Code();
        return false;
    }
    const int sent = Tell(session, nullptr, session.SendBulkFile(path)).Code();
    return Tell(session, nullptr, session.LeaveBulkMode()).Code() == 1 && sent == 1;
}

bool GetSong(devicelink::DeviceSession& session, int song, int voiceHeader, const std::string& path) {
    if (!Tell(session, nullptr, session.EnterBulkMode()).Code()) return false;
    if (!Tell(session, nullptr, session.RequestSongList()).Code() || ListEntry::SizeOf(SongEntry(session.deviceSongList.data(), song)) == 0) {
        Tell(session, nullptr, session.LeaveBulkMode()).Code();
        return false;
    }
    session.addAmbitHeader = voiceHeader;
    const int converted = Tell(session, nullptr, session.ConvertSongToFile(path, song, session.addAmbitHeader)).Code();
    return Tell(session, nullptr, session.LeaveBulkMode()).Code() == 1 && converted == 1;
}

bool PutSong(devicelink::DeviceSession& session, const std::string& midi, int song) {
    if (!Tell(session, nullptr, session.EnterBulkMode()).Code()) return false;
    if (!Tell(session, nullptr, session.RequestSongList()).Code() || !Tell(session, nullptr, session.RequestPatternList()).Code()) {
        Tell(session, nullptr, session.LeaveBulkMode()).Code();
        return false;
    }
    SongImage image;
    ConvertSmfToSong(midi, image);
    const int blocks = CountSongBlocks(image);
    const int replaced = ListEntry::SizeOf(SongEntry(session.deviceSongList.data(), song));
    if (blocks == 0 || blocks > session.FreeMemory() + replaced) {
        Tell(session, nullptr, session.LeaveBulkMode()).Code();
        return false;
    }
    const int sent = Tell(session, nullptr, session.SendConvertedSong(image, song)).Code();
    const bool listed = Tell(session, nullptr, session.RequestSongList()).Code() == 1 && ListEntry::SizeOf(SongEntry(session.deviceSongList.data(), song)) == blocks;
    return Tell(session, nullptr, session.LeaveBulkMode()).Code() == 1 && sent == 1 && listed;
}

struct RunOptions {
    std::string lib, state, dir, faults = "noise";
    int cycles = 100;
    double scale = 20;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: novo_bench_soak state OUT.blk\n"
                 "       novo_bench_soak run --lib LIBPORTLYNX --state STATE.blk --dir DIR [--cycles N] [--scale K] "
                 "[--faults LIST]\n");
    return 2;
}

double KiB(size_t bytes) { return static_cast<double>(bytes) / 1024.0; }

// The heap in use is measured with the allocator's per-thread caches
// switched off (see main): a chunk that a thread frees goes into that
// thread's cache and still counts as in use, and the caches of the
// simulator's and the port library's threads fill slowly over dozens of
// cycles (some 40 KiB over 100 cycles here) - growth that ends by itself and
// hides a small leak. Without them, the heap in use after a cycle is the same
// to within a few hundred bytes (the vector of the last backup's records
// follows the number of other makers' messages the noise put in). 8 KiB over
// the 90 cycles after cycle 10 catches a leak of 92 bytes a cycle: one
// registration of an exit handler per device command (33 bytes each) would
// show, a song block (158 bytes) or a list (336 bytes) kept per cycle as well.
constexpr size_t kHeapGrowthBound = 8 * 1024;
// Resident memory also holds pages the allocator has not given back and the
// threads' stacks; this bound only catches growth far beyond the heap's.
constexpr long kRssGrowthBoundKiB = 256;
constexpr const char* kNoThreadCaches = "glibc.malloc.tcache_count=0";

int RunCycles(const RunOptions& o) {
    // The program clock and the simulator inside the port library read
    // these when they first start.
    const std::string scale = std::to_string(o.scale);
    setenv("NOVOX_TIME_SCALE", scale.c_str(), 1);
    setenv("NOVOX_SIM_STATE", o.state.c_str(), 1);
    setenv("NOVOX_SIM_FAULTS", o.faults.c_str(), 1);
    devicelink::DeviceSession session;
    if (session.LoadPortLibraryFrom(o.lib) != 1) {
        std::fprintf(stderr, "soak: cannot load %s\n", o.lib.c_str());
        return 1;
    }
    // The devices as novodesk lists them: ALSA's and JACK's, then the
    // simulator.
    for (auto& backend : platform::MakeRtMidiBackends()) platform::RegisterMidiBackend(std::move(backend));
    platform::RegisterMidiBackend(MakeSimulatorBackend());
    session.inDeviceName = session.outDeviceName = "NovoX Simulator";
    session.inDeviceNumber = devicelink::FindInputDevice(session.inDeviceName);
    session.outDeviceNumber = devicelink::FindOutputDevice(session.outDeviceName);
    if (session.inDeviceNumber < 0 || session.outDeviceNumber < 0) {
        std::fprintf(stderr, "soak: the port library has no \"NovoX Simulator\"\n");
        session.UnloadPortLibrary();
        return 1;
    }

    const std::string backup = o.dir + "/backup.blk", plain = o.dir + "/song.mid", voiced = o.dir + "/song-vh.mid",
                      expectPlain = o.dir + "/expect.mid", expectVoiced = o.dir + "/expect-vh.mid",
                      converted = o.dir + "/converted.blk", back = o.dir + "/converted.mid",
                      first = o.dir + "/first.blk";
    BackupContent reference;
    int failures = 0, otherMin = 1 << 30, otherMax = 0;
    std::vector<std::pair<int, MemoryFigures>> checkpoints;
    const auto start = std::chrono::steady_clock::now();

    auto fail = [&](int cycle, const char* what) {
        ++failures;
        std::printf("cycle %d: %s\n", cycle, what);
    };

    for (int cycle = 1; cycle <= o.cycles; ++cycle) {
        const int failuresBefore = failures;
        const int song = (cycle - 1) % kSongCount;
        if (!Backup(session, backup)) {
            fail(cycle, "backup failed");
        } else {
            BackupContent got = SplitBackup(ReadFile(backup));
            otherMin = std::min(otherMin, got.otherRecords);
            otherMax = std::max(otherMax, got.otherRecords);
            if (cycle == 1) {
                reference = std::move(got);
                std::error_code error;
                std::filesystem::copy_file(backup, first, std::filesystem::copy_options::overwrite_existing, error);
                if (error) fail(cycle, "cannot keep the first backup");
            } else if (!(got == reference)) {
                fail(cycle, "backup differs from the first one");
            }
        }
        if (!Restore(session, backup)) fail(cycle, "restore failed");

        // What the song must convert to: the offline conversion of the first
        // backup's song.
        if (!BulkFileToSmf(first, song, 0, expectPlain) || !BulkFileToSmf(first, song, 1, expectVoiced))
            fail(cycle, "blk-to-smf of the first backup failed");
        if (!GetSong(session, song, 0, plain))
            fail(cycle, "get-song failed");
        else if (ReadFile(plain) != ReadFile(expectPlain))
            fail(cycle, "get-song's MIDI file differs from the first backup's song");
        if (!GetSong(session, song, 1, voiced))
            fail(cycle, "get-song with the voice data header failed");
        else if (ReadFile(voiced) != ReadFile(expectVoiced))
            fail(cycle, "get-song's MIDI file with the voice data header differs from the first backup's song");

        if (!PutSong(session, plain, song)) fail(cycle, "put-song failed");

        if (!SmfToBulkFile(plain, song, converted)) {
            fail(cycle, "smf-to-blk failed");
        } else {
            if (SongRecords(SplitBackup(ReadFile(converted)), song) != SongRecords(reference, song))
                fail(cycle, "smf-to-blk's blocks differ from the song's blocks in the first backup");
            if (!BulkFileToSmf(converted, song, 0, back))
                fail(cycle, "blk-to-smf failed");
            else if (ReadFile(back) != ReadFile(plain))
                fail(cycle, "blk-to-smf of smf-to-blk's file differs from the fetched MIDI file");
        }

        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The simulator saves its memory a second after the last change,
        // on its own thread: measured after that, every cycle ends in the
        // same quiet state.
        platform::PauseMs(simulator::kSaveDelayMs + 500);
        const MemoryFigures now = Measure();
        std::printf("cycle %3d song %2d  %7.1f s  heap %8.1f KiB  RSS %6ld KiB  %s\n", cycle, song + 1, seconds,
                    KiB(now.heapInUse), now.rssKiB, failures > failuresBefore ? "FAILED" : "ok");
        std::fflush(stdout);
        if (cycle == 1 || cycle == 10 || cycle == 50 || cycle == o.cycles) checkpoints.emplace_back(cycle, now);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The simulator saves its memory when the library lets it go.
    session.UnloadPortLibrary();

    std::printf("\n| after cycle | RSS KiB | heap in use KiB | heap from the system KiB |\n|---:|---:|---:|---:|\n");
    for (const auto& [cycle, m] : checkpoints)
        std::printf("| %d | %ld | %.1f | %.1f |\n", cycle, m.rssKiB, KiB(m.heapInUse), KiB(m.heapArena));

    bool grew = false;
    const auto base = std::find_if(checkpoints.begin(), checkpoints.end(), [](const auto& c) { return c.first == 10; });
    if (base != checkpoints.end() && base + 1 != checkpoints.end()) {
        const MemoryFigures& a = base->second;
        const MemoryFigures& z = checkpoints.back().second;
        const long heapGrowth = static_cast<long>(z.heapInUse) - static_cast<long>(a.heapInUse);
        const long rssGrowth = z.rssKiB - a.rssKiB;
        grew = heapGrowth > static_cast<long>(kHeapGrowthBound) || rssGrowth > kRssGrowthBoundKiB;
        std::printf("\ngrowth after cycle 10: heap in use %+ld bytes (bound %zu), RSS %+ld KiB (bound %ld)\n",
                    heapGrowth, kHeapGrowthBound, rssGrowth, kRssGrowthBoundKiB);
    }
    std::printf("%d cycles in %.1f s (%.2f s a cycle), %d failures; %d-%d records of another maker in a backup\n",
                o.cycles, wall, wall / o.cycles, failures, otherMin == (1 << 30) ? 0 : otherMin, otherMax);
    std::printf("soak in one process: %s\n", failures == 0 && !grew ? "passed" : "FAILED");
    return failures == 0 && !grew ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "state") == 0) return WriteState(argv[2]);
    if (argc < 2 || std::strcmp(argv[1], "run") != 0) return Usage();
    // The allocator reads its settings when the process starts: start again
    // with the per-thread caches off, so that the heap figures are exact.
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (!tunables || !std::strstr(tunables, kNoThreadCaches)) {
        setenv("GLIBC_TUNABLES", kNoThreadCaches, 1);
        execv("/proc/self/exe", argv);
        std::perror("soak: cannot start again without the allocator's thread caches");
        return 1;
    }
    RunOptions o;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string v = argv[++i];
        if (a == "--lib") o.lib = v;
        else if (a == "--state") o.state = v;
        else if (a == "--dir") o.dir = v;
        else if (a == "--faults") o.faults = v;
        else if (a == "--cycles") o.cycles = std::atoi(v.c_str());
        else if (a == "--scale") o.scale = std::atof(v.c_str());
        else return Usage();
    }
    if (o.lib.empty() || o.state.empty() || o.dir.empty() || o.cycles < 1 || o.scale <= 0) return Usage();
    return RunCycles(o);
}
