#pragma once
// What a song holds, read from its decoded tracks: the tempo and time
// signature it starts with, its changes of both, its length in ticks and in
// measures, the part tracks it uses and (on request) its notes for a
// picture. Everything comes from the decoding that writes a song as a MIDI
// file (tosmf/song_to_smf.h), so what is shown here is what an export
// holds:
//   - tracks 0-15 and 18 decoded with DecodePartTrack, track 19 with
//     DecodeMeasureTrack;
//   - the header's tempo (bytes 0-1) and time-signature code (byte 25) hold
//     from tick 0 unless track 18 or 19 sets its own there;
//   - the song ends at the latest of: its last event (a note's end
//     included), the end of each track's rests, the end of track 19's
//     measure advances.

#include "song/track_format.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace song {
class SongImage;
}

namespace library {

struct TempoMark {
    int32_t tick = 0;
    int tempo = 0; // tenths of a beat per minute
    bool operator==(const TempoMark&) const = default;
};

struct SignatureMark {
    int32_t tick = 0;
    song::trackformat::TimeSignature signature;
    bool operator==(const SignatureMark&) const = default;
};

struct Note {
    int32_t start = 0;
    int32_t end = 0; // start + gate
    uint8_t key = 0;
    uint8_t velocity = 0;
    bool operator==(const Note&) const = default;
};

// The notes of part tracks 0-15, each track's in order of their start.
struct SongNotes {
    std::array<std::vector<Note>, song::trackformat::kPartTracks> tracks;
};

struct SongProperties {
    // False when the song has no header block (its header all zero): then
    // the tempo is 0 unless track 18 sets one, and the signature 4/4.
    bool hasHeader = false;
    int tempo = 0; // at tick 0, tenths of a beat per minute
    song::trackformat::TimeSignature signature; // at tick 0
    int32_t lengthTicks = 0;
    int measures = 0; // measures begun before the song ends
    uint16_t partTracks = 0; // bit t: part track t (0-15) holds an event
    long notes = 0;
    // Every tempo and time signature in time order, the ones at tick 0
    // first (those above).
    std::vector<TempoMark> tempos;
    std::vector<SignatureMark> signatures;

    int TrackCount() const;
    // The tracks in use as the sequencer numbers them, "1,2,10"; "" for none.
    std::string TrackList() const;
};

// The measures begun before `ticks` under the given time signatures (in time
// order; 4/4 before the first). A measure begun is a measure counted: a song
// that ends one tick into its ninth measure is 9 measures long.
int MeasuresIn(int32_t ticks, const std::vector<SignatureMark>& signatures);
// The tick at which `measure` (0-based) begins.
int32_t MeasureStart(int measure, const std::vector<SignatureMark>& signatures);

// Decodes the song and describes it; with `notes`, its notes go there as
// well. False only when memory runs out ("Not enough memory." shown).
bool DescribeSong(const song::SongImage& song, SongProperties& out, SongNotes* notes = nullptr);

} // namespace library
