#pragma once
// The song header that a song converted from a MIDI file is sent with: the
// 654 bytes of a new song's header (tempo 120.0, 4/4, a name of spaces, the
// sound module's default mix and effects), of which the program changes only
// the tempo, the time signature and the name. It is sent as six header
// blocks (five of 128 bytes, one of 14) after the song's track blocks.

#include "bulkfile/sysex_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace bulkfile {

constexpr size_t kSongHeaderBytes = 654;
using SongHeaderArea = std::array<uint8_t, kSongHeaderBytes>;

// The header of a new song, byte for byte; never changes.
const SongHeaderArea& NewSongHeader();

// The setters change one field of a song header template (a copy of
// NewSongHeader() that the caller keeps).
// Bytes 0-1 = tempo (tenths of a beat per minute), high byte first.
void SetHeaderTempo(SongHeaderArea& header, int tempo);
// Byte 25 = ((numerator - 1) mod 16) * 8 + denominator code (16 -> 1, 8 -> 2,
// anything else -> 4). Returns the byte written.
int SetHeaderTimeSignature(SongHeaderArea& header, int numerator, int denominator);
// Bytes 10-17 = the first up to 8 characters of text, padded with zero bytes.
void SetHeaderName(SongHeaderArea& header, const char* text);
// The 654 template bytes as a message buffer of kind HeaderData.
SysExBuffer BuildHeaderData(const SongHeaderArea& header);

// The header a converted song goes out with: the template `header` reset to
// a name of eight spaces, tempo 1200 and 4/4, then the song's own tempo, time
// signature and name wherever they are set (tempo != 0, numerator != 0, name
// not empty). Leaves `header` holding these values.
SysExBuffer BuildConvertedSongHeader(SongHeaderArea& header, int tempo, int numerator, int denominator,
                                     const char* name);
// The same from a fresh copy of the new song's header.
SysExBuffer BuildConvertedSongHeader(int tempo, int numerator, int denominator, const char* name);

} // namespace bulkfile
