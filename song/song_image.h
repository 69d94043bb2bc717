#pragma once
// SongImage: one song as the sequencer keeps it - a 654-byte song header and
// 20 track buffers in the sequencer's track encoding (song/track_format.h),
// plus the tempo, time signature and name that a MIDI file conversion sets.
//
// The song travels as 158-byte song blocks (song/bulk_block.h). Byte 8 of a
// block names the part of the song it carries:
//   00-13  track 0-19          19-1C  track 16-19 (the form we send)
//   14-18  nothing (ignored)   1D-7E  nothing (ignored)
//   7F     the song header, in six blocks: 5 x 128 bytes, then 14
// Each block carries 128 data bytes packed seven bits to a byte into 147
// bytes, most significant bit of data byte 0 first; the last transmitted byte
// holds the final two bits in its bits 6 and 5.

#include "song/bulk_block.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace song {

// 128 data bytes -> 147 transmitted bytes, each with bit 7 clear.
void PackBlockData(const uint8_t* src, uint8_t* dst);
// 147 transmitted bytes -> 128 data bytes (bit 7 of the input is ignored).
void UnpackBlockData(const uint8_t* src, uint8_t* dst);
// Completes a 158-byte song block in `message`, whose bytes 9-155 already
// hold the packed data: bytes 0-8 F0 43 00 5F 01 13 11 number address,
// byte 156 the checksum over 4-155, byte 157 F7. `track` is 0-19 (tracks
// 16-19 go out as addresses 25-28) or 0x7F for the header.
void BuildSongBlockMessage(int number, int track, uint8_t* message);
// The address byte a block for `track` carries (0-15, 25-28, 0x7F).
uint8_t BlockAddressForTrack(int track);
// The track a received block's address byte names: 0-19, SongImage::kHeader
// for 0x7F, or -1 for an address that names nothing.
int TrackForBlockAddress(uint8_t address);

class SongImage {
public:
    static constexpr int kTrackCount = 20;
    static constexpr size_t kHeaderSize = 654;
    static constexpr int kHeaderBlocks = 6;
    static constexpr int kHeader = 0x7F;           // "track" number of the header
    static constexpr size_t kAppendGranule = 2048; // appended tracks: capacity a multiple of it
    static constexpr int kMinTempo = 250;          // 25.0 beats per minute
    static constexpr int kMaxTempo = 3000;         // 300.0
    static constexpr size_t kNameLength = 8;

    SongImage();
    virtual ~SongImage();
    SongImage(const SongImage&) = delete;
    SongImage& operator=(const SongImage&) = delete;

    // Everything empty: no track data, header zero, header block count 0,
    // tempo and time signature 0, name empty.
    void ClearAll();
    // track 0-19: that track's data released. -1: every track, and tempo,
    // time signature and name as well; the header is kept.
    void ClearTracks(int track);
    bool IsTrackEmpty(int track) const;

    // Adds one received song block (the message bytes from F0 on). Only the
    // address byte and the packed data are looked at. A header block fills
    // the next of the six header slots; a track block appends 128 bytes to its
    // track. A block shorter than its data area, or addressed to nothing, is
    // ignored. False only when memory runs out ("Not enough memory.", the
    // track unchanged). The track's buffer grows by half again (in whole
    // blocks), so a long run of blocks copies each byte only a few times.
    bool AddReceivedBlock(const uint8_t* block, size_t length = BulkBlock::kSize);
    // Appends `length` bytes to a track. Its buffer's capacity is a multiple
    // of 2048 bytes: when it runs out, the larger of the size rounded up and
    // half again the old capacity rounded up. False ("Not enough memory.", track unchanged) when the memory or
    // the 32-bit size runs out; false without a message for a track outside
    // 0-19 or a negative length.
    bool AppendTrackBytes(int track, const uint8_t* bytes, int32_t length) {
        // The encoder appends a few bytes per event, nearly always into room
        // that is already there: that case stays inline and copies bytewise.
        if (track >= 0 && track < kTrackCount && length > 0 && length <= 16 && bytes) {
            const size_t old = static_cast<size_t>(trackSize_[track]);
            const size_t now = old + static_cast<size_t>(length);
            if (now <= trackCapacity_[track] && now <= static_cast<size_t>(INT32_MAX)) {
                uint8_t* to = trackData_[track].get() + old;
                for (int32_t i = 0; i < length; ++i) to[i] = bytes[i];
                trackSize_[track] = static_cast<int32_t>(now);
                return true;
            }
        }
        return AppendTrackBytesGrowing(track, bytes, length);
    }

    // Tenths of a beat per minute, clamped to 250..3000 before it is stored
    // in 16 bits.
    void SetTempo(int32_t value);
    void SetTimeSignature(int16_t numerator, int16_t denominator);
    // The first up to 8 characters, padded with spaces; characters below 0x20
    // or above 0x7F become '#'. A null text is an empty one.
    void SetSongName(const char* text);

    const uint8_t* SongHeader() const { return songHeader_.data(); }
    int HeaderBlockCount() const { return headerBlockCount_; }
    // Null for an empty track or a track outside 0-19.
    const uint8_t* TrackData(int track) const;
    int32_t TrackSize(int track) const;
    // Bytes allocated for the track (what growth has reserved).
    size_t TrackCapacity(int track) const;
    int16_t Tempo() const { return tempo_; }
    int16_t TimeSigNumerator() const { return timeSigNumerator_; }
    int16_t TimeSigDenominator() const { return timeSigDenominator_; }
    // 8 characters and a terminating zero; empty (first byte 0) when not set.
    const char* SongName() const { return songName_.data(); }
    bool HasSongName() const { return songName_[0] != 0; }

private:
    // AppendTrackBytes for every case but a short append into room there is.
    bool AppendTrackBytesGrowing(int track, const uint8_t* bytes, int32_t length);
    // Moves the track into a buffer of `capacity` bytes, or of `fallback`
    // bytes (when not 0) where that many cannot be had.
    bool Grow(int track, size_t capacity, size_t fallback);

    std::array<uint8_t, kHeaderSize> songHeader_{};
    int16_t headerBlockCount_ = 0;
    // Track buffers come from malloc, so that growing one can extend it in
    // place rather than copy it each time.
    struct FreeBuffer {
        void operator()(uint8_t* buffer) const { std::free(buffer); }
    };
    std::array<std::unique_ptr<uint8_t, FreeBuffer>, kTrackCount> trackData_;
    std::array<int32_t, kTrackCount> trackSize_{};
    std::array<size_t, kTrackCount> trackCapacity_{};
    int16_t tempo_ = 0;
    int16_t timeSigNumerator_ = 0;
    int16_t timeSigDenominator_ = 0;
    std::array<char, kNameLength + 1> songName_{};
};

} // namespace song
