#pragma once
// Standard MIDI Files for tests, independent of the program's own MIDI file
// model: a plain event model, a writer, a small reader, a seeded generator
// of valid random files, and a check that Debian's mido reads a file.

#include <compare>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// One event: absolute tick and the complete message (status byte first; a
// system-exclusive message as F0, variable-length count, data...; a meta
// event as FF, type, variable-length count, data).
struct MidiEvent {
    uint32_t time = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const MidiEvent&) const = default;
    auto operator<=>(const MidiEvent&) const = default;
};

struct MidiFileModel {
    int format = 0;
    int division = 480;
    // Events of each track in time order; the writer adds end of track.
    std::vector<std::vector<MidiEvent>> tracks;
};

// Shorthands for fixtures.
MidiEvent NoteOn(uint32_t time, int channel, int key, int velocity);
MidiEvent NoteOff(uint32_t time, int channel, int key, int velocity = 0);
MidiEvent Control(uint32_t time, int channel, int controller, int value);
MidiEvent Program(uint32_t time, int channel, int program);
MidiEvent Tempo(uint32_t time, uint32_t microsecondsPerQuarter);
MidiEvent TimeSignature(uint32_t time, int numerator, int denominatorPower);
MidiEvent Meta(uint32_t time, int type, const std::vector<uint8_t>& body);
MidiEvent TrackName(uint32_t time, const std::string& name);
// F0, the count of data + F7, the data, F7.
MidiEvent SysEx(uint32_t time, const std::vector<uint8_t>& data);

std::vector<uint8_t> VarLen(uint32_t value);
// The file's bytes: "MThd", 6, format, track count, division, then each
// track with its events and an end-of-track event at its last tick. With
// runningStatus, a channel message that repeats the previous channel
// message's status is written without it.
std::vector<uint8_t> WriteSmf(const MidiFileModel& model, bool runningStatus = false);
// Reads a file written by any writer (running status included); false on
// anything malformed. End-of-track events are kept.
bool ReadSmf(const std::vector<uint8_t>& bytes, MidiFileModel& out);

// A valid random file for the given seed: format 0 or 1, tempo changes,
// time signatures, names and system exclusive in the first track, and notes
// (overlapping ones of one key too), controllers, bank selects with program
// changes, registered and non-registered parameter groups, pressures and
// pitch bends on the channels (format 1: one track per song part).
MidiFileModel GenerateSmf(uint64_t seed);

// What a MIDI file keeps through the song format and back (MIDI file ->
// song -> blocks -> song -> MIDI file without the voice data header):
// notes with gates held at 262143, every other channel message on the
// channel of its song part in order, tempos as tenths of a beat per minute
// (plus the song's default 120.0 at tick 0 when the file sets none there),
// and system exclusive unchanged.
struct SongNote {
    int channel, key, velocity;
    uint32_t on, gate;
    auto operator<=>(const SongNote&) const = default;
};
struct SongContent {
    std::vector<SongNote> notes;                                      // sorted
    std::vector<std::pair<int, std::vector<MidiEvent>>> channelEvents; // by channel, each in order
    std::vector<MidiEvent> tempos;                                    // sorted
    std::vector<MidiEvent> sysex;                                     // sorted
    bool operator==(const SongContent&) const = default;
};
// The content a source file should come back with (generated files use
// only what the format holds exactly: bank selects at their program
// change's tick, parameter numbers with their data entry).
SongContent ExpectedAfterRoundTrip(const MidiFileModel& source);
// The content of a converted file (format 0, one track).
SongContent ContentOf(const MidiFileModel& converted);

// Debian's mido reading every file: "" when all load, otherwise what it
// reported; `available` is false when /usr/bin/python3 has no mido.
struct MidoResult {
    bool available = false;
    std::string errors;
};
MidoResult MidoReads(const std::vector<std::string>& paths);

} // namespace testsupport
