// Any song image turned into a MIDI file: arbitrary track bytes and an
// arbitrary song header, with and without the voice data header.
// Input: a flags byte (bit 0: the voice data header), then pieces
//   [which][length high][length low][bytes...]
// where which % 21 is a track 0-19, or 20 for the song header (its first
// up to 654 bytes).
//
// Each decoder gives its events in time order with 7-bit data; the file
// written holds exactly the events the decoders and the header made, plus
// the end of track, and reads back.

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "midifile/item_array.h"
#include "midifile/smf_event.h"
#include "midifile/smf_file.h"
#include "platform/file.h"
#include "platform/messagebox.h"
#include "song/song_image.h"
#include "song/track_format.h"
#include "tosmf/song_to_smf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using midifile::ItemArray;
using midifile::SmfEvent;
using midifile::SmfFile;
using midifile::SmfTrackChunk;
using song::BuildSongBlockMessage;
using song::BulkBlock;
using song::PackBlockData;
using song::SongImage;
using tosmf::AddHeaderEvents;
using tosmf::ConvertSongToSmf;
using tosmf::DecodeMeasureTrack;
using tosmf::DecodePartTrack;
using tosmf::DeleteArrayEvents;
using tosmf::kEventArrayCount;
using tosmf::kFirstPartArray;
using tosmf::kHeaderArray;
using tosmf::kTrack18Array;
using tosmf::kTrack19Array;

namespace {

using namespace song::trackformat;

// Events in time order; channel messages on `channel` (when it is a MIDI
// channel) with 7-bit data bytes.
void CheckEvents(const ItemArray& events, int channel) {
    int32_t last = 0;
    for (int32_t i = 0; i < events.GetCount(); ++i) {
        const SmfEvent* e = events.At<SmfEvent>(i);
        FUZZ_CHECK(e != nullptr);
        FUZZ_CHECK(e->GetTime() >= last);
        last = e->GetTime();
        const uint8_t status = e->GetStatus();
        FUZZ_CHECK(status >= 0x80);
        const uint8_t* bytes = e->GetBytes();
        FUZZ_CHECK(bytes != nullptr && bytes[0] == status);
        if (status < 0xF0) {
            if (channel >= 0 && channel < 16) FUZZ_CHECK((status & 0x0F) == channel);
            for (int32_t b = 1; b < e->GetLength(); ++b) FUZZ_CHECK(bytes[b] < 0x80);
        } else if (status == 0xF0) {
            FUZZ_CHECK(bytes[e->GetLength() - 1] == 0xF7);
        }
    }
}

struct Arrays {
    std::array<ItemArray, kEventArrayCount> a{ItemArray(128), ItemArray(128), ItemArray(128), ItemArray(128),
                                             ItemArray(128), ItemArray(128), ItemArray(128), ItemArray(128),
                                             ItemArray(128), ItemArray(128), ItemArray(128), ItemArray(128),
                                             ItemArray(128), ItemArray(128), ItemArray(128), ItemArray(128),
                                             ItemArray(128), ItemArray(128), ItemArray(128)};
    ~Arrays() {
        for (ItemArray& x : a) DeleteArrayEvents(x);
    }
};

} // namespace

int FuzzSongToSmf(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchFile output("song.mid");
    platform::ScopedMessageRecorder quiet;
    fuzzsupport::InputReader in(data, size);
    const int32_t withAmbit = in.Byte() & 1;

    SongImage image;
    std::array<uint8_t, SongImage::kHeaderSize> header{};
    while (!in.AtEnd()) {
        const int which = in.Byte() % 21;
        size_t length = static_cast<size_t>(in.Byte()) << 8;
        length |= in.Byte();
        size_t taken = 0;
        const uint8_t* bytes = in.Take(length, taken);
        if (which == 20)
            std::memcpy(header.data(), bytes, std::min(taken, header.size()));
        else
            FUZZ_CHECK(image.AppendTrackBytes(which, bytes, static_cast<int32_t>(taken)));
    }
    // The header arrives as a song receive delivers it: six header blocks.
    for (int b = 0; b < SongImage::kHeaderBlocks; ++b) {
        uint8_t piece[BulkBlock::kDataBytes] = {};
        const size_t offset = static_cast<size_t>(b) * BulkBlock::kDataBytes;
        std::memcpy(piece, header.data() + offset, std::min(BulkBlock::kDataBytes, header.size() - offset));
        uint8_t block[BulkBlock::kSize] = {};
        PackBlockData(piece, block + BulkBlock::kDataStart);
        BuildSongBlockMessage(0, SongImage::kHeader, block);
        FUZZ_CHECK(image.AddReceivedBlock(block, sizeof block));
    }
    FUZZ_CHECK(std::memcmp(image.SongHeader(), header.data(), header.size()) == 0);

    // The decoders one by one, as the conversion calls them.
    Arrays arrays;
    for (int t = 0; t < SongImage::kTrackCount; ++t) {
        if (t == kUnusedTrackA || t == kUnusedTrackB || image.TrackSize(t) == 0) continue;
        if (t == kMeasureTrack) {
            ItemArray& out = arrays.a[kTrack19Array];
            FUZZ_CHECK(DecodeMeasureTrack(image.TrackData(t), image.TrackSize(t), out));
            CheckEvents(out, -1);
            for (int32_t i = 0; i < out.GetCount(); ++i) {
                const SmfEvent* e = out.At<SmfEvent>(i);
                FUZZ_CHECK(e->GetStatus() == 0xFF && e->GetLength() == 7 && e->GetBytes()[1] == 0x58);
            }
        } else {
            ItemArray& out = arrays.a[t == kSystemTrack ? kTrack18Array : kFirstPartArray + t];
            FUZZ_CHECK(DecodePartTrack(image.TrackData(t), image.TrackSize(t), out, t));
            CheckEvents(out, t);
        }
    }
    int32_t headerOffset = -1;
    FUZZ_CHECK(AddHeaderEvents(image.SongHeader(), arrays.a[kTrack18Array], arrays.a[kTrack19Array],
                               arrays.a[kHeaderArray], withAmbit, headerOffset, image));
    FUZZ_CHECK(headerOffset >= 0);
    if (!withAmbit) FUZZ_CHECK(headerOffset == 0);
    CheckEvents(arrays.a[kHeaderArray], -1);
    int32_t expected = 1; // the end of track
    for (const ItemArray& x : arrays.a) expected += x.GetCount();

    // The whole conversion, written and read back.
    platform::File out;
    if (!out.Open(output.Path(), platform::File::Mode::Create)) return 0;
    FUZZ_CHECK(platform::Tell(nullptr, ConvertSongToSmf(image, withAmbit, out)).Code() == 1);
    out.Close();
    FUZZ_CHECK(quiet.recorder.calls.empty());
    std::vector<uint8_t> written;
    FUZZ_CHECK(platform::ReadWholeFile(output.Path(), written));
    SmfFile back;
    FUZZ_CHECK(back.Parse(written.data(), written.size()));
    FUZZ_CHECK(back.GetTrackCount() == 1);
    const SmfTrackChunk* track = back.GetTrack(0);
    FUZZ_CHECK(track->GetEventCount() == expected);
    const SmfEvent* end = track->GetEventAt(track->GetEventCount() - 1);
    FUZZ_CHECK(end->GetStatus() == 0xFF && end->GetMetaType() == 0x2F);
    return 0;
}
