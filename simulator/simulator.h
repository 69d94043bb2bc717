#pragma once
// The NovoX simulator: a model of the sequencer that answers the program's
// system-exclusive messages the way the device does, for tests and for users
// without the hardware.
//
// What it models:
//   - 20 songs and 64 patterns, each kept as the 158-byte bulk blocks it was
//     received with (or built from), in a memory of 1000 blocks;
//   - the song list and the two pattern-list halves, derived from the blocks
//     it holds: a song's name is bytes 10-17 of its header (the data of its
//     first header block, address low 7F), a pattern's name is data bytes 0-7
//     of its first header block (address low 7F); the size is the number of
//     blocks; so a memory restored from a backup lists exactly as before;
//   - the identity reply, bulk mode on / off / query, list and dump requests,
//     song and pattern clears, the send-all prelude (clears the memory), and
//     incoming song and pattern blocks (checked, then stored: the first block
//     of a song or pattern replaces the old one with that number, further
//     blocks of the same one append to it until a block of another one or
//     another message to this device arrives).
//
// Input: Receive() takes raw MIDI bytes split anywhere. The simulator frames
// system-exclusive messages at F0 and F7 itself and drops what a device's
// MIDI input drops: data bytes between messages (the zero padding behind a
// 208-byte bulk-file record), real-time bytes anywhere, and a message that
// another status byte cuts short.
//
// Output: every answer goes to the output function from the simulator's own
// thread, one message per call, at the moment its last byte would have left
// a 31 250-baud line (320 us a byte), timed on the program clock
// (platform/clock.h, so NOVOX_TIME_SCALE speeds it up). Requests are served
// strictly in arrival order; a request that comes in during a dump is served
// after it.
//
// Faults (NOVOX_SIM_FAULTS, comma-separated, or SetFaults()):
//   silent        answers nothing at all (still takes what it is sent)
//   no-bulk-mode  answers the identity request but never enters bulk mode: no
//                 acknowledgement, and the query answers "bulk mode off"
//   stop-after=K  a dump (whole memory or one song) ends after K blocks
//   drop-block=K  the K-th block of a dump (counted from 1) is not sent
//   noise         an active-sensing byte before every message, timing-clock
//                 bytes inside every message (after its second byte and
//                 every 64 bytes from there), and a
//                 foreign system-exclusive message every second
//   gap=MS        an extra pause of MS program milliseconds between dump blocks
//   stop-receive=K  the device takes K incoming song or pattern blocks, then
//                 nothing more: from then on it stores nothing and answers
//                 nothing (not even the identity request), as if unplugged
//                 in the middle of a send. SetFaults starts the count afresh
//                 and plugs the device back in
//   corrupt-block=K  the K-th block of a dump (counted from 1) goes out with
//                 one data byte changed and its checksum left as it was, so
//                 the checksum no longer matches
//   burst         dump blocks go out back to back with no wire pacing at all,
//                 as fast as the receiving side takes them
//   other-program  after every 10th block of a dump, the messages a second
//                 program talking to the device on the same ports puts on the
//                 line: bulk mode off (F0 43 10 5F 10 00 00 00 F7) and an
//                 identity request (F0 7E 7F 06 01 F7)
//   hold-output   the built-in port's output never hands a message back: the
//                 device gets every message, but the device layer keeps each
//                 one's buffer as still in the driver's hands until the port
//                 is reset or closed (see platform/midi_backend.h), so the
//                 port library's output slots run out. Only the built-in
//                 "NovoX Simulator" port; novox-sim's ports ignore it
//
// Outside bulk mode the device answers only the identity request and the
// bulk-mode messages; everything else is ignored.
//
// One process, one simulator per copy of this library: libportlynx.so keeps
// its own copy (and its own SharedSimulator()) hidden inside it. A test that
// drives the "NovoX Simulator" device through the port library therefore
// sets NOVOX_SIM_STATE (a bulk file made with SaveMemory, or a fresh path)
// and NOVOX_SIM_FAULTS before the library first opens the device; the
// Simulator class below is for tests that talk to a simulator directly.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Clock;
}

namespace simulator {

inline constexpr int kSongCount = 20;
inline constexpr int kPatternCount = 64;
inline constexpr int kMemoryBlocks = 1000;
inline constexpr size_t kBlockSize = 158;
inline constexpr size_t kListEntrySize = 16;
inline constexpr size_t kSongListReplySize = 331;
inline constexpr size_t kPatternListReplySize = 523;
inline constexpr size_t kIdentityReplySize = 15;
// Longest message the input keeps; a longer one is dropped whole.
inline constexpr size_t kMaxInputMessage = 1024;
// Program milliseconds without a change after which the memory is saved.
inline constexpr uint64_t kSaveDelayMs = 1000;

using Block = std::array<uint8_t, kBlockSize>;
using ListEntryBytes = std::array<uint8_t, kListEntrySize>;

struct Faults {
    bool silent = false;
    bool noBulkMode = false;
    int stopAfter = -1; // -1: off; otherwise the number of blocks a dump sends
    int dropBlock = 0;  // 0: off; otherwise the block (from 1) a dump leaves out
    bool noise = false;
    int gapMs = 0;
    int stopReceive = -1; // -1: off; otherwise the incoming blocks taken before the device goes dead
    int corruptBlock = 0; // 0: off; otherwise the block (from 1) of a dump sent with a bad checksum
    bool burst = false;
    bool holdOutput = false;
    bool otherProgram = false;

    // Parses "silent,stop-after=3,gap=20" (spaces around items allowed; an
    // empty text means no faults). On an unknown or malformed item returns
    // false, leaves `out` unchanged and describes the item in *error.
    static bool Parse(std::string_view text, Faults& out, std::string* error = nullptr);
    // The same list in the form Parse reads ("" for none).
    std::string ToString() const;
    bool operator==(const Faults&) const = default;
};

// The device's memory: each song's and pattern's blocks in stored order.
struct Memory {
    std::array<std::vector<Block>, kSongCount> songs;
    std::array<std::vector<Block>, kPatternCount> patterns;

    int UsedBlocks() const;
    int FreeBlocks() const { return kMemoryBlocks - UsedBlocks(); }
    bool operator==(const Memory&) const = default;
};

// --- The device's answers, as pure functions of its memory -----------------

// The 16-byte list entry of one song or pattern: name (8 bytes, zero bytes
// after a short name), size in blocks as two 7-bit bytes (high first), and
// six further bytes: for a song its header tempo as two 7-bit bytes (high
// first) and its time-signature code, zeros otherwise. An empty slot is all
// zero.
ListEntryBytes SongListEntry(const std::vector<Block>& blocks);
ListEntryBytes PatternListEntry(const std::vector<Block>& blocks);
// F0 43 00 5F 02 40 15 00 00, 20 entries, checksum, F7 (331 bytes).
std::vector<uint8_t> SongListReply(const Memory& memory);
// F0 43 00 5F 04 00 15 01 half, 32 entries, checksum, F7 (523 bytes).
std::vector<uint8_t> PatternListReply(const Memory& memory, int half);
// F0 7E 7F 06 02 43 00 41 04 34, four version bytes, F7 (15 bytes).
std::vector<uint8_t> IdentityReply();
// The answer to the whole-memory dump request: songs 1-20, then patterns
// 1-64, each one's blocks in stored order.
std::vector<Block> DumpAllBlocks(const Memory& memory);

// Checks a received song or pattern block: 158 bytes, F0 43 00 5F 01 13,
// address high 11 or 12, a number in range, 7-bit data, checksum, F7.
bool IsValidItemBlock(const uint8_t* bytes, size_t length);

// --- Memory contents and persistence ---------------------------------------

// A few named songs and patterns, for a state that starts from nothing.
Memory DefaultMemory();
// Built-in song `number` (songs 1-3 exist): a MIDI file written in code and
// converted by the program's MIDI-file-to-song conversion into the blocks
// a converted song is sent as. Empty for other numbers, or when the
// conversion cannot run (it needs a writable temporary folder).
std::vector<Block> BuiltInSong(int number);
// One song built from track data and header fields, as the song blocks the
// device would hold: the non-empty tracks in 128-byte blocks, then six
// header blocks made from a new song's header with this name, tempo (tenths
// of a beat per minute) and time-signature code.
std::vector<Block> BuildSongBlocks(int number, const std::array<std::vector<uint8_t>, 20>& tracks,
                                   std::string_view name, int tempo, uint8_t timeSigCode);
// One pattern: its header block (address 7F; the name in data bytes 0-7)
// followed by one block per 128 bytes of `data` (addresses 0, 1, ...).
std::vector<Block> BuildPatternBlocks(int number, std::string_view name, const std::vector<uint8_t>& data);

// The state file: a bulk file (1376-byte list header, then one 208-byte
// record per block, zero padded), the same format as a backup. Loading keeps
// every valid song and pattern block in file order, skips any other record,
// and stops adding blocks when the memory is full. False (with *error) when
// the file cannot be read or is shorter than its header.
bool LoadMemory(const std::string& path, Memory& out, std::string* error = nullptr);
// Written through a temporary file and renamed into place.
bool SaveMemory(const std::string& path, const Memory& memory, std::string* error = nullptr);
// $NOVOX_SIM_STATE, else $XDG_DATA_HOME/novodesk/simulator.blk, else
// ~/.local/share/novodesk/simulator.blk.
std::string DefaultStatePath();

// --- Framing -----------------------------------------------------------------

// Splits a raw MIDI byte stream into complete system-exclusive messages.
class SysExSplitter {
public:
    using Sink = std::function<void(const uint8_t* message, size_t length)>;
    explicit SysExSplitter(size_t maxLength = kMaxInputMessage) : maxLength_(maxLength) {}
    void Feed(const uint8_t* bytes, size_t length, const Sink& sink);
    void Reset();

private:
    size_t maxLength_;
    std::vector<uint8_t> message_;
    bool inMessage_ = false;
    bool overlong_ = false;
};

// --- The device ------------------------------------------------------------

class Simulator {
public:
    using Output = std::function<void(const uint8_t* bytes, size_t length)>;

    struct Options {
        // Where the memory persists; empty = memory only, never saved.
        std::string statePath;
        // Memory when there is no state file (or statePath is empty).
        Memory initialMemory = DefaultMemory();
        Faults faults;
        // The clock that paces output; nullptr = platform::GetClock().
        platform::Clock* clock = nullptr;
    };

    struct Stats {
        uint64_t messagesReceived = 0; // complete messages framed from the input
        uint64_t messagesIgnored = 0;  // not understood, or not allowed now
        uint64_t blocksStored = 0;
        uint64_t blocksRejected = 0;   // malformed, bad checksum, or memory full
        uint64_t messagesSent = 0;     // answers handed to the output
        uint64_t messagesDropped = 0;  // arrived while 4096 others were waiting
    };

    // The options from the environment: NOVOX_SIM_STATE (or the default
    // path) and NOVOX_SIM_FAULTS. A malformed fault list is described in
    // *error and ignored.
    static Options OptionsFromEnvironment(std::string* error = nullptr);

    explicit Simulator(Options options);
    // Stops the thread (an answer in progress is abandoned) and saves a
    // changed memory.
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Where answers go; an empty function discards them (nobody listens).
    // Never called again for the old function once this returns.
    void SetOutput(Output output);
    // Raw bytes from the program, any split, from any thread.
    void Receive(const uint8_t* bytes, size_t length);
    void Receive(const std::vector<uint8_t>& bytes) { Receive(bytes.data(), bytes.size()); }

    void SetFaults(const Faults& faults);
    Faults GetFaults() const;

    Memory GetMemory() const;
    // Replaces the whole memory (saved like any change).
    void SetMemory(const Memory& memory);
    bool InBulkMode() const;
    void SetBulkMode(bool on);
    Stats GetStats() const;

    // Waits until every byte received so far has been handled and every
    // answer has been sent; false when `timeoutMs` of program time pass first.
    bool WaitIdle(uint64_t timeoutMs);
    // Saves the memory now (when there is a state path); false on failure.
    bool Save();
    // The state file as the memory of a device that more than one program
    // uses in turn (the built-in device: a program holds it, under the lock
    // on the device, from the moment it opens the device's ports until it
    // closes them). Refresh reads the memory again from the state file,
    // where another program may have changed it, unless a change of this
    // one is still to be written; Flush writes a change that is still to be
    // written now. Both false when there was nothing to do or it failed.
    bool Refresh();
    bool Flush();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The one simulator of the process, shared by both directions of the
// "NovoX Simulator" device; created on first use with OptionsFromEnvironment().
Simulator& SharedSimulator();

// The name a program locks the simulator by (platform/device_lock.h): the
// device's name and the absolute path of the state file, so that two
// programs with one state file take turns and simulators with files of
// their own do not stand in each other's way.
std::string StateLockName(const std::string& statePath);

} // namespace simulator
