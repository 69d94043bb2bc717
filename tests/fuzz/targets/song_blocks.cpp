// Blocks of any length and content handed to a song image, as a song
// receive hands it whatever arrives. Input: [length][bytes...] repeated.
//
// Every block at least as long as its data area lands where its address
// byte says: a track grows by exactly the 128 bytes the block carries, the
// header fills its next slot; any other block changes nothing.

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "platform/messagebox.h"
#include "song/song_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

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
    return 0;
}
