#pragma once
// Song to MIDI file: decodes the 20 tracks of a SongImage into MIDI events,
// merges them into one track and writes a format-0 file of 480 ticks per
// quarter note, optionally behind the Ambit voice data header
// (tosmf/ambit_header.h).
//
// Events are gathered in 19 arrays, whose order also breaks ties between
// equal times in the merge:
//   0       track 18 (tempo and system exclusive)
//   1       track 19 (measures and time signatures)
//   2       header events (tempo, time signature, name, setup section)
//   3 + t   part track t, t = 0-15, on MIDI channel t
// Tracks 16 and 17 are not converted.

#include "midifile/item_array.h"
#include "platform/file.h"
#include "platform/messagebox.h"

#include <cstdint>
#include <string>

namespace song {
class SongImage;
}
namespace midifile {
class SmfTrackChunk;
}

namespace tosmf {

constexpr int kEventArrayCount = 19;
constexpr int kTrack18Array = 0;
constexpr int kTrack19Array = 1;
constexpr int kHeaderArray = 2;
constexpr int kFirstPartArray = 3;

// The message of a MIDI file that could not be written completely.
inline constexpr const char* kMsgCouldntCreateSmf = "Couldn't create the Standard MIDI File.";
// The message of a conversion that ran out of memory.
inline constexpr const char* kMsgNotEnoughMemory = "Not enough memory.";

// Converts the song and writes the file to `out` (an open, empty file);
// withAmbitHeader 1: behind the Ambit voice data header. Done when the whole
// file was written; failed otherwise, with "Not enough memory." when memory
// ran out and with no message for a failed write. Nothing is shown. The
// caller removes or abandons the file on a failure.
platform::Outcome ConvertSongToSmf(const song::SongImage& song, int32_t withAmbitHeader, platform::File& out);

// The same into the file at `path`, written as platform::ReplaceFile writes
// (through a temporary file that replaces it only when complete, so a
// failure leaves any existing file as it was and no partial file; through a
// link to its target; into a FIFO or device directly). Fails with "Can't
// open the file." when the file cannot be created (a folder, a folder that
// cannot be written), "Couldn't create the Standard MIDI File." when a write
// or the final rename fails (a full disk; the system's reason goes to
// *error) and "Not enough memory."; shows nothing.
platform::Outcome ConvertSongToSmfFile(const song::SongImage& song, int32_t withAmbitHeader, const std::string& path,
                                       platform::FileError* error = nullptr);

// Tracks 0-15 and 18 (channel 18): decodes the track into `output` (emptied
// first) in time order, note offs after every other event of their tick.
// False on an allocation failure (nothing shown), with `output` empty. With
// `end`, the tick at which the track ends goes there: its rests added up,
// the trailing ones included (a song's length counts them; no event marks
// them).
bool DecodePartTrack(const uint8_t* bytes, int32_t length, midifile::ItemArray& output, int channel,
                     int32_t* end = nullptr);
// Track 19: the time-signature meta events at their ticks. With `end`, the
// tick its measure advances add up to.
bool DecodeMeasureTrack(const uint8_t* bytes, int32_t length, midifile::ItemArray& output, int32_t* end = nullptr);
// One complete event of tracks 0-18 at `time`: its messages go to `on` in
// order; a note's note off goes to the end of `off` at time + gate
// (DecodePartTrack puts the offs in time order, equal times in the order
// made). Channel messages of track 18 (channel 18) are not converted.
bool DecodeTrackEvent(const uint8_t* event, int32_t length, int32_t time, midifile::ItemArray& on, midifile::ItemArray& off, int channel);
// Header events into array 2 (tempo, time signature and name at tick 0 where
// the song's tracks 18 and 19 do not begin with their own; with the voice
// data header the whole setup section). headerOffset = the ticks by which
// every other array moves later.
bool AddHeaderEvents(const uint8_t* songHeader, midifile::ItemArray& array0, midifile::ItemArray& array1, midifile::ItemArray& array2,
                     int32_t withAmbitHeader, int32_t& headerOffset, const song::SongImage& song);
// A track numbered 0 that takes over the merged events (`merged` is left
// empty) and ends with FF 2F 00 at the last event's tick; null when memory
// runs out (the merged events are then deleted).
midifile::SmfTrackChunk* MakeOutputTrack(midifile::ItemArray& merged);
// Appends a new event (track 0, delta 0) with the message bytes at `time`.
bool EmitEvent(const uint8_t* bytes, int32_t length, int32_t time, midifile::ItemArray& array);
// Deletes every event an array points to and empties it.
void DeleteArrayEvents(midifile::ItemArray& array);

} // namespace tosmf
