#pragma once
// MIDI file to song: encodes the events of a Standard MIDI File into the
// sequencer's track format (song/track_format.h) inside a SongImage.
//
//   song track 0      channel list 0, merged with the file's system-exclusive
//                     events (they go first among events of one tick)
//   song tracks 1-15  channel lists 1-15
//   song track 18     set-tempo events
//   song track 19     time signatures as measure counts, except a lone 4/4
//                     at tick 0
// A channel list is one MIDI channel of a format-0 file, or all channel
// messages (and system exclusive) of track c + 1 of any other format. The
// image's tempo, time signature and name are set from the events at tick 0
// and the last sequence/track name.

#include "midifile/item_array.h"

#include <cstdint>
#include <string>

namespace song {
class SongImage;
}

namespace fromsmf {

// What a file is before its conversion: one that cannot be opened, one
// whose first four bytes are not a Standard MIDI File's header chunk
// ("MThd"), or a MIDI file. The conversion reads any file it can open (a
// file without the header gives a song without data), so this is what tells
// a file that is no MIDI file from a MIDI file without notes.
enum class SmfFileKind { Unreadable, NotMidi, Midi };
SmfFileKind KindOfSmfFile(const std::string& path);

// 1 when every track was encoded. On 0 the image's tracks are empty and its
// tempo, time signature and name cleared, so nothing of an earlier file can
// be sent under this one's name.
int ConvertSmfToSong(const std::string& path, song::SongImage& image);
// Encodes one list of SmfEvent pointers (in time order) into song track
// `track`: F0 00, the events with rests between them, F2. An empty list
// leaves the track empty. 0 when the track cannot grow.
int EncodeTrack(const midifile::ItemArray& list, song::SongImage& image, int track);
// The blocks the song takes on the sequencer: every non-empty track's
// length in 128-byte blocks rounded up, plus 6 header blocks when there is
// any track data; 0 for an image without track data.
int CountSongBlocks(const song::SongImage& image);

} // namespace fromsmf
