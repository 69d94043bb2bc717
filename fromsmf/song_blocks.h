#pragma once
// The blocks a song converted from a MIDI file goes to the sequencer as:
// its track blocks, tracks in ascending order and each track cut into
// 128-byte pieces (the last zero-filled), then six header blocks built from
// the new-song header with the song's tempo, time signature and name.

#include "bulkfile/bulk_file.h"
#include "song/bulk_block.h"

#include <array>
#include <vector>

namespace song {
class SongImage;
}

namespace fromsmf {

using SongBlock = std::array<uint8_t, song::BulkBlock::kSize>;

// The song's blocks addressed to song `number` (0-19); none for a song
// without track data.
std::vector<SongBlock> BuildConvertedSongBlocks(const song::SongImage& song, int number);

// A bulk file that holds the song as song `number` (0-19) and nothing else:
// its blocks as records, in the order they are sent, and its song-list
// entry naming it (as its header does) with its block count. The caller
// checks that the song has blocks and that their count fits a list entry.
bulkfile::BulkFile BuildConvertedSongBulkFile(const song::SongImage& song, int number);

} // namespace fromsmf
