#include "bulkfile/header_template.h"

#include <algorithm>
#include <cstring>

namespace bulkfile {

namespace {

// Runs of the header as the sequencer lays out a new song. Offsets are those
// of the song header fields: 0-1 tempo, 10-17 name, 20 master volume,
// 23 transpose, 25 time signature, 32.. per-part mix, 288.. drum setups,
// 548.. effects.
struct Run {
    size_t offset;
    size_t count;
    uint8_t value;
};

SongHeaderArea MakeNewSongHeader() {
    SongHeaderArea h{};
    auto put = [&h](size_t offset, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), h.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    const Run runs[] = {
        {2, 6, 0x00},    {10, 8, 0x20},   {32, 9, 0x00},   {42, 47, 0x00},  {90, 6, 0x00},
        {96, 16, 0x64},  {112, 16, 0x40}, {128, 16, 0x7F}, {144, 16, 0x00}, {160, 16, 0x28},
        {176, 16, 0x00}, {192, 80, 0x40}, {272, 16, 0x42}, {292, 32, 0x40}, {356, 10, 0x40},
        {372, 10, 0x40}, {394, 4, 0x7F},  {398, 3, 0x20},  {401, 5, 0x7F},  {410, 4, 0x7F},
        {414, 3, 0x20},  {417, 35, 0x7F}, {452, 96, 0x40}, {582, 16, 0x00}, {598, 32, 0x64},
        {630, 24, 0x00},
    };
    for (const auto& r : runs) std::fill_n(h.begin() + static_cast<std::ptrdiff_t>(r.offset), r.count, r.value);
    put(0, {0x04, 0xB0});
    put(8, {0xFE, 0xFE});
    put(18, {0x00, 0x00, 0x7F, 0x7E, 0x00, 0x40, 0x7F, 0x1C, 0xFF, 0x00, 0x00, 0x0C, 0x00, 0x40});
    put(41, {0x7F});
    put(89, {0x02});
    // Drum levels of kit 0 for drum setups 1 and 2.
    put(324, {0x4F, 0x4B, 0x74, 0x7F, 0x66, 0x7F, 0x5D, 0x7F, 0x6E, 0x7B, 0x5B, 0x5C, 0x60, 0x69, 0x6B, 0x6E});
    put(340, {0x4F, 0x4B, 0x74, 0x7F, 0x66, 0x7F, 0x5D, 0x7F, 0x6E, 0x7B, 0x5B, 0x5C, 0x60, 0x69, 0x6B, 0x6E});
    put(366, {0x4D, 0x4D, 0x4D, 0x22, 0x2E, 0x2E});
    put(382, {0x4D, 0x4D, 0x4D, 0x22, 0x2E, 0x2E});
    put(388, {0x7F, 0x7F, 0x20, 0x7F, 0x20, 0x20});
    put(406, {0x20, 0x7F, 0x20, 0x20});
    put(288, {0x7F, 0x7F, 0x00, 0x00});
    // Effects: reverb type and parameters, chorus type and parameters,
    // chorus-to-reverb, variation type, its 16-bit parameters 1-5 and 10,
    // variation sends, connection and part.
    put(548, {0x01, 0x00, 0x12, 0x0A, 0x08, 0x0D, 0x31, 0x41, 0x00, 0x06, 0x36, 0x4D, 0x6A, 0x00, 0x00, 0x05, 0x00,
              0x00, 0x0D, 0x05, 0x06, 0x83, 0x13, 0x88, 0x13, 0x88, 0x00, 0x4A, 0x00, 0x20, 0x00, 0x00, 0x00, 0x7F});
    return h;
}

} // namespace

const SongHeaderArea& NewSongHeader() {
    static const SongHeaderArea header = MakeNewSongHeader();
    return header;
}

void SetHeaderTempo(SongHeaderArea& header, int tempo) {
    header[0] = static_cast<uint8_t>((tempo >> 8) & 0xFF);
    header[1] = static_cast<uint8_t>(tempo & 0xFF);
}

int SetHeaderTimeSignature(SongHeaderArea& header, int numerator, int denominator) {
    int code = denominator == 16 ? 1 : denominator == 8 ? 2 : 4;
    // The numerator field holds numerator - 1 in four bits, so 17 wraps to 1
    // and 0 to 16, as the sequencer reads it back.
    int value = ((numerator - 1) & 0x0F) * 8 + code;
    header[25] = static_cast<uint8_t>(value);
    return value;
}

void SetHeaderName(SongHeaderArea& header, const char* text) {
    std::fill_n(header.begin() + 10, 8, uint8_t{0});
    if (!text) return;
    size_t n = strnlen(text, 8);
    std::memcpy(header.data() + 10, text, n);
}

SysExBuffer BuildHeaderData(const SongHeaderArea& header) {
    SysExBuffer b;
    b.Assign(header.data(), kSongHeaderBytes, SysExBuffer::HeaderData);
    return b;
}

SysExBuffer BuildConvertedSongHeader(SongHeaderArea& header, int tempo, int numerator, int denominator,
                                     const char* name) {
    SetHeaderName(header, "        ");
    SetHeaderTempo(header, 1200);
    SetHeaderTimeSignature(header, 4, 4);
    if (tempo != 0) SetHeaderTempo(header, tempo);
    if (numerator != 0) SetHeaderTimeSignature(header, numerator, denominator);
    if (name && name[0] != 0) SetHeaderName(header, name);
    return BuildHeaderData(header);
}

SysExBuffer BuildConvertedSongHeader(int tempo, int numerator, int denominator, const char* name) {
    SongHeaderArea header = NewSongHeader();
    return BuildConvertedSongHeader(header, tempo, numerator, denominator, name);
}

} // namespace bulkfile
