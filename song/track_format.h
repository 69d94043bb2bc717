#pragma once
// The sequencer's song format: what the bytes of a SongImage's tracks and
// header mean. Shared by the decoder (song -> MIDI file) and the encoder
// (MIDI file -> song); both must agree on every number here.
//
// Time is counted in ticks of 1/480 quarter note. Events carry no time of
// their own: in tracks 0-18 time advances only by rest events, in track 19
// only by measure events.

#include <array>
#include <cstddef>
#include <cstdint>

namespace song {

namespace trackformat {

constexpr int kTicksPerQuarter = 480;
constexpr int kTicksPerWholeNote = 1920; // one 4/4 measure

// Track roles.
constexpr int kPartTracks = 16;    // tracks 0-15 play on MIDI channels 1-16
constexpr int kUnusedTrackA = 16;  // 16 and 17: not used by the conversions
constexpr int kUnusedTrackB = 17;
constexpr int kSystemTrack = 18;   // tempo and system exclusive
constexpr int kMeasureTrack = 19;  // measures and time signatures

// First bytes of the events of tracks 0-18. A byte below 0x80 never begins
// an event.
//   80-9F                  rest of (byte & 1F) ticks                 1 byte
//   A0-BF b1               rest of (byte & 1F) * 128 + b1 ticks      2 bytes
//   C0-CF key vel          note, gate (byte & 0F)                    3 bytes
//   D0-DF b1 key vel       note, gate (byte & 0F) * 128 + b1         4 bytes
//   E0-EF b1 b2 key vel    note, gate ((byte & 0F)*128 + b1)*128+b2  5 bytes
//   F0 x / F4 x            nothing                                   2 bytes
//   F1, F7, F8, F9, FF     nothing                                   1 byte
//   F2                     end of track                              1 byte
//   F3 flags nL nM dL dM   (non-)registered parameter                6 bytes
//   F5 lo hi               tempo lo + 128 * hi (tenths of a BPM)     3 bytes
//   F6 ... F7              system exclusive, up to the first F7      variable
//   FA key value           polyphonic key pressure                   3 bytes
//   FB controller value    control change                            3 bytes
//   FC flag msb lsb prog   program change, bank select when flag     5 bytes
//   FD value               channel pressure                          2 bytes
//   FE lsb msb             pitch bend lsb + 128 * msb (8192 centre)  3 bytes
constexpr uint8_t kRestShort = 0x80;
constexpr uint8_t kRestLong = 0xA0;
constexpr uint8_t kNoteShortGate = 0xC0;
constexpr uint8_t kNoteMediumGate = 0xD0;
constexpr uint8_t kNoteLongGate = 0xE0;
constexpr uint8_t kSkipF0 = 0xF0;
constexpr uint8_t kSkipF1 = 0xF1;
constexpr uint8_t kEndOfTrack = 0xF2;
constexpr uint8_t kParameter = 0xF3;
constexpr uint8_t kSkipF4 = 0xF4;
constexpr uint8_t kTempo = 0xF5;
constexpr uint8_t kSysEx = 0xF6;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kSkipF8 = 0xF8;
constexpr uint8_t kSkipF9 = 0xF9;
constexpr uint8_t kPolyPressure = 0xFA;
constexpr uint8_t kControlChange = 0xFB;
constexpr uint8_t kProgramChange = 0xFC;
constexpr uint8_t kChannelPressure = 0xFD;
constexpr uint8_t kPitchBend = 0xFE;
constexpr uint8_t kSkipFF = 0xFF;

// Largest values each rest and note form can carry.
constexpr uint32_t kMaxShortRest = 31;
constexpr uint32_t kMaxLongRest = 4095;
constexpr uint32_t kMaxShortGate = 15;
constexpr uint32_t kMaxMediumGate = 2047;
constexpr uint32_t kMaxLongGate = 262143;

// The flags byte of an F3 parameter event.
constexpr uint8_t kParamNonRegisteredMask = 0x1F; // any bit set: NRPN (CC 99/98), else RPN (CC 101/100)
constexpr uint8_t kParamDataMsbFlag = 0x20;       // followed by CC 6 = data MSB
constexpr uint8_t kParamDataLsbFlag = 0x40;       // followed by CC 38 = data LSB

enum class EventKind {
    Invalid,         // a byte below 0x80: not an event
    Rest,
    Note,
    Skip,            // a code with no effect
    EndOfTrack,
    Parameter,
    Tempo,
    SysEx,
    PolyPressure,
    ControlChange,
    ProgramChange,
    ChannelPressure,
    PitchBend,
};

EventKind KindOf(uint8_t first);
// The fixed length of an event of tracks 0-18 from its first byte; 0 for a
// byte below 0x80 and for F6, whose length depends on the data.
size_t FixedEventLength(uint8_t first);
// The length of the event of tracks 0-18 that starts at data[pos], or 0 when
// the track ends there instead: pos at or past the end, a byte below 0x80,
// an F6 without an F7 before the end, or an event whose fixed length runs
// past the end. Never reads outside data[0..size).
size_t EventLength(const uint8_t* data, size_t size, size_t pos);

// Fields of a complete event (the caller has checked its length).
uint32_t RestTicks(const uint8_t* event);   // 80-BF
uint32_t NoteGate(const uint8_t* event);    // C0-EF
uint8_t NoteKey(const uint8_t* event);      // C0-EF
uint8_t NoteVelocity(const uint8_t* event); // C0-EF
int TempoValue(const uint8_t* event);       // F5: lo + 128 * hi

// Track 19:
//   C0-CF m1   advance (byte & 0F) * 128 + m1 measures   2 bytes
//   F7 code    time signature from now on                2 bytes
//   F2         end of track                              1 byte
//   any other  nothing, skipped with the byte after it   2 bytes
constexpr uint8_t kMeasureAdvance = 0xC0;
constexpr uint8_t kTimeSignatureChange = 0xF7;
// The length of the track-19 event at data[pos], or 0 when the track ends
// there (pos at or past the end, or an event that runs past the end).
size_t MeasureEventLength(const uint8_t* data, size_t size, size_t pos);
uint32_t MeasureCount(const uint8_t* event); // C0-CF event

// Time-signature code (track 19 and header byte 25):
//   bits 6-3: numerator - 1; bits 2-0: 1 -> /16, 2 -> /8, anything else /4.
// 0x1C is 4/4.
struct TimeSignature {
    int numerator = 4;
    int denominator = 4;
    bool operator==(const TimeSignature&) const = default;
};
constexpr uint8_t kTimeSignature44 = 0x1C;
TimeSignature DecodeTimeSignature(uint8_t code);
// ((numerator - 1) mod 16) * 8 + (16 -> 1, 8 -> 2, anything else -> 4).
uint8_t EncodeTimeSignature(int numerator, int denominator);
// The denominator as a power of two for the MIDI time-signature meta event
// (16 -> 4, 8 -> 3, anything else -> 2).
int DenominatorPower(int denominator);
// Ticks of one measure: numerator * (1920 / denominator); a denominator of 0
// or below counts as 4.
uint32_t MeasureTicks(const TimeSignature& ts);

// Tempo conversions, by integer division: microseconds per quarter note =
// 600000000 / tenths of a BPM, and back. The MIDI tempo is a 24-bit number,
// so results are clamped to 0xFFFFFF; a tempo of 0 or below gives that
// slowest tempo instead of dividing by zero, and 0 microseconds counts as 1.
constexpr uint32_t kTempoDividend = 600000000;
constexpr uint32_t kMaxMicrosecondsPerQuarter = 0xFFFFFF;
uint32_t TempoToMicroseconds(int tenthsBpm);
int MicrosecondsToTempo(uint32_t microsecondsPerQuarter);

// Offsets in the 654-byte song header (p = part 0-15; k = drum setup 0-1,
// n = drum note 0-15). Values are 7-bit unless stated.
namespace header {
constexpr size_t kTempo = 0;            // 16-bit, high byte first
constexpr size_t kName = 10;            // 8 characters, a 0 ends it early
constexpr size_t kNameLength = 8;
constexpr size_t kMasterVolume = 20;
constexpr size_t kMasterTranspose = 23; // 64 = none
constexpr size_t kTimeSignature = 25;   // code as above
constexpr size_t kBankMsb = 32;         // + p
constexpr size_t kBankLsb = 48;         // + p
constexpr size_t kProgram = 64;         // + p
constexpr size_t kPartMode = 80;        // + p; 2 drum setup 1, 3 drum setup 2
constexpr size_t kVolume = 96;          // + p
constexpr size_t kPan = 112;            // + p; 0 = random
constexpr size_t kDryLevel = 128;       // + p
constexpr size_t kChorusSend = 144;     // + p
constexpr size_t kReverbSend = 160;     // + p
constexpr size_t kVariationSend = 176;  // + p
constexpr size_t kController74 = 192;   // + p
constexpr size_t kController71 = 208;   // + p
constexpr size_t kController73 = 224;   // + p
constexpr size_t kNrpn0164 = 240;       // + p: non-registered parameter 01 64
constexpr size_t kController72 = 256;   // + p
constexpr size_t kBendRange = 272;      // + p: pitch-bend range + 64
constexpr size_t kDrumBankMsb = 288;    // + k: 127 drum kit, 126 effect kit
constexpr size_t kDrumProgram = 290;    // + k
constexpr size_t kDrumParam18 = 292;    // + 16k + n: drum parameter 0x18
constexpr size_t kDrumParam1A = 324;    // + 16k + n
constexpr size_t kDrumParam1C = 356;    // + 16k + n
constexpr size_t kDrumParam1D = 388;    // + 16k + n
constexpr size_t kDrumParam1F = 420;    // + 16k + n
constexpr size_t kDrumParam14 = 452;    // + 16k + n
constexpr size_t kDrumParam15 = 484;    // + 16k + n
constexpr size_t kDrumParam0E0F = 516;  // + 16k + n: drum setup parameters 0x0E and 0x0F
constexpr size_t kReverbType = 548;     // MSB, LSB
constexpr size_t kReverbParams = 550;   // 5 bytes
constexpr size_t kChorusType = 555;     // MSB, LSB
constexpr size_t kChorusParams = 557;   // 5 bytes
constexpr size_t kChorusToReverb = 562;
constexpr size_t kVariationType = 563;  // MSB, LSB
constexpr size_t kVariationParams = 566; // 5 x 16-bit, high byte first
constexpr size_t kVariationParam10 = 576; // 16-bit, high byte first
constexpr size_t kVariationToReverb = 578;
constexpr size_t kVariationToChorus = 579;
constexpr size_t kVariationConnection = 580; // 0 insertion, 1 system
constexpr size_t kVariationPart = 581;       // 127 = none

// Offset of a per-part field, and of a per-drum-note field.
constexpr size_t PartField(size_t base, int part) { return base + static_cast<size_t>(part); }
constexpr size_t DrumField(size_t base, int setup, int note) {
    return base + 16 * static_cast<size_t>(setup) + static_cast<size_t>(note);
}
// The 16-bit tempo at bytes 0-1.
int Tempo(const uint8_t* songHeader);
} // namespace header

// Part modes that select a drum setup.
constexpr uint8_t kPartModeDrumSetup1 = 2;
constexpr uint8_t kPartModeDrumSetup2 = 3;

// The MIDI notes of drum notes 0-15 of a drum setup, in order.
constexpr std::array<uint8_t, 16> kDrumNotes{29, 31, 33, 34, 35, 36, 37, 38, 39, 40, 42, 44, 46, 51, 53, 59};

} // namespace trackformat

} // namespace song
