#pragma once
// Builders for the byte fixtures of MIDI file tests: a fixture reads as
// the file does, chunk by chunk, with the event bytes written out in hex.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace smftest {

using Bytes = std::vector<uint8_t>;

inline void AppendU32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// "MThd" 00 00 00 06, format, track count, division (2 bytes each).
inline Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
    Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    for (uint16_t v : {format, tracks, division}) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// "MTrk", the body's length (or `statedLength` when given), the body.
inline Bytes Track(const Bytes& body, int64_t statedLength = -1) {
    Bytes out{'M', 'T', 'r', 'k'};
    AppendU32(out, statedLength < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(statedLength));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace smftest
