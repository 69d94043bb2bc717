#include "song/song_image.h"

#include "platform/messagebox.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace song {

namespace {

constexpr const char* kNotEnoughMemory = "Not enough memory.";

// Data bytes 0-125 travel as 18 groups of 7 data bytes in 8 transmitted
// bytes; the last two data bytes take 3 transmitted bytes.
constexpr int kGroups = 18;

} // namespace

void PackBlockData(const uint8_t* src, uint8_t* dst) {
    for (int g = 0; g < kGroups; ++g) {
        const uint8_t* b = src + 7 * g;
        uint8_t* s = dst + 8 * g;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The 7 bytes as one 56-bit number, first byte highest (the eighth
        // byte loaded is the next group's, or data byte 126, and is shifted
        // out). Its eight 7-bit groups are spread apart in three steps, 28
        // bits to each 32-bit half, 14 to each 16-bit quarter, 7 to each
        // byte, the last group then in the lowest byte; reversed, the first
        // group is the first byte.
        uint64_t word;
        std::memcpy(&word, b, sizeof word);
        uint64_t v = __builtin_bswap64(word) >> 8;
        v = (v & 0x000000000FFFFFFFull) | ((v & 0x00FFFFFFF0000000ull) << 4);
        v = (v & 0x00003FFF00003FFFull) | ((v & 0x0FFFC0000FFFC000ull) << 2);
        v = (v & 0x007F007F007F007Full) | ((v & 0x3F803F803F803F80ull) << 1);
        v = __builtin_bswap64(v);
        std::memcpy(s, &v, sizeof v);
#else
        s[0] = static_cast<uint8_t>(b[0] >> 1);
        s[1] = static_cast<uint8_t>(((b[0] & 0x01) << 6) | (b[1] >> 2));
        s[2] = static_cast<uint8_t>(((b[1] & 0x03) << 5) | (b[2] >> 3));
        s[3] = static_cast<uint8_t>(((b[2] & 0x07) << 4) | (b[3] >> 4));
        s[4] = static_cast<uint8_t>(((b[3] & 0x0F) << 3) | (b[4] >> 5));
        s[5] = static_cast<uint8_t>(((b[4] & 0x1F) << 2) | (b[5] >> 6));
        s[6] = static_cast<uint8_t>(((b[5] & 0x3F) << 1) | (b[6] >> 7));
        s[7] = static_cast<uint8_t>(b[6] & 0x7F);
#endif
    }
    const uint8_t b126 = src[126], b127 = src[127];
    dst[144] = static_cast<uint8_t>(b126 >> 1);
    dst[145] = static_cast<uint8_t>(((b126 & 0x01) << 6) | (b127 >> 2));
    dst[146] = static_cast<uint8_t>((b127 & 0x03) << 5);
}

void UnpackBlockData(const uint8_t* src, uint8_t* dst) {
    // Each transmitted byte holds 7 bits; bit 7 is masked off so that a
    // stray high bit cannot spill into the neighbouring data byte.
    auto s = [src](int i) { return static_cast<unsigned>(src[i] & 0x7F); };
    for (int g = 0; g < kGroups; ++g) {
        const int o = 8 * g;
        uint8_t* d = dst + 7 * g;
        d[0] = static_cast<uint8_t>((s(o + 0) << 1) | (s(o + 1) >> 6));
        d[1] = static_cast<uint8_t>((s(o + 1) << 2) | (s(o + 2) >> 5));
        d[2] = static_cast<uint8_t>((s(o + 2) << 3) | (s(o + 3) >> 4));
        d[3] = static_cast<uint8_t>((s(o + 3) << 4) | (s(o + 4) >> 3));
        d[4] = static_cast<uint8_t>((s(o + 4) << 5) | (s(o + 5) >> 2));
        d[5] = static_cast<uint8_t>((s(o + 5) << 6) | (s(o + 6) >> 1));
        d[6] = static_cast<uint8_t>((s(o + 6) << 7) | s(o + 7));
    }
    dst[126] = static_cast<uint8_t>((s(144) << 1) | (s(145) >> 6));
    dst[127] = static_cast<uint8_t>((s(145) << 2) | (s(146) >> 5));
}

uint8_t BlockAddressForTrack(int track) {
    if (track >= 16 && track <= 19) return static_cast<uint8_t>(track + 9);
    return static_cast<uint8_t>(track & 0x7F);
}

int TrackForBlockAddress(uint8_t address) {
    if (address == BulkBlock::kAddressHeader) return SongImage::kHeader;
    if (address < 20) return address;
    if (address >= 25 && address <= 28) return address - 9;
    return -1;
}

void BuildSongBlockMessage(int number, int track, uint8_t* message) {
    std::copy(BulkBlock::kSongPrefix.begin(), BulkBlock::kSongPrefix.end(), message);
    message[BulkBlock::kNumberByte] = static_cast<uint8_t>(number & 0x7F);
    message[BulkBlock::kAddressLowByte] = BlockAddressForTrack(track);
    message[BulkBlock::kChecksumByte] = BlockChecksum(message, BulkBlock::kCountHighByte, BulkBlock::kChecksumByte - 1);
    message[BulkBlock::kEndByte] = 0xF7;
}

SongImage::SongImage() { ClearAll(); }

SongImage::~SongImage() = default;

void SongImage::ClearAll() {
    for (int t = 0; t < kTrackCount; ++t) ClearTracks(t);
    songHeader_.fill(0);
    headerBlockCount_ = 0;
    tempo_ = timeSigNumerator_ = timeSigDenominator_ = 0;
    songName_.fill(0);
}

void SongImage::ClearTracks(int track) {
    if (track == -1) {
        for (int t = 0; t < kTrackCount; ++t) ClearTracks(t);
        tempo_ = timeSigNumerator_ = timeSigDenominator_ = 0;
        songName_.fill(0);
        return;
    }
    if (track < 0 || track >= kTrackCount) return;
    trackData_[track].reset();
    trackSize_[track] = 0;
    trackCapacity_[track] = 0;
}

bool SongImage::IsTrackEmpty(int track) const { return TrackSize(track) == 0; }

const uint8_t* SongImage::TrackData(int track) const {
    if (track < 0 || track >= kTrackCount || trackSize_[track] == 0) return nullptr;
    return trackData_[track].get();
}

int32_t SongImage::TrackSize(int track) const {
    return (track < 0 || track >= kTrackCount) ? 0 : trackSize_[track];
}

size_t SongImage::TrackCapacity(int track) const {
    return (track < 0 || track >= kTrackCount) ? 0 : trackCapacity_[track];
}

bool SongImage::Grow(int track, size_t capacity, size_t fallback) {
    // realloc keeps the bytes and leaves the buffer as it was when it fails.
    void* bigger = std::realloc(trackData_[track].get(), capacity);
    if (!bigger && fallback) {
        capacity = fallback;
        bigger = std::realloc(trackData_[track].get(), capacity);
    }
    if (!bigger) {
        platform::ShowMessage(nullptr, kNotEnoughMemory);
        return false;
    }
    (void)trackData_[track].release(); // moved or extended by realloc
    trackData_[track].reset(static_cast<uint8_t*>(bigger));
    trackCapacity_[track] = capacity;
    return true;
}

bool SongImage::AddReceivedBlock(const uint8_t* block, size_t length) {
    // Only the address byte and the packed data matter; the prefix, count,
    // song number and checksum are the sender's business.
    if (!block || length < BulkBlock::kDataStart + BulkBlock::kPackedBytes) return true;
    uint8_t data[BulkBlock::kDataBytes];
    UnpackBlockData(block + BulkBlock::kDataStart, data);
    const uint8_t address = block[BulkBlock::kAddressLowByte];

    if (address == BulkBlock::kAddressHeader) {
        // Five full slots then 14 bytes; a seventh block starts over.
        const size_t offset = BulkBlock::kDataBytes * static_cast<size_t>(headerBlockCount_);
        const size_t count = std::min(BulkBlock::kDataBytes, kHeaderSize - offset);
        std::memcpy(songHeader_.data() + offset, data, count);
        if (++headerBlockCount_ >= kHeaderBlocks) headerBlockCount_ = 0;
        return true;
    }

    const int t = TrackForBlockAddress(address);
    if (t < 0 || t >= kTrackCount) return true;
    const size_t old = static_cast<size_t>(trackSize_[t]);
    const size_t now = old + BulkBlock::kDataBytes;
    if (now > static_cast<size_t>(INT32_MAX)) {
        platform::ShowMessage(nullptr, kNotEnoughMemory);
        return false;
    }
    if (now > trackCapacity_[t]) {
        // Half as much again as before, in whole blocks: a track of n blocks
        // is copied a bounded number of times over instead of n times, which
        // a bulk file made from a long MIDI file (thousands of blocks in one
        // track) would otherwise pay for quadratically. Where the larger
        // buffer cannot be had, exactly the next block is tried.
        const size_t block = BulkBlock::kDataBytes;
        size_t want = trackCapacity_[t] + trackCapacity_[t] / 2;
        want = (want + block - 1) / block * block;
        want = std::min(std::max(want, now), static_cast<size_t>(INT32_MAX));
        if (!Grow(t, want, want > now ? now : 0)) return false;
    }
    std::memcpy(trackData_[t].get() + old, data, BulkBlock::kDataBytes);
    trackSize_[t] = static_cast<int32_t>(now);
    return true;
}

bool SongImage::AppendTrackBytesGrowing(int track, const uint8_t* bytes, int32_t length) {
    if (track < 0 || track >= kTrackCount || length < 0) return false;
    if (length == 0) return true;
    if (!bytes) return false;
    const int64_t old = trackSize_[track];
    const int64_t now = old + length;
    if (now > INT32_MAX) {
        // The size is a 32-bit number: a track cannot grow past it.
        platform::ShowMessage(nullptr, kNotEnoughMemory);
        return false;
    }
    auto roundUp = [](int64_t n) { return static_cast<size_t>((n + kAppendGranule - 1) / kAppendGranule * kAppendGranule); };
    const size_t capacity = trackCapacity_[track];
    if (static_cast<size_t>(now) > capacity) {
        // Encoded events arrive a few bytes at a time. Growing by whole
        // granules alone would copy the track once per 2048 bytes, quadratic
        // in its length; half as much again as before keeps the copies
        // linear, and the capacity stays a multiple of the granule.
        const size_t needed = roundUp(now);
        const size_t larger = roundUp(static_cast<int64_t>(capacity + capacity / 2));
        const size_t want = std::max(needed, larger);
        if (!Grow(track, want, want > needed ? needed : 0)) return false;
    }
    std::memcpy(trackData_[track].get() + old, bytes, static_cast<size_t>(length));
    trackSize_[track] = static_cast<int32_t>(now);
    return true;
}

void SongImage::SetTempo(int32_t value) {
    // Clamp on the full value first: narrowing first would turn a large
    // tempo such as 70000 into a small or negative 16-bit number.
    tempo_ = static_cast<int16_t>(std::clamp<int32_t>(value, kMinTempo, kMaxTempo));
}

void SongImage::SetTimeSignature(int16_t numerator, int16_t denominator) {
    timeSigNumerator_ = numerator;
    timeSigDenominator_ = denominator;
}

void SongImage::SetSongName(const char* text) {
    std::fill(songName_.begin(), songName_.begin() + kNameLength, ' ');
    songName_[kNameLength] = 0;
    if (text) {
        const size_t n = strnlen(text, kNameLength);
        std::memcpy(songName_.data(), text, n);
    }
    for (size_t i = 0; i < kNameLength; ++i) {
        const auto c = static_cast<unsigned char>(songName_[i]);
        if (c < 0x20 || c > 0x7F) songName_[i] = '#';
    }
}

} // namespace song
