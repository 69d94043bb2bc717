// The track decoders: every event code of the song format into its MIDI
// messages, with their ticks.

#include "tosmf_fixture.h"

#include <gtest/gtest.h>

using namespace tosmftest;
using midifile::ItemArray;
using tosmf::DecodeMeasureTrack;
using tosmf::DecodePartTrack;

namespace {

// Feeds hand-written byte arrays to the part and measure track decoders and compares what comes
// out with expected lines of text. Table rows hold the bytes and the wanted lines; DecodePart runs
// the part decoder and prints its items through Lines, while the measure test calls its decoder
// directly. A line gives the tick, a colon and the message bytes in hex, so one comparison covers
// time, order and content.
struct DecodeCase {
    const char* what;
    std::vector<uint8_t> track;
    // Counts from 0: 1 gives status byte 91 and 15 gives AF. The measure test does not read it.
    int channel;
    // An empty list means that the decoder succeeds and still puts out nothing, as for tempo 0.
    std::vector<std::string> events;
};

std::vector<std::string> DecodePart(const std::vector<uint8_t>& bytes, int channel) {
    ItemArray out;
    // EXPECT, because ASSERT works only in functions returning void; after a false return the
    // caller still compares the lines.
    EXPECT_TRUE(DecodePartTrack(bytes.data(), static_cast<int32_t>(bytes.size()), out, channel));
    return Lines(out);
}

// Gates and long rests store the high part first: D3 60 is 3 * 128 + 96 = 480. A tempo stores its
// low seven bits first: 30 09 is 48 + 9 * 128 = 1200, in tenths of a beat a minute. Parameter
// bytes are low first too, so 05 01 07 03 become 63 01, 62 05, 06 03 and 26 07. Only rests move
// the clock; a gate just sets when its note off falls due.
TEST(DecodePartTrack, EveryEventCodeBecomesItsMidiMessagesAtItsTick) {
    // Rows that end the track early put a whole note before or after the ending bytes: one before
    // must survive, one after must not appear.
    const std::vector<DecodeCase> cases = {
        {"a note of gate 0: note on and note off on one tick, note on first",
         {0xC0, 0x3C, 0x64}, 0, {"0: 90 3C 64", "0: 80 3C 00"}},
        {"gate 128 (D1 00)", {0xD1, 0x00, 0x3C, 0x64}, 1, {"0: 91 3C 64", "128: 81 3C 00"}},
        {"gate 3 * 128 + 64 (E0 03 40)", {0xE0, 0x03, 0x40, 0x3C, 0x40}, 1, {"0: 91 3C 40", "448: 81 3C 00"}},
        {"gate 16384 (E1 00 00)", {0xE1, 0x00, 0x00, 0x3C, 0x40}, 1, {"0: 91 3C 40", "16384: 81 3C 00"}},
        {"rests of 31, 448 and 4095 + 905 ticks add up",
         {0x9F, 0xC0, 0x3C, 0x64, 0xA3, 0x40, 0xC0, 0x3D, 0x64, 0xBF, 0x7F, 0xA7, 0x09, 0xC0, 0x3E, 0x64}, 0,
         {"31: 90 3C 64", "31: 80 3C 00", "479: 90 3D 64", "479: 80 3D 00", "5479: 90 3E 64", "5479: 80 3E 00"}},
        {"tempo 1200 is 500000 microseconds a quarter", {0xF5, 0x30, 0x09}, 0, {"0: FF 51 03 07 A1 20"}},
        {"tempo 0 writes no tempo", {0xF5, 0x00, 0x00}, 0, {}},
        {"tempo 1 is held at the longest 24-bit quarter", {0xF5, 0x01, 0x00}, 0, {"0: FF 51 03 FF FF FF"}},
        {"registered parameter without data", {0xF3, 0x00, 0x00, 0x00, 0x00, 0x02}, 2, {"0: B2 65 00", "0: B2 64 00"}},
        {"registered parameter with its data entry MSB", {0xF3, 0x20, 0x00, 0x00, 0x00, 0x02}, 2,
         {"0: B2 65 00", "0: B2 64 00", "0: B2 06 02"}},
        {"non-registered parameter with both data bytes", {0xF3, 0x61, 0x05, 0x01, 0x07, 0x03}, 2,
         {"0: B2 63 01", "0: B2 62 05", "0: B2 06 03", "0: B2 26 07"}},
        {"program change alone (bank flag 0)", {0xFC, 0x00, 0x05, 0x01, 0x18}, 3, {"0: C3 18"}},
        {"bank select 5/1, then the program", {0xFC, 0x01, 0x05, 0x01, 0x18}, 3, {"0: B3 00 05", "0: B3 20 01", "0: C3 18"}},
        {"key pressure, control change, channel pressure, pitch bend",
         {0xFA, 0x3C, 0x10, 0xFB, 0x07, 0x64, 0xFD, 0x22, 0xFE, 0x00, 0x40}, 15,
         {"0: AF 3C 10", "0: BF 07 64", "0: DF 22", "0: EF 00 40"}},
        {"system exclusive gets its byte count", {0xF6, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 0, {"0: F0 05 7E 7F 09 01 F7"}},
        {"codes without effect are skipped with their length",
         {0xF0, 0x11, 0xF1, 0xF4, 0x22, 0xF7, 0xF8, 0xF9, 0xFF, 0xC0, 0x3C, 0x64}, 0, {"0: 90 3C 64", "0: 80 3C 00"}},
        {"F2 ends the track", {0xC0, 0x3C, 0x64, 0xF2, 0xC0, 0x3D, 0x64}, 0, {"0: 90 3C 64", "0: 80 3C 00"}},
        {"a byte below 80 where an event should begin ends the track", {0x3C, 0xC0, 0x3C, 0x64}, 0, {}},
        {"an F6 without its F7 ends the track", {0xC0, 0x3C, 0x64, 0xF6, 0x01, 0x02}, 0, {"0: 90 3C 64", "0: 80 3C 00"}},
        {"an event cut off by the end of the buffer ends the track", {0xC0, 0x3C, 0x64, 0xD1, 0x00}, 0,
         {"0: 90 3C 64", "0: 80 3C 00"}},
        {"track 18 keeps its tempo and system exclusive but has no channel for notes",
         {0xC0, 0x3C, 0x64, 0xFB, 0x07, 0x64, 0xF5, 0x30, 0x09, 0xF6, 0x01, 0xF7}, 18,
         {"0: FF 51 03 07 A1 20", "0: F0 02 01 F7"}},
        {"a note starting where the previous note of its key ends comes before that note's note off",
         {0xD3, 0x60, 0x3C, 0x64, 0xA3, 0x60, 0xD3, 0x60, 0x3C, 0x50}, 0,
         {"0: 90 3C 64", "480: 90 3C 50", "480: 80 3C 00", "960: 80 3C 00"}},
        {"note offs come out in time order, equal ones in the order made",
         {0xD1, 0x00, 0x3C, 0x64, 0xC5, 0x3D, 0x64, 0xD1, 0x00, 0x3E, 0x64}, 0,
         {"0: 90 3C 64", "0: 90 3D 64", "0: 90 3E 64", "5: 80 3D 00", "128: 80 3C 00", "128: 80 3E 00"}},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodePart(c.track, c.channel), c.events) << c.what;
}

TEST(DecodePartTrack, ALongSystemExclusiveCarriesAVariableLengthByteCount) {
    std::vector<uint8_t> track{0xF6};
    // The mask keeps data bytes below 80, so that none is taken for the closing F7. After 127 the
    // values start again at 0, and the last one is 199 - 128 = 71, hex 47.
    for (int i = 0; i < 200; ++i) track.push_back(static_cast<uint8_t>(i & 0x7F));
    track.push_back(0xF7);
    auto lines = DecodePart(track, 0);
    // 201 is 1 * 128 + 73, so the count takes two bytes: 81, whose top bit says that another
    // follows, and 49.
    ASSERT_EQ(lines.size(), 1u);
    // 201 bytes follow the F0 (200 data and F7): 81 49.
    EXPECT_EQ(lines[0].substr(0, 17), "0: F0 81 49 00 01");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 5), "47 F7");
}

// A quarter is 480 ticks, so a 4/4 measure is 1920 and a 3/4 measure 1440; 129 measures of 16/16
// end at 129 * 1920 = 247680. Before any signature, measures count as 4/4, which puts the first
// row's event at 3840.
TEST(DecodeMeasureTrack, MeasuresAdvanceByTheTimeSignatureInForce) {
    const std::vector<DecodeCase> cases = {
        {"two measures of 4/4, then 4/4", {0xC0, 0x02, 0xF7, 0x1C}, 0, {"3840: FF 58 04 04 02 18 08"}},
        {"3/4 from tick 0, one measure of it, then 6/8", {0xF7, 0x13, 0xC0, 0x01, 0xF7, 0x2A}, 0,
         {"0: FF 58 04 03 02 18 08", "1440: FF 58 04 06 03 18 08"}},
        {"a measure count with both bytes: 1 * 128 + 1 measures of 16/16",
         {0xF7, 0x79, 0xC1, 0x01, 0xF7, 0x1C}, 0, {"0: FF 58 04 10 04 18 08", "247680: FF 58 04 04 02 18 08"}},
        {"F0 and unknown codes skip two bytes; F2 ends", {0xF0, 0x05, 0x80, 0x01, 0xF7, 0x1C, 0xF2, 0xF7, 0x13}, 0,
         {"0: FF 58 04 04 02 18 08"}},
        {"an event cut off at the end ends the track", {0xF7, 0x1C, 0xC0}, 0, {"0: FF 58 04 04 02 18 08"}},
    };
    for (const auto& c : cases) {
        ItemArray out;
        // A cut-off event still counts as success; false would end the whole test here, not just
        // the row.
        ASSERT_TRUE(DecodeMeasureTrack(c.track.data(), static_cast<int32_t>(c.track.size()), out)) << c.what;
        EXPECT_EQ(Lines(out), c.events) << c.what;
    }
}

} // namespace
