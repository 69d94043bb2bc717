// Any file offered to Send SMF: loaded from disk by the MIDI file reader
// (the whole load path: read, parse, division change, event lists),
// converted into a song image, cut into the blocks the song is sent as,
// received back from those blocks and converted to a MIDI file again.
//
// A conversion that fails leaves nothing of the file in the image. One that
// succeeds leaves tracks that decode event by event up to their closing F2,
// and blocks that carry every track byte back unchanged.

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "fromsmf/smf_to_song.h"
#include "fromsmf/song_blocks.h"
#include "midifile/smf_file.h"
#include "platform/file.h"
#include "platform/messagebox.h"
#include "song/song_image.h"
#include "song/track_format.h"
#include "tosmf/song_to_smf.h"

#include <algorithm>
#include <cstring>
#include <vector>

using midifile::SmfFile;
using song::BlockChecksum;
using song::BulkBlock;
using song::SongImage;
using tosmf::ConvertSongToSmf;
using fromsmf::BuildConvertedSongBlocks;
using fromsmf::ConvertSmfToSong;
using fromsmf::CountSongBlocks;
using fromsmf::SongBlock;

namespace {

using namespace song::trackformat;

// Walks a track the way the decoders do; the encoder's tracks begin with
// F0 00 and end with their only F2.
void CheckEncodedTrack(const uint8_t* bytes, size_t size, int track) {
    FUZZ_CHECK(size >= 3);
    FUZZ_CHECK(bytes[0] == kSkipF0 && bytes[1] == 0x00);
    FUZZ_CHECK(bytes[size - 1] == kEndOfTrack);
    size_t pos = 0;
    for (;;) {
        const size_t n = track == kMeasureTrack ? MeasureEventLength(bytes, size, pos) : EventLength(bytes, size, pos);
        FUZZ_CHECK(n > 0);
        if (bytes[pos] == kEndOfTrack) break;
        pos += n;
    }
    FUZZ_CHECK(pos == size - 1);
}

} // namespace

int FuzzSmfToSong(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchFile input("to-song.mid");
    static fuzzsupport::ScratchFile output("from-song.mid");
    if (!input.Write(data, size)) return 0;
    platform::ScopedMessageRecorder quiet;

    SongImage image;
    // Something of an earlier file that a failed conversion must not keep.
    const uint8_t earlier[] = {kRestShort + 1, kEndOfTrack};
    image.AppendTrackBytes(3, earlier, sizeof earlier);
    image.SetSongName("EARLIER");
    const int ok = ConvertSmfToSong(input.Path(), image);
    if (!ok) {
        for (int t = 0; t < SongImage::kTrackCount; ++t) FUZZ_CHECK(image.IsTrackEmpty(t));
        FUZZ_CHECK(!image.HasSongName() && image.Tempo() == 0 && image.TimeSigNumerator() == 0);
        FUZZ_CHECK(CountSongBlocks(image) == 0);
        return 0;
    }
    FUZZ_CHECK(quiet.recorder.calls.empty());

    int trackBlocks = 0;
    for (int t = 0; t < SongImage::kTrackCount; ++t) {
        if (image.IsTrackEmpty(t)) continue;
        FUZZ_CHECK(t != kUnusedTrackA && t != kUnusedTrackB);
        CheckEncodedTrack(image.TrackData(t), static_cast<size_t>(image.TrackSize(t)), t);
        trackBlocks += (image.TrackSize(t) + 127) / 128;
    }
    const int blockCount = CountSongBlocks(image);
    FUZZ_CHECK(blockCount == (trackBlocks == 0 ? 0 : trackBlocks + SongImage::kHeaderBlocks));
    if (image.Tempo() != 0) FUZZ_CHECK(image.Tempo() >= SongImage::kMinTempo && image.Tempo() <= SongImage::kMaxTempo);

    // Sent as blocks and received back: every track byte, then zero padding.
    const std::vector<SongBlock> blocks = BuildConvertedSongBlocks(image, 4);
    FUZZ_CHECK(static_cast<int>(blocks.size()) == blockCount);
    SongImage received;
    for (const SongBlock& b : blocks) {
        FUZZ_CHECK(b[0] == 0xF0 && b[BulkBlock::kEndByte] == 0xF7 && b[BulkBlock::kNumberByte] == 4);
        FUZZ_CHECK(b[BulkBlock::kChecksumByte] == BlockChecksum(b.data(), 4, 155));
        FUZZ_CHECK(std::none_of(b.begin() + 1, b.begin() + BulkBlock::kEndByte, [](uint8_t x) { return x & 0x80; }));
        FUZZ_CHECK(received.AddReceivedBlock(b.data(), b.size()));
    }
    for (int t = 0; t < SongImage::kTrackCount; ++t) {
        const int32_t n = image.TrackSize(t);
        FUZZ_CHECK(received.TrackSize(t) == (n + 127) / 128 * 128);
        if (n == 0) continue;
        FUZZ_CHECK(std::memcmp(received.TrackData(t), image.TrackData(t), static_cast<size_t>(n)) == 0);
        FUZZ_CHECK(std::all_of(received.TrackData(t) + n, received.TrackData(t) + received.TrackSize(t),
                               [](uint8_t x) { return x == 0; }));
    }

    // And converted back into a MIDI file that the reader takes.
    if (blockCount > 0) {
        platform::File out;
        FUZZ_CHECK(out.Open(output.Path(), platform::File::Mode::Create));
        FUZZ_CHECK(platform::Tell(nullptr, ConvertSongToSmf(received, 0, out)).Code() == 1);
        out.Close();
        std::vector<uint8_t> written;
        FUZZ_CHECK(platform::ReadWholeFile(output.Path(), written));
        SmfFile back;
        FUZZ_CHECK(back.Parse(written.data(), written.size()));
        FUZZ_CHECK(back.GetTrackCount() == 1);
    }
    return 0;
}
