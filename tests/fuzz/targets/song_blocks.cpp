// Blocks of any length and content handed to a song image, as a song
// receive hands it whatever arrives. Input: [length][bytes...] repeated.
//
// Every block at least as long as its data area lands where its address
// byte says: a track grows by exactly the 128 bytes the block carries, the
// header fills its next slot; any other block changes nothing.
//
// The song the blocks make is then described as the library shows it
// (library/song_properties.h): whatever its tracks hold, the description
// agrees with itself - marks in time order from tick 0, the measures those
// of its length, every note inside the song on a track that holds data.

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "library/song_properties.h"
#include "platform/messagebox.h"
#include "song/song_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using song::BulkBlock;
using song::SongImage;
using song::TrackForBlockAddress;
using song::UnpackBlockData;

namespace {

template <typename Marks>
void CheckMarks(const Marks& marks) {
    FUZZ_CHECK(!marks.empty() && marks.front().tick == 0);
    for (size_t i = 1; i < marks.size(); ++i) FUZZ_CHECK(marks[i - 1].tick < marks[i].tick);
}

void CheckDescription(const SongImage& image) {
    library::SongProperties p;
    library::SongNotes notes;
    FUZZ_CHECK(library::DescribeSong(image, p, &notes));
    library::SongProperties without;
    FUZZ_CHECK(library::DescribeSong(image, without));
    FUZZ_CHECK(without.lengthTicks == p.lengthTicks && without.measures == p.measures &&
               without.partTracks == p.partTracks && without.notes == p.notes && without.tempo == p.tempo);
    CheckMarks(p.tempos);
    CheckMarks(p.signatures);
    FUZZ_CHECK(p.tempo == p.tempos.front().tempo && p.signature == p.signatures.front().signature);
    FUZZ_CHECK(p.lengthTicks >= 0);
    FUZZ_CHECK(p.measures == library::MeasuresIn(p.lengthTicks, p.signatures));
    if (p.lengthTicks > 0) {
        FUZZ_CHECK(p.measures >= 1);
        FUZZ_CHECK(library::MeasureStart(p.measures - 1, p.signatures) < p.lengthTicks);
        FUZZ_CHECK(library::MeasureStart(p.measures, p.signatures) >= p.lengthTicks);
    } else {
        FUZZ_CHECK(p.measures == 0);
    }
    long counted = 0;
    for (int t = 0; t < song::trackformat::kPartTracks; ++t) {
        const auto& list = notes.tracks[static_cast<size_t>(t)];
        counted += static_cast<long>(list.size());
        if (!list.empty()) FUZZ_CHECK(!image.IsTrackEmpty(t) && ((p.partTracks >> t) & 1));
        for (size_t i = 0; i < list.size(); ++i) {
            FUZZ_CHECK(list[i].start >= 0 && list[i].start <= list[i].end && list[i].end <= p.lengthTicks);
            FUZZ_CHECK(list[i].key < 128 && list[i].velocity < 128);
            if (i > 0) FUZZ_CHECK(list[i - 1].start <= list[i].start);
        }
    }
    FUZZ_CHECK(counted == p.notes);
    FUZZ_CHECK(p.TrackCount() <= song::trackformat::kPartTracks);
}

} // namespace

int FuzzSongBlocks(const uint8_t* data, size_t size) {
    platform::ScopedMessageRecorder quiet;
    fuzzsupport::InputReader in(data, size);
    SongImage image;
    std::array<std::vector<uint8_t>, SongImage::kTrackCount> tracks;
    std::array<uint8_t, SongImage::kHeaderSize> header{};
    int headerSlot = 0;

    while (!in.AtEnd()) {
        size_t taken = 0;
        const size_t wanted = in.Byte();
        const uint8_t* block = in.Take(wanted, taken);
        FUZZ_CHECK(image.AddReceivedBlock(block, taken));

        if (taken < BulkBlock::kDataStart + BulkBlock::kPackedBytes) continue;
        uint8_t unpacked[BulkBlock::kDataBytes];
        UnpackBlockData(block + BulkBlock::kDataStart, unpacked);
        const int t = TrackForBlockAddress(block[BulkBlock::kAddressLowByte]);
        if (t == SongImage::kHeader) {
            const size_t offset = BulkBlock::kDataBytes * static_cast<size_t>(headerSlot);
            std::memcpy(header.data() + offset, unpacked, std::min(BulkBlock::kDataBytes, header.size() - offset));
            headerSlot = (headerSlot + 1) % SongImage::kHeaderBlocks;
        } else if (t >= 0) {
            tracks[static_cast<size_t>(t)].insert(tracks[static_cast<size_t>(t)].end(), unpacked,
                                                  unpacked + BulkBlock::kDataBytes);
        }
    }

    FUZZ_CHECK(quiet.recorder.calls.empty());
    FUZZ_CHECK(image.HeaderBlockCount() == headerSlot);
    FUZZ_CHECK(std::memcmp(image.SongHeader(), header.data(), header.size()) == 0);
    for (int t = 0; t < SongImage::kTrackCount; ++t) {
        const auto& want = tracks[static_cast<size_t>(t)];
        FUZZ_CHECK(image.TrackSize(t) == static_cast<int32_t>(want.size()));
        FUZZ_CHECK(image.IsTrackEmpty(t) == want.empty());
        if (!want.empty()) FUZZ_CHECK(std::memcmp(image.TrackData(t), want.data(), want.size()) == 0);
    }
    CheckDescription(image);
    FUZZ_CHECK(quiet.recorder.calls.empty());
    return 0;
}
