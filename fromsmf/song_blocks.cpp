/*
 * Cuts an encoded song's tracks into fixed-size pieces, wraps each piece as a block message and
 * appends the blocks of a newly built header. The bulk file form takes those same blocks as its
 * records, in the same order, then fills in one song-list entry. Neither form changes the song
 * image.
 */
#include "fromsmf/song_blocks.h"

#include "bulkfile/header_template.h"
#include "fromsmf/smf_to_song.h"
#include "song/song_image.h"

#include <algorithm>
#include <cstring>

using song::BuildSongBlockMessage;
using song::BulkBlock;
using song::PackBlockData;
using song::SongImage;
using bulkfile::BuildConvertedSongHeader;
using bulkfile::BulkFile;
using bulkfile::BulkRecord;
using bulkfile::SysExBuffer;
using bulkfile::kListEntrySize;

namespace fromsmf {

namespace {

// `length` may be all that is left of the track: the copy stops at one block's worth, and a
// shorter last piece is followed by the zeros `data` starts with.
SongBlock Block(const uint8_t* piece, size_t length, int number, int track) {
    uint8_t data[BulkBlock::kDataBytes] = {};
    std::memcpy(data, piece, std::min(length, sizeof data));
    SongBlock block{};
    PackBlockData(data, block.data() + BulkBlock::kDataStart);
    BuildSongBlockMessage(number, track, block.data());
    return block;
}

} // namespace

std::vector<SongBlock> BuildConvertedSongBlocks(const SongImage& song, int number) {
    std::vector<SongBlock> blocks;
    // Sized once: a big song is thousands of blocks.
    size_t count = 0;
    // Each track is rounded up on its own, since no block is shared between tracks: with 128-byte
    // pieces, 300 bytes take (300 + 127) / 128 = 3 blocks.
    for (int t = 0; t < SongImage::kTrackCount; ++t)
        if (!song.IsTrackEmpty(t)) count += (static_cast<size_t>(song.TrackSize(t)) + BulkBlock::kDataBytes - 1) / BulkBlock::kDataBytes;
    if (count == 0) return blocks;
    blocks.reserve(count + SongImage::kHeaderBlocks);
    for (int t = 0; t < SongImage::kTrackCount; ++t) {
        if (song.IsTrackEmpty(t)) continue;
        const uint8_t* data = song.TrackData(t);
        const size_t size = static_cast<size_t>(song.TrackSize(t));
        for (size_t at = 0; at < size; at += BulkBlock::kDataBytes) blocks.push_back(Block(data + at, size - at, number, t));
    }
    if (blocks.empty()) return blocks;
    const SysExBuffer header = BuildConvertedSongHeader(song.Tempo(), song.TimeSigNumerator(), song.TimeSigDenominator(),
                                                        song.HasSongName() ? song.SongName() : nullptr);
    for (size_t at = 0; at < header.Length(); at += BulkBlock::kDataBytes)
        blocks.push_back(Block(header.Bytes() + at, header.Length() - at, number, SongImage::kHeader));
    return blocks;
}

BulkFile BuildConvertedSongBulkFile(const SongImage& song, int number) {
    BulkFile file;
    const auto blocks = BuildConvertedSongBlocks(song, number);
    file.records.reserve(blocks.size());
    for (const auto& block : blocks) {
        BulkRecord record{};
        // The block fills only the front of the zeroed record, so the padding behind it stays
        // zero.
        std::copy(block.begin(), block.end(), record.begin());
        file.records.push_back(record);
    }
    const SysExBuffer header = BuildConvertedSongHeader(song.Tempo(), song.TimeSigNumerator(), song.TimeSigDenominator(),
                                                        song.SongName());
    const int count = CountSongBlocks(song);
    uint8_t* entry = file.songList.data() + kListEntrySize * static_cast<size_t>(number);
    std::memcpy(entry, header.Bytes() + 10, 8);
    // The count follows the eight name bytes as two 7-bit halves, high first: 300 blocks are
    // stored as 2 and 44. Bits above the fourteenth would be lost.
    entry[8] = static_cast<uint8_t>((count >> 7) & 0x7F);
    entry[9] = static_cast<uint8_t>(count & 0x7F);
    return file;
}

} // namespace fromsmf
