/*
 * Builds the timed MIDI events that precede a song from a fixed-layout byte header.
 * BuildAmbitHeaderEvents writes tempo, time signature and name, merges in the setup section and
 * works out the tick at which the song may start. BuildSetupSection resets the module, then sends
 * system settings, effects and one block for each used part, all through one SetupWriter whose
 * running time spaces the messages. Most settings go out only where the header differs from a
 * default, so the default tables must match the state the module is in at that point. The order
 * matters: reset before settings, effect type before its parameters, bank before program.
 */
#include "tosmf/ambit_header.h"

#include <algorithm>

namespace tosmf {

namespace {

using Row5 = std::array<int, 5>;

// Parameter change of the module: F0 43 10 4C hh mm ll data F7, carried in
// the MIDI file with its byte count after the F0.
std::vector<uint8_t> AmbitParameter(int hh, int mm, int ll, std::initializer_list<int> data) {
    // The count covers everything after itself: six fixed bytes from 43 to ll, the data and the
    // closing F7. One data byte therefore gives 8. It is written as a single byte, which holds
    // only while the count stays below 128.
    std::vector<uint8_t> m{0xF0, static_cast<uint8_t>(7 + data.size()), 0x43, 0x10, 0x4C, static_cast<uint8_t>(hh & 0x7F),
                           static_cast<uint8_t>(mm & 0x7F), static_cast<uint8_t>(ll & 0x7F)};
    // Masking to seven bits keeps a data byte from being read as a status byte; larger values must
    // be split by the caller.
    for (int d : data) m.push_back(static_cast<uint8_t>(d & 0x7F));
    m.push_back(0xF7);
    return m;
}

// Controller and value are masked but the part is not, so it must be 0 to 15; a larger one would
// spill into the status nibble and change the message type.
std::vector<uint8_t> Control(int part, int controller, int value) {
    return {static_cast<uint8_t>(0xB0 + part), static_cast<uint8_t>(controller & 0x7F), static_cast<uint8_t>(value & 0x7F)};
}

// Reads a 16-bit value stored high byte first.
int Word(const uint8_t* header, int offset) { return header[offset] << 8 | header[offset + 1]; }


} // namespace

// Default parameters of a reverb type, used to decide which header values need sending. An lsb
// without a row of its own falls back to the last row of its msb, so 2/5 gives {5, 10, 16, 4, 49}.
// An unknown msb gives zeros, and then every nonzero parameter is sent.
std::array<int, 5> ReverbDefaults(int msb, int lsb) {
    switch (msb) {
    case 1: return lsb == 1 ? Row5{25, 10, 28, 6, 46} : Row5{18, 10, 8, 13, 49};
    case 2: return lsb == 1 ? Row5{12, 10, 5, 4, 38} : lsb == 2 ? Row5{9, 10, 47, 5, 36} : Row5{5, 10, 16, 4, 49};
    case 3: return lsb == 1 ? Row5{11, 10, 16, 7, 51} : Row5{19, 10, 16, 7, 54};
    case 4: return {25, 10, 6, 8, 49};
    case 16: return {9, 5, 11, 0, 46};
    case 17: return {48, 6, 19, 0, 44};
    case 19: return {3, 6, 3, 0, 34};
    default: return {0, 0, 0, 0, 0};
    }
}

// Works like ReverbDefaults, with the same fallback for an unlisted lsb and zeros for an unlisted
// msb. VariationDefaults reuses these rows, so a change here alters both comparisons.
std::array<int, 5> ChorusDefaults(int msb, int lsb) {
    switch (msb) {
    case 65:
        return lsb == 1 ? Row5{8, 63, 64, 30, 0} : lsb == 2 ? Row5{4, 44, 64, 110, 0} : lsb == 8 ? Row5{9, 32, 69, 104, 0}
                                                                                     : Row5{6, 54, 77, 106, 0};
    case 66:
        return lsb == 1 ? Row5{28, 18, 90, 2, 0} : lsb == 2 ? Row5{4, 63, 44, 2, 0} : lsb == 8 ? Row5{8, 29, 64, 0, 0}
                                                                                    : Row5{12, 32, 64, 0, 0};
    case 67: return lsb == 1 ? Row5{32, 17, 26, 2, 0} : lsb == 8 ? Row5{4, 109, 109, 2, 0} : Row5{14, 14, 104, 2, 0};
    default: return {0, 0, 0, 0, 0};
    }
}

// Six values: the first five are compared with the words from offset 566, the sixth with the word
// at 576. They are int because some defaults, such as 3333, do not fit in a byte.
std::array<int, 6> VariationDefaults(int msb, int lsb) {
    // Widens a five-value row with its sixth value, so types shared with reverb and chorus keep a
    // single table.
    auto with = [](const Row5& r, int p10) { return std::array<int, 6>{r[0], r[1], r[2], r[3], r[4], p10}; };
    switch (msb) {
    case 1: case 2: case 3: case 4: return with(ReverbDefaults(msb, lsb), 40);
    case 5: return {3333, 1667, 5000, 5000, 74, 32};
    case 6: return {2500, 3750, 3752, 3750, 87, 32};
    case 7: return {1700, 80, 1780, 80, 10, 40};
    case 8: return {1700, 1750, 111, 1, 10, 32};
    case 9: return lsb == 1 ? std::array<int, 6>{2, 7, 10, 16, 64, 32} : std::array<int, 6>{0, 19, 5, 16, 64, 32};
    case 10: return {0, 15, 6, 2, 64, 32};
    case 11: return {1, 19, 8, 3, 64, 32};
    case 20:
        return with(lsb == 1 ? Row5{55, 105, 0, 50, 0} : lsb == 2 ? Row5{43, 110, 14, 53, 0} : Row5{63, 97, 0, 48, 0}, 64);
    case 65: return with(ChorusDefaults(65, lsb), 64);
    case 66: return with(ChorusDefaults(66, lsb), lsb == 1 ? 84 : 127);
    case 67: return with(ChorusDefaults(67, lsb), lsb == 8 ? 127 : 96);
    case 68: return {12, 25, 16, 0, 0, 127};
    case 69: return {81, 35, 0, 0, 0, 127};
    case 70: return {83, 56, 0, 0, 0, 127};
    case 71: return {76, 80, 32, 5, 0, 127};
    case 72: return with(lsb == 8 ? Row5{8, 111, 74, 108, 0} : Row5{8, 111, 74, 104, 0}, 64);
    case 73: return {40, 20, 72, 53, 48, 127};
    case 74: return {29, 24, 68, 45, 55, 127};
    case 75: return {39, 1, 48, 55, 0, 127};
    case 76: return {70, 34, 60, 10, 70, 127};
    case 77: return {28, 70, 46, 70, 0, 127};
    case 78: return {70, 56, 39, 25, 0, 127};
    default: return {0, 0, 0, 0, 0, 0};
    }
}

// Returns the position of the program in the list, which is the row in the level table: program 25
// gives 9. A program that is not listed gets kit 0.
int DrumKitOfProgram(int program) {
    static constexpr int programs[18] = {0, 1, 2, 3, 8, 9, 16, 17, 24, 25, 26, 27, 28, 29, 32, 33, 40, 48};
    for (int k = 0; k < 18; ++k)
        if (programs[k] == program) return k;
    return 0;
}

// The order is fixed by the data: entry n names the note for column n of the default tables and
// for byte n of each drum field in the header.
const std::array<uint8_t, 16> drumNotes = {29, 31, 33, 34, 35, 36, 37, 38, 39, 40, 42, 44, 46, 51, 53, 59};

int DrumDefaultLevel(int kit, int n) {
    static constexpr uint8_t levels[18][16] = {
        {79, 75, 116, 127, 102, 127, 93, 127, 110, 123, 91, 92, 96, 105, 107, 110},  // 0
        {79, 75, 116, 127, 102, 127, 93, 127, 110, 123, 91, 92, 96, 105, 107, 110},  // 1
        {79, 90, 99, 127, 102, 127, 93, 127, 110, 110, 91, 92, 96, 105, 107, 110},   // 2
        {79, 75, 116, 127, 102, 127, 93, 127, 110, 123, 101, 92, 101, 105, 127, 110}, // 3
        {79, 75, 116, 127, 102, 111, 93, 127, 110, 123, 91, 92, 96, 105, 107, 110},  // 4
        {79, 75, 116, 127, 102, 111, 93, 127, 110, 123, 100, 92, 106, 105, 107, 110}, // 5
        {79, 121, 111, 127, 127, 119, 93, 110, 110, 119, 91, 92, 96, 105, 107, 110}, // 6
        {79, 121, 111, 127, 127, 119, 93, 110, 110, 119, 96, 92, 96, 105, 107, 110}, // 7
        {79, 114, 123, 127, 127, 127, 93, 107, 110, 102, 91, 92, 96, 105, 107, 110}, // 8
        {79, 114, 111, 127, 123, 127, 116, 107, 110, 102, 108, 91, 96, 105, 107, 110}, // 9
        {79, 120, 125, 127, 123, 127, 116, 107, 110, 102, 108, 91, 96, 105, 107, 110}, // 10
        {79, 120, 125, 127, 123, 127, 116, 107, 110, 111, 68, 91, 58, 105, 107, 110},  // 11
        {79, 106, 94, 127, 97, 101, 93, 127, 110, 123, 74, 79, 73, 105, 107, 110},     // 12
        {79, 100, 116, 100, 102, 127, 93, 127, 110, 127, 87, 84, 64, 105, 107, 110},   // 13
        {79, 75, 116, 127, 102, 120, 93, 127, 110, 123, 91, 92, 96, 105, 107, 110},    // 14
        {79, 75, 116, 127, 102, 120, 93, 127, 110, 123, 91, 92, 96, 105, 107, 110},    // 15
        {79, 85, 116, 127, 102, 117, 93, 84, 110, 74, 91, 92, 96, 105, 107, 110},      // 16
        {79, 75, 116, 127, 127, 127, 93, 79, 110, 79, 91, 92, 96, 124, 107, 106},      // 17
    };
    // Clamping the kit and masking the note index keep both subscripts inside the table.
    return levels[std::clamp(kit, 0, 17)][n & 15];
}

int DrumDefaultPan(int n) {
    static constexpr uint8_t pan[16] = {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 77, 77, 77, 34, 46, 46};
    return pan[n & 15];
}

int DrumDefaultReverb(int n) {
    static constexpr uint8_t send[16] = {127, 127, 32, 127, 32, 32, 127, 127, 127, 127, 32, 32, 32, 127, 127, 127};
    return send[n & 15];
}

// The gap is added before the message is stamped, so it is the distance from the previous message
// and times never decrease while gaps are not negative.
void SetupWriter::Next(std::vector<uint8_t> bytes, int32_t gap) {
    t += gap;
    out->push_back({t, std::move(bytes)});
}

void AddSystemSettings(const uint8_t* h, SetupWriter& w) {
    if (h[23] != 64) w.Next(AmbitParameter(0x00, 0x00, 0x06, {h[23]}));
    // Master Volume, universal real-time: F0 7F 7F 04 01 00 vv F7.
    if (h[20] != 127) w.Next({0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, static_cast<uint8_t>(h[20] & 0x7F), 0xF7});
}

void AddEffectSettings(const uint8_t* h, SetupWriter& w) {
    // Type 1/0 is taken as already active after the reset and is not sent. The same holds below
    // for chorus 65/0 and variation 5/0.
    if (h[548] != 1 || h[549] != 0) w.Next(AmbitParameter(0x02, 0x01, 0x00, {h[548], h[549]}));
    // The comparison uses the defaults of the type in the header, not those of 1/0. With type 1/1
    // the first default is 25, so a stored 18 is sent and a stored 25 is not.
    auto reverb = ReverbDefaults(h[548], h[549]);
    for (int i = 0; i < 5; ++i)
        if (h[550 + i] != reverb[i]) w.Next(AmbitParameter(0x02, 0x01, 0x02 + i, {h[550 + i]}));
    if (h[555] != 65 || h[556] != 0) w.Next(AmbitParameter(0x02, 0x01, 0x20, {h[555], h[556]}));
    auto chorus = ChorusDefaults(h[555], h[556]);
    for (int i = 0; i < 5; ++i)
        if (h[557 + i] != chorus[i]) w.Next(AmbitParameter(0x02, 0x01, 0x22 + i, {h[557 + i]}));
    if (h[562] != 0) w.Next(AmbitParameter(0x02, 0x01, 0x2E, {h[562]}));
    if (h[563] != 5 || h[564] != 0) w.Next(AmbitParameter(0x02, 0x01, 0x40, {h[563], h[564]}));
    auto variation = VariationDefaults(h[563], h[564]);
    // Parameters 1-5 are 16-bit and go out as two 7-bit bytes, high first;
    // parameters 6-9 are never sent.
    for (int i = 0; i < 5; ++i) {
        int v = Word(h, 566 + 2 * i);
        // Each parameter takes two addresses, hence the step of 2 from 0x42. A value of 3333 goes
        // out as 26 and 5, since 26 * 128 + 5 = 3333.
        if (v != variation[i]) w.Next(AmbitParameter(0x02, 0x01, 0x42 + 2 * i, {(v >> 7) & 0x7F, v & 0x7F}));
    }
    int p10 = Word(h, 576);
    if (p10 != variation[5]) w.Next(AmbitParameter(0x02, 0x01, 0x54, {(p10 >> 7) & 0x7F, p10 & 0x7F}));
    if (h[578] != 0) w.Next(AmbitParameter(0x02, 0x01, 0x58, {h[578]}));
    if (h[579] != 0) w.Next(AmbitParameter(0x02, 0x01, 0x59, {h[579]}));
    if (h[580] != 0) w.Next(AmbitParameter(0x02, 0x01, 0x5A, {h[580]}));
    // The variation part only matters for an insertion effect.
    if (h[581] != 127 && h[580] == 0) w.Next(AmbitParameter(0x02, 0x01, 0x5B, {h[581]}));
}

// Controllers 99 and 98 select the parameter and must come before controller 6, which sets its
// value. The flag tells AddPartSettings that a parameter is still selected on this channel.
void AddNrpn(int part, int msb, int lsb, int value, SetupWriter& w) {
    w.Next(Control(part, 99, msb));
    w.Next(Control(part, 98, lsb));
    w.Next(Control(part, 6, value));
    w.parameterSent = true;
}

// Sends the differences of drum setup k (0 or 1) on part p. Banks other than 127 and 126 have no
// drum defaults here and send nothing.
void AddDrumSetup(const uint8_t* h, int k, int p, SetupWriter& w) {
    int bank = h[288 + k];
    if (bank != 127 && bank != 126) return;
    int kit = DrumKitOfProgram(h[290 + k]);
    for (int n = 0; n < 16; ++n) {
        int note = drumNotes[n];
        // Each field holds 32 bytes, 16 for each setup. For k = 1 and n = 2, field(292) reads byte
        // 310, which belongs to note 33.
        auto field = [&](int base) { return static_cast<int>(h[base + 16 * k + n]); };
        // The eight drum fields and their defaults; an effect kit (bank 126)
        // has the same defaults for every note.
        int dLevel = bank == 127 ? DrumDefaultLevel(kit, n) : 127;
        int dPan = bank == 127 ? DrumDefaultPan(n) : 64;
        int dReverb = bank == 127 ? DrumDefaultReverb(n) : 127;
        if (field(292) != 64) AddNrpn(p, 0x18, note, field(292), w);
        if (field(324) != dLevel) AddNrpn(p, 0x1A, note, field(324), w);
        if (field(356) != dPan) AddNrpn(p, 0x1C, note, field(356), w);
        if (field(388) != dReverb) AddNrpn(p, 0x1D, note, field(388), w);
        if (field(420) != 127) AddNrpn(p, 0x1F, note, field(420), w);
        if (field(452) != 64) AddNrpn(p, 0x14, note, field(452), w);
        if (field(484) != 64) AddNrpn(p, 0x15, note, field(484), w);
        // This field goes out as two parameter changes with the same value rather than as an NRPN,
        // so it leaves parameterSent alone.
        if (field(516) != 64) {
            w.Next(AmbitParameter(0x30 + k, note, 0x0E, {field(516)}));
            w.Next(AmbitParameter(0x30 + k, note, 0x0F, {field(516)}));
        }
    }
}

// Overwrites bank and program bytes in h for drum parts, so it must be given a working copy of the
// header.
void AddPartSettings(uint8_t* h, int p, SetupWriter& w) {
    w.parameterSent = false;
    // Part index 9, MIDI channel 10, starts as a drum part using setup 0; the others start in mode
    // 0.
    int defaultMode = p == 9 ? 2 : 0;
    int mode = h[80 + p];
    if (mode != defaultMode) {
        w.Next(AmbitParameter(0x08, p, 0x07, {mode}));
        // Leaves three more ticks than usual between the mode change and the bank select.
        w.t += 3;
    }
    if (mode == 2 || mode == 3) {
        // A drum part plays the drum setup's bank and program.
        int k = mode - 2;
        h[32 + p] = h[288 + k];
        h[48 + p] = 0;
        h[64 + p] = h[290 + k];
    }
    // Both bank bytes must precede the program change, because a bank select takes effect only
    // with the next program change.
    w.Next(Control(p, 0, h[32 + p]));
    w.Next(Control(p, 32, h[48 + p]));
    w.Next({static_cast<uint8_t>(0xC0 + p), static_cast<uint8_t>(h[64 + p] & 0x7F)});
    // The module needs a moment after a program change before the volume.
    w.Next(Control(p, 7, h[96 + p]), 5);
    if (h[112 + p] != 0)
        w.Next(Control(p, 10, h[112 + p]));
    else
        w.Next(AmbitParameter(0x08, p, 0x0E, {0})); // pan 0 = random pan
    w.Next(Control(p, 11, 127));
    w.Next(Control(p, 91, h[160 + p]));
    w.Next(Control(p, 93, h[144 + p]));
    // Controller 94 is sent only when byte 580 is 1; for 0, AddEffectSettings may name a single
    // part from byte 581 instead.
    if (h[580] == 1) w.Next(Control(p, 94, h[176 + p]));
    if (h[192 + p] != 64) w.Next(Control(p, 74, h[192 + p]));
    if (h[208 + p] != 64) w.Next(Control(p, 71, h[208 + p]));
    if (h[224 + p] != 64) w.Next(Control(p, 73, h[224 + p]));
    if (h[240 + p] != 64) AddNrpn(p, 1, 100, h[240 + p], w);
    if (h[256 + p] != 64) w.Next(Control(p, 72, h[256 + p]));
    // A stored 66 means two semitones. Values below 64 send nothing, which also keeps the
    // subtraction from going negative.
    if (h[272 + p] >= 64) {
        // Pitch-bend range, stored + 64: registered parameter 0/0.
        w.Next(Control(p, 101, 0));
        w.Next(Control(p, 100, 0));
        w.Next(Control(p, 6, h[272 + p] - 64));
        w.parameterSent = true;
    }
    if (h[128 + p] != 127) w.Next(AmbitParameter(0x08, p, 0x11, {h[128 + p]}));
    // Drum changes come after the part's bank and program, so they apply to the kit just selected.
    if (mode == 2) AddDrumSetup(h, 0, p, w);
    if (mode == 3) AddDrumSetup(h, 1, p, w);
    if (w.parameterSent) {
        // Deselect the parameter so later data entries change nothing.
        w.Next(Control(p, 101, 127));
        w.Next(Control(p, 100, 127));
    }
    w.parameterSent = false;
}

// The header must have at least 654 readable bytes, and bit p of usedParts selects part p. The
// section's old contents are dropped.
bool BuildSetupSection(const uint8_t* header, uint16_t usedParts, TimedMessages& section, int32_t& endTime) {
    section.clear();
    SetupWriter w{&section};
    section.push_back({0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}});                   // GM System On
    section.push_back({480, {0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}}); // Ambit system on
    // The module needs time after its reset: the first setting falls on 600.
    w.t = 598;
    AddSystemSettings(header, w);
    AddEffectSettings(header, w);
    // The parts work on a copy because AddPartSettings rewrites bank and program bytes while the
    // caller's header is const.
    std::array<uint8_t, 654> work;
    std::copy(header, header + 654, work.begin());
    for (int p = 0; p < 16; ++p)
        if (usedParts & (1u << p)) AddPartSettings(work.data(), p, w);
    // This is the time of the last message, or 598 if no setting was written.
    endTime = w.t;
    return true;
}

// The value is in tenths of a beat per minute: 1200 gives 500000 microseconds a quarter note, or
// 120 beats. Zero or less gives an empty event, which the caller must skip. Values of 35 and below
// reach the 24-bit limit.
std::vector<uint8_t> TempoEventFromValue(int value) {
    if (value <= 0) return {};
    uint32_t us = 600000000u / static_cast<uint32_t>(value);
    us = std::min<uint32_t>(us, 0xFFFFFF); // the meta event holds 24 bits
    return {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)};
}

// Bits 3 to 6 hold the numerator less one; the low three bits choose sixteenths (1), eighths (2)
// or quarters (anything else). Code 42 gives numerator 6 and power 3, so 6/8, as the event stores
// the denominator as a power of two.
std::vector<uint8_t> TimeSignatureEventFromCode(int code) {
    int numerator = ((code >> 3) & 0x0F) + 1;
    int power = (code & 7) == 1 ? 4 : (code & 7) == 2 ? 3 : 2;
    return {0xFF, 0x58, 0x04, static_cast<uint8_t>(numerator), static_cast<uint8_t>(power), 0x18, 0x08};
}

// The name is at most eight bytes from offset 10 and need not end in a zero. An empty name gives
// an empty event.
std::vector<uint8_t> NameEventFromHeader(const uint8_t* header) {
    size_t n = 0;
    while (n < 8 && header[10 + n] != 0) ++n;
    if (n == 0) return {};
    std::vector<uint8_t> m{0xFF, 0x03, static_cast<uint8_t>(n)};
    m.insert(m.end(), header + 10, header + 10 + n);
    return m;
}

bool BuildAmbitHeaderEvents(const uint8_t* header, uint16_t usedParts, bool track19AtZero, TimedMessages& out,
                            int32_t& headerOffset) {
    out.clear();
    int tempo = header[0] << 8 | header[1];
    if (auto m = TempoEventFromValue(tempo); !m.empty()) out.push_back({0, m});
    out.push_back({0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}});
    if (auto m = NameEventFromHeader(header); !m.empty()) out.push_back({0, m});

    TimedMessages section;
    int32_t last = 0;
    if (!BuildSetupSection(header, usedParts, section, last)) return false;
    // The song starts on the first beat after the section, at the earliest
    // after one whole 4/4 measure; a part-measure before it gets a g/4
    // signature so that the song's first measure starts on a bar line.
    int32_t e = std::max<int32_t>((last + 480) / 480 * 480, 1920);
    // If the last setup message falls on 2500, e is 2880, g is 2 and h is 1920: a 2/4 measure from
    // 1920 ends exactly where the song begins. When e is a whole number of measures, g is 0 and no
    // extra signature is needed.
    int32_t g = (e % 1920) / 480;
    int32_t h = e / 1920 * 1920;
    bool signaturePlaced = g == 0;
    // The signature goes in before the first message at or after h, which keeps the output in time
    // order.
    for (auto& m : section) {
        if (!signaturePlaced && m.time >= h) {
            out.push_back({h, {0xFF, 0x58, 0x04, static_cast<uint8_t>(g), 0x02, 0x18, 0x08}});
            signaturePlaced = true;
        }
        out.push_back(std::move(m));
    }
    if (!signaturePlaced) out.push_back({h, {0xFF, 0x58, 0x04, static_cast<uint8_t>(g), 0x02, 0x18, 0x08}});
    // With track19AtZero set, the song's own time signature is left out here.
    if (!track19AtZero) out.push_back({e, TimeSignatureEventFromCode(header[25])});
    // The caller gets the tick on which the song starts.
    headerOffset = e;
    return true;
}

} // namespace tosmf
