/*
 * Checks the functions that read the sequencer's track bytes, where a first byte of 0x80 or more
 * gives the kind of an event and with it the length. A reader walks a track by adding EventLength
 * to its position until it gets 0; the measure track has its own length function because the same
 * codes mean other things there. The remaining tests cover the values inside events, the time
 * signature code, tempo conversion and the offsets of song header fields.
 */
#include "song/track_format.h"

#include <gtest/gtest.h>

#include <vector>

using namespace song::trackformat;

namespace {

// One row for both length tests: the bytes of a buffer, the offset at which to measure, and the
// expected length. The text in what is printed when the row fails.
struct LengthCase {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t pos;
    size_t length; // 0: the track ends here
};

} // namespace

TEST(TrackEventLength, EachCodeHasItsLengthAndBrokenDataEndsTheTrack) {
    // Notes grow with their gate: 0xC0 to 0xCF has no extra gate byte, 0xD0 to 0xDF one and 0xE0
    // to 0xEF two, which makes 3, 4 and 5 bytes. An event cut off by the buffer's end gives 0, not
    // the bytes left, so a reader that stops at 0 never touches a partial event.
    const LengthCase cases[] = {
        {"short rest", {0x9F}, 0, 1},
        {"long rest", {0xA3, 0x40}, 0, 2},
        {"note, short gate", {0xC0, 0x3C, 0x64}, 0, 3},
        {"note, medium gate", {0xD1, 0x00, 0x3C, 0x64}, 0, 4},
        {"note, long gate", {0xE0, 0x03, 0x40, 0x3C, 0x40}, 0, 5},
        {"skipped F0 and its byte", {0xF0, 0x12}, 0, 2},
        {"skipped F1", {0xF1}, 0, 1},
        {"end of track", {0xF2, 0x90}, 0, 1},
        {"parameter", {0xF3, 0x00, 0x00, 0x00, 0x00, 0x02}, 0, 6},
        {"skipped F4 and its byte", {0xF4, 0x00}, 0, 2},
        {"tempo", {0xF5, 0x30, 0x09}, 0, 3},
        {"system exclusive up to the first F7", {0xF6, 0x43, 0x10, 0xF7, 0xF7}, 0, 4},
        {"empty system exclusive", {0xF6, 0xF7}, 0, 2},
        {"lone F7, F8, F9, FF", {0xF7}, 0, 1},
        {"key pressure", {0xFA, 0x3C, 0x10}, 0, 3},
        {"control change", {0xFB, 0x07, 0x64}, 0, 3},
        {"program change", {0xFC, 0x01, 0x05, 0x01, 0x18}, 0, 5},
        {"channel pressure", {0xFD, 0x40}, 0, 2},
        {"pitch bend", {0xFE, 0x00, 0x40}, 0, 3},
        {"an event in the middle of a track", {0x81, 0xC0, 0x3C, 0x64}, 1, 3},
        {"a data byte where an event should start", {0x3C, 0x64}, 0, 0},
        {"system exclusive without F7", {0xF6, 0x43, 0x10, 0x4C}, 0, 0},
        {"a note cut off by the end of the buffer", {0xE0, 0x03, 0x40}, 0, 0},
        {"a tempo cut off by the end of the buffer", {0x81, 0xF5, 0x30}, 1, 0},
        {"the end of the buffer", {0x81}, 1, 0},
        {"past the end of the buffer", {0x81}, 7, 0},
    };
    for (const auto& c : cases) {
        // A copy of exactly the case's size, so that a read past it is an
        // error under the sanitizers.
        std::vector<uint8_t> exact(c.bytes);
        EXPECT_EQ(EventLength(exact.data(), exact.size(), c.pos), c.length) << c.what;
    }
    // An empty track may have a null pointer, so the size must be checked before the first byte is
    // read.
    EXPECT_EQ(EventLength(nullptr, 0, 0), 0u);
}

TEST(TrackEventFields, RestsAndGatesCombineTheirSevenBitParts) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t value;
    };
    // The low five bits of the first byte are the high part in the two-byte form: 0xA3 0x40 is 3 x
    // 128 + 64 = 448.
    const Case rests[] = {{{0x80}, 0}, {{0x9F}, 31}, {{0xA3, 0x40}, 448}, {{0xBF, 0x7F}, 4095}, {{0xA7, 0x09}, 905}};
    for (const auto& c : rests) EXPECT_EQ(RestTicks(c.bytes.data()), c.value) << c.value;

    // The gate starts with the low four bits of the first byte, and each extra byte adds seven
    // bits below them: 0xEF 0x7F 0x7F is 15 x 16384 + 127 x 128 + 127 = 262143.
    const Case gates[] = {
        {{0xC0, 0x3C, 0x64}, 0},
        {{0xCF, 0x3C, 0x64}, 15},
        {{0xD1, 0x00, 0x3C, 0x64}, 128},
        {{0xDF, 0x7F, 0x3C, 0x64}, 2047},
        {{0xE0, 0x03, 0x40, 0x3C, 0x40}, 448},
        {{0xE1, 0x00, 0x00, 0x3C, 0x40}, 16384},
        {{0xEF, 0x7F, 0x7F, 0x3C, 0x40}, 262143},
    };
    for (const auto& c : gates) {
        EXPECT_EQ(NoteGate(c.bytes.data()), c.value) << c.value;
        // Key and velocity follow the gate bytes, so their offsets depend on the form of the note.
        EXPECT_EQ(NoteKey(c.bytes.data()), 0x3C) << c.value;
        EXPECT_EQ(NoteVelocity(c.bytes.data()), c.bytes.back()) << c.value;
    }

    // A tempo event stores its low seven bits first, the reverse of rests and gates: 0x30 + 9 x
    // 128 = 48 + 1152 = 1200.
    const uint8_t tempo[] = {0xF5, 0x30, 0x09};
    EXPECT_EQ(TempoValue(tempo), 1200);
}

// The kind alone does not give the length: 0xF0 and 0xF7 are both Skip, but the first takes two
// bytes and the second one.
TEST(TrackEventKind, FirstBytesMapToTheirKinds) {
    struct Case {
        uint8_t first;
        EventKind kind;
    };
    const Case cases[] = {
        {0x7F, EventKind::Invalid},        {0x80, EventKind::Rest},           {0xBF, EventKind::Rest},
        {0xC0, EventKind::Note},           {0xEF, EventKind::Note},           {0xF0, EventKind::Skip},
        {0xF2, EventKind::EndOfTrack},     {0xF3, EventKind::Parameter},      {0xF5, EventKind::Tempo},
        {0xF6, EventKind::SysEx},          {0xF7, EventKind::Skip},           {0xFA, EventKind::PolyPressure},
        {0xFB, EventKind::ControlChange},  {0xFC, EventKind::ProgramChange},  {0xFD, EventKind::ChannelPressure},
        {0xFE, EventKind::PitchBend},      {0xFF, EventKind::Skip},
    };
    for (const auto& c : cases) EXPECT_EQ(KindOf(c.first), c.kind) << std::hex << int(c.first);
}

// 0xC0 advances measures here, while in an ordinary track it starts a three-byte note, so the two
// length functions must not be swapped. An unknown byte is passed over with its follower instead
// of ending the track.
TEST(MeasureTrack, EventsAreTwoBytesExceptTheEndAndNeverRunPastTheBuffer) {
    const LengthCase cases[] = {
        {"measure advance", {0xC0, 0x02}, 0, 2},
        {"time signature", {0xF7, 0x13}, 0, 2},
        {"unknown byte and its follower", {0x05, 0x00}, 0, 2},
        {"end of track", {0xF2}, 0, 1},
        {"a measure advance cut off", {0xC0}, 0, 0},
        {"the end of the buffer", {0xC0, 0x02}, 2, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> exact(c.bytes);
        EXPECT_EQ(MeasureEventLength(exact.data(), exact.size(), c.pos), c.length) << c.what;
    }
    const uint8_t two[] = {0xC0, 0x02}, most[] = {0xCF, 0x7F};
    EXPECT_EQ(MeasureCount(two), 2u);
    // The count has four high bits and seven low ones: 15 x 128 + 127 = 2047.
    EXPECT_EQ(MeasureCount(most), 2047u);
}

TEST(TimeSignatureCode, DecodesNumeratorAndDenominatorAndMeasureLength) {
    struct Case {
        uint8_t code;
        int numerator, denominator, power;
        uint32_t measureTicks;
    };
    // The bits above the low three hold the numerator minus one: 0x2A is 5 x 8 + 2, so 6, and a 2
    // in the low bits means eighths. A measure is numerator x 1920 / denominator ticks, here 6 x
    // 1920 / 8 = 1440.
    const Case cases[] = {
        {0x1C, 4, 4, 2, 1920}, {0x13, 3, 4, 2, 1440}, {0x2A, 6, 8, 3, 1440},
        {0x79, 16, 16, 4, 1920}, {0x00, 1, 4, 2, 480}, {0x0B, 2, 4, 2, 960}, // 3 in the low bits: quarter notes
    };
    for (const auto& c : cases) {
        const TimeSignature ts = DecodeTimeSignature(c.code);
        EXPECT_EQ(ts, (TimeSignature{c.numerator, c.denominator})) << std::hex << int(c.code);
        EXPECT_EQ(DenominatorPower(ts.denominator), c.power) << std::hex << int(c.code);
        EXPECT_EQ(MeasureTicks(ts), c.measureTicks) << std::hex << int(c.code);
    }
    EXPECT_EQ(MeasureTicks(TimeSignature{3, 0}), 1440u); // no division by zero
}

TEST(TimeSignatureCode, EncodesNumeratorModulo16AndThreeDenominators) {
    struct Case {
        int numerator, denominator;
        uint8_t code;
    };
    // Encoding can lose information. 4/2 gets the code of 4/4, and 17/4 wraps to numerator 1,
    // since (17 - 1) modulo 16 is 0.
    const Case cases[] = {{3, 8, 0x12}, {6, 8, 0x2A}, {4, 4, 0x1C}, {4, 2, 0x1C}, {16, 16, 0x79}, {17, 4, 0x04}};
    for (const auto& c : cases)
        EXPECT_EQ(EncodeTimeSignature(c.numerator, c.denominator), c.code) << c.numerator << "/" << c.denominator;
}

TEST(TempoConversion, TenthsOfABeatAndMicrosecondsConvertByIntegerDivisionWithoutDividingByZero) {
    struct Case {
        int tenths;
        uint32_t micros;
    };
    const Case cases[] = {
        {1200, 500000},
        {250, 2400000},
        {3000, 200000},
        {1355, 442804},  // 600000000 / 1355, rounded down
        {35, 0xFFFFFF},  // 17142857 does not fit the 24-bit MIDI tempo
        {0, 0xFFFFFF},
        {-1200, 0xFFFFFF},
    };
    for (const auto& c : cases) EXPECT_EQ(TempoToMicroseconds(c.tenths), c.micros) << c.tenths;

    EXPECT_EQ(MicrosecondsToTempo(500000), 1200);
    EXPECT_EQ(MicrosecondsToTempo(442804), 1355);
    // Zero microseconds gives the undivided 600000000, far above the 3000 at which
    // SongImage::SetTempo clamps.
    EXPECT_EQ(MicrosecondsToTempo(0), 600000000);
}

// The header holds the tempo as two full 8-bit bytes, 4 x 256 + 176 = 1200, unlike the 7-bit parts
// of a tempo event. TempoValue and header::Tempo are therefore not interchangeable.
TEST(SongHeaderFields, TempoIsReadHighByteFirstAndPerPartFieldsAreOffsetByPartAndNote) {
    uint8_t h[654] = {};
    h[header::kTempo] = 0x04;
    h[header::kTempo + 1] = 0xB0;
    EXPECT_EQ(header::Tempo(h), 1200);
    EXPECT_EQ(header::PartField(header::kBendRange, 15), 287u);
    EXPECT_EQ(header::DrumField(header::kDrumParam0E0F, 1, 15), 547u); // last drum field before the effects
}
