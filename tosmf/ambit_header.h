#pragma once
// The Ambit voice data header: a setup section in front of a converted song
// that brings a General MIDI / Ambit sound module into the state the song
// header describes. Only settings that differ from the module's defaults are
// sent; the default tables live here. Header offsets are those of the
// 654-byte song header.

#include <array>
#include <cstdint>
#include <vector>

namespace tosmf {

// One MIDI message of the section at its tick (480 per quarter note), as the
// bytes a MIDI file carries for it (system exclusive with its length byte).
struct TimedMessage {
    int32_t time = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const TimedMessage&) const = default;
};
using TimedMessages = std::vector<TimedMessage>;

// Default parameter rows by effect type (MSB, LSB).
std::array<int, 5> ReverbDefaults(int msb, int lsb);
std::array<int, 5> ChorusDefaults(int msb, int lsb);
// Parameters 1-5 and 10 (16-bit values).
std::array<int, 6> VariationDefaults(int msb, int lsb);

// Drum kits of a bank-127 drum setup.
int DrumKitOfProgram(int program);
extern const std::array<uint8_t, 16> drumNotes;
int DrumDefaultLevel(int kit, int n);
int DrumDefaultPan(int n);
int DrumDefaultReverb(int n);

// The running state of the section: the time of the last message placed, the
// section so far, and whether the current part has selected a registered or
// non-registered parameter (reset afterwards with 101/100 = 127).
struct SetupWriter {
    TimedMessages* out;
    int32_t t = 0;
    bool parameterSent = false;

    // Places a message 2 ticks after the previous one.
    void Next(std::vector<uint8_t> bytes, int32_t gap = 2);
};

// The steps of the section; `header` is the 654-byte song header (the part
// settings work on a copy of it).
void AddSystemSettings(const uint8_t* header, SetupWriter& w);
void AddEffectSettings(const uint8_t* header, SetupWriter& w);
void AddPartSettings(uint8_t* workHeader, int part, SetupWriter& w);
void AddDrumSetup(const uint8_t* header, int setup, int part, SetupWriter& w);
void AddNrpn(int part, int msb, int lsb, int value, SetupWriter& w);

// The whole section for the parts whose bit is set in usedParts (bit p = part
// p has track data), in time order; endTime = the time of its last message.
bool BuildSetupSection(const uint8_t* header, uint16_t usedParts, TimedMessages& section, int32_t& endTime);

// The header events of a converted file with the voice data header: tempo
// (unless 0), 4/4 and the name at tick 0, the section, the part-measure time
// signature, and the song's own time signature at the song's start unless
// track 19 has an event at tick 0 (track19AtZero). headerOffset = the tick
// at which the song starts.
bool BuildAmbitHeaderEvents(const uint8_t* header, uint16_t usedParts, bool track19AtZero, TimedMessages& out,
                            int32_t& headerOffset);

// Meta events shared with the plain header.
std::vector<uint8_t> TempoEventFromValue(int tempoValue);   // FF 51 03 ...; empty when the value is 0
std::vector<uint8_t> TimeSignatureEventFromCode(int code);  // FF 58 04 n p 18 08
std::vector<uint8_t> NameEventFromHeader(const uint8_t* header); // FF 03 n ...; empty without a name

} // namespace tosmf
