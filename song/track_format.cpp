/*
 * Turns the bytes of a song's tracks into event kinds, lengths and field values, and converts time
 * signatures and tempos both ways. A reader steps through tracks 0-18 with EventLength, whose zero
 * result means stop, and only then uses KindOf and the field readers, which check no bounds
 * themselves. Track 19 needs MeasureEventLength instead, because the same bytes mean other things
 * there: F7 begins a time signature rather than closing a system exclusive. Nothing here keeps
 * state.
 */
#include "song/track_format.h"

#include <algorithm>

namespace song {

namespace trackformat {

EventKind KindOf(uint8_t first) {
    if (first < 0x80) return EventKind::Invalid;
    if (first < 0xC0) return EventKind::Rest;
    if (first < 0xF0) return EventKind::Note;
    switch (first) {
    case kEndOfTrack: return EventKind::EndOfTrack;
    case kParameter: return EventKind::Parameter;
    case kTempo: return EventKind::Tempo;
    case kSysEx: return EventKind::SysEx;
    case kPolyPressure: return EventKind::PolyPressure;
    case kControlChange: return EventKind::ControlChange;
    case kProgramChange: return EventKind::ProgramChange;
    case kChannelPressure: return EventKind::ChannelPressure;
    case kPitchBend: return EventKind::PitchBend;
    default: return EventKind::Skip; // F0 F1 F4 F7 F8 F9 FF
    }
}

size_t FixedEventLength(uint8_t first) {
    if (first < 0x80) return 0;
    if (first < 0xA0) return 1;
    if (first < 0xC0) return 2;
    if (first < 0xD0) return 3;
    if (first < 0xE0) return 4;
    if (first < 0xF0) return 5;
    switch (first) {
    case kSkipF0: return 2;
    case kParameter: return 6;
    case kSkipF4: return 2;
    case kTempo: return 3;
    case kSysEx: return 0;
    case kPolyPressure: return 3;
    case kControlChange: return 3;
    case kProgramChange: return 5;
    case kChannelPressure: return 2;
    case kPitchBend: return 3;
    default: return 1; // F1 F2 F7 F8 F9 FF
    }
}

// F2 gives length 1, not 0, so a caller walking the track has to recognise the end-of-track event
// itself.
size_t EventLength(const uint8_t* data, size_t size, size_t pos) {
    if (!data || pos >= size) return 0;
    const uint8_t first = data[pos];
    if (first == kSysEx) {
        // The event runs to the first F7 after the F6; without one the data
        // is broken and the track ends here.
        const uint8_t* begin = data + pos + 1;
        // With F6 as the last byte, begin equals end and the search finds nothing, so the result
        // is 0.
        const uint8_t* end = data + size;
        const uint8_t* f7 = std::find(begin, end, kSysExEnd);
        if (f7 == end) return 0;
        return static_cast<size_t>(f7 - (data + pos)) + 1;
    }
    const size_t length = FixedEventLength(first);
    // Compared with the bytes left, which cannot underflow since pos < size was checked above; pos
    // + length could wrap.
    if (length == 0 || length > size - pos) return 0;
    return length;
}

uint32_t RestTicks(const uint8_t* event) {
    if (event[0] < kRestLong) return event[0] & 0x1Fu;
    return (event[0] & 0x1Fu) * 128u + (event[1] & 0x7Fu);
}

// E1 02 03 gives (1 * 128 + 2) * 128 + 3 = 16643 ticks.
uint32_t NoteGate(const uint8_t* event) {
    const uint32_t high = event[0] & 0x0Fu;
    if (event[0] < kNoteMediumGate) return high;
    if (event[0] < kNoteLongGate) return high * 128u + (event[1] & 0x7Fu);
    return (high * 128u + (event[1] & 0x7Fu)) * 128u + (event[2] & 0x7Fu);
}

// Key and velocity are the last two bytes in all three note forms, so lengths 3, 4 and 5 put the
// key at index 1, 2 or 3. Call it on note events only: a length of 0 or 1 would wrap the index.
uint8_t NoteKey(const uint8_t* event) { return event[FixedEventLength(event[0]) - 2]; }

uint8_t NoteVelocity(const uint8_t* event) { return event[FixedEventLength(event[0]) - 1]; }

int TempoValue(const uint8_t* event) { return (event[1] & 0x7F) + 128 * (event[2] & 0x7F); }

size_t MeasureEventLength(const uint8_t* data, size_t size, size_t pos) {
    if (!data || pos >= size) return 0;
    const size_t length = data[pos] == kEndOfTrack ? 1 : 2;
    return length > size - pos ? 0 : length;
}

uint32_t MeasureCount(const uint8_t* event) { return (event[0] & 0x0Fu) * 128u + (event[1] & 0x7Fu); }

// Code 2A is 6/8: bits 6-3 hold 5, the low bits 2. Bit 7 is ignored.
TimeSignature DecodeTimeSignature(uint8_t code) {
    TimeSignature ts;
    ts.numerator = ((code >> 3) & 0x0F) + 1;
    switch (code & 7) {
    case 1: ts.denominator = 16; break;
    case 2: ts.denominator = 8; break;
    default: ts.denominator = 4; break;
    }
    return ts;
}

// Only numerators 1-16 over 4, 8 or 16 survive a round trip; 3/2 becomes 14 hex and decodes as
// 3/4.
uint8_t EncodeTimeSignature(int numerator, int denominator) {
    const int code = denominator == 16 ? 1 : denominator == 8 ? 2 : 4;
    // (numerator - 1) mod 16, taken as the low four bits so that 0 and
    // negative numerators wrap like the sequencer's 4-bit field.
    return static_cast<uint8_t>(((numerator - 1) & 0x0F) * 8 + code);
}

int DenominatorPower(int denominator) {
    if (denominator == 16) return 4;
    if (denominator == 8) return 3;
    return 2;
}

uint32_t MeasureTicks(const TimeSignature& ts) {
    const int denominator = ts.denominator > 0 ? ts.denominator : 4;
    // A negative numerator would turn into a huge unsigned count in the cast below.
    const int numerator = std::max(ts.numerator, 0);
    return static_cast<uint32_t>(numerator) * static_cast<uint32_t>(kTicksPerWholeNote / denominator);
}

uint32_t TempoToMicroseconds(int tenthsBpm) {
    if (tenthsBpm <= 0) return kMaxMicrosecondsPerQuarter;
    // The clamp takes effect at 35 tenths and below; 1200 gives 500000.
    return std::min(kTempoDividend / static_cast<uint32_t>(tenthsBpm), kMaxMicrosecondsPerQuarter);
}

int MicrosecondsToTempo(uint32_t microsecondsPerQuarter) {
    return static_cast<int>(kTempoDividend / std::max<uint32_t>(microsecondsPerQuarter, 1));
}

namespace header {
// Inside this namespace kTempo is the header offset 0, hiding the event code F5. Both bytes count
// in full, unlike the 7-bit pair TempoValue reads: 04 B0 is 1200.
int Tempo(const uint8_t* songHeader) { return songHeader[kTempo] * 256 + songHeader[kTempo + 1]; }
} // namespace header

} // namespace trackformat

} // namespace song
