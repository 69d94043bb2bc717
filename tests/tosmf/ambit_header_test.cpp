// The Ambit voice data header: the setup section of a song header, the
// song's offset behind it and the part-measure signature.

#include "tosmf_fixture.h"

#include "bulkfile/header_template.h"
#include "tosmf/ambit_header.h"

#include <gtest/gtest.h>

using namespace tosmftest;
using song::SongImage;
using bulkfile::NewSongHeader;
using bulkfile::SongHeaderArea;
using tosmf::BuildAmbitHeaderEvents;
using tosmf::BuildSetupSection;
using tosmf::ChorusDefaults;
using tosmf::DrumDefaultLevel;
using tosmf::DrumKitOfProgram;
using tosmf::ReverbDefaults;
using tosmf::TimedMessage;
using tosmf::TimedMessages;
using tosmf::VariationDefaults;

namespace {

// Checks the setup messages built from a song header against literal "tick: hex" lines. The helper
// here runs BuildSetupSection alone for a mask of used parts (bit 0 is part 1) and can hand back
// the section's end tick; Has then searches the lines for a fragment, so a test can edit a few
// bytes of a fresh header and see what appears or vanishes. Other tests go a level up, to
// BuildAmbitHeaderEvents with its time signatures and song offset, or to a whole converted file.
// The last one reads the default tables directly.
std::vector<std::string> SectionLines(const SongHeaderArea& header, uint16_t usedParts, int32_t* end = nullptr) {
    TimedMessages section;
    int32_t last = -1;
    EXPECT_TRUE(BuildSetupSection(header.data(), usedParts, section, last));
    if (end) *end = last;
    std::vector<std::string> out;
    for (const auto& m : section) out.push_back(Line(static_cast<uint32_t>(m.time), Hex(m.bytes)));
    return out;
}

// Plain text search: a fragment without a tick matches wherever the message falls, while one that
// starts with "600: " pins the time too. The absence checks leave the tick out, because a message
// that must not be sent may not turn up anywhere in the section.
bool Has(const std::vector<std::string>& lines, const std::string& fragment) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

// Part 1's messages end at tick 627, yet the song waits for a full 4/4 measure, 4 x 480 = 1920
// ticks. The note stored at tick 0 of track 0 therefore comes out at 1920.
TEST(AmbitHeader, ANewSongWithDataInPart1GetsOnlyItsPartSetupAndStartsAtTick1920) {
    SongImage song;
    LoadHeader(song, NewSongHeader().data());
    SetTrack(song, 0, {0xC0, 0x3C, 0x64});
    testsupport::TempDir dir;
    std::vector<std::string> written;
    EXPECT_EQ(ConvertAndRead(song, true, dir, written),
              (std::vector<std::string>{
                  "0: FF 51 03 07 A1 20",                        // tempo, always
                  "0: FF 58 04 04 02 18 08",                     // 4/4 for the section
                  "0: FF 03 08 20 20 20 20 20 20 20 20",         // name
                  "0: F0 05 7E 7F 09 01 F7",                     // General MIDI System On
                  "480: F0 08 43 10 4C 00 00 7E 00 F7",          // Ambit system on
                  "600: B0 00 00", "602: B0 20 00",              // bank select
                  "604: C0 00",                                  // program
                  "609: B0 07 64",                               // volume, 5 ticks after the program
                  "611: B0 0A 40", "613: B0 0B 7F",              // pan, expression
                  "615: B0 5B 28", "617: B0 5D 00",              // reverb, chorus
                  "619: B0 65 00", "621: B0 64 00", "623: B0 06 02", // pitch-bend range 2
                  "625: B0 65 7F", "627: B0 64 7F",              // parameter deselected
                  "1920: FF 58 04 04 02 18 08",                  // the song's own time signature
                  "1920: 90 3C 64", "1920: 80 3C 00", "1920: FF 2F 00",
              }));
    auto r = testsupport::MidoReads(written);
    if (r.available) {
        EXPECT_EQ(r.errors, "");
    }
}

TEST(AmbitHeader, TheDefaultDrumPartSendsItsKitButNoModeOrDrumParameters) {
    // Bit 9 selects part 10, whose messages carry channel nibble 9 (B9, C9).
    auto lines = SectionLines(NewSongHeader(), 1u << 9);
    // Two events come before the part's own messages at tick 600, hence the slice of indexes 2 to
    // 4.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 5),
              (std::vector<std::string>{"600: B9 00 7F", "602: B9 20 00", "604: C9 00"}));
    EXPECT_FALSE(Has(lines, "B9 63")) << "no drum NRPN";
    EXPECT_FALSE(Has(lines, "4C 08 09 07")) << "no part mode";
    // The same last tick as for part 1 above: a drum part at its defaults takes no extra time.
    EXPECT_EQ(lines.back(), "627: B9 64 7F");
}

TEST(AmbitHeader, SettingsThatDifferFromTheModulesDefaultsAreSent) {
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, uint8_t>> changes;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Per-part settings lie in runs of 16 bytes, one byte a part, so offset 80 is part 1's mode
    // and 80 + 3 part 4's. Values are decimal here and hex in the messages: transpose 66 is 42,
    // master volume 100 is 64. The variation parameter is a 16-bit value split anew: 0D 06 is 3334
    // = 26 x 128 + 6, sent as 1A 06. For reverb type 2/1 the bytes 12, 10, 5, 4, 38 have to equal
    // that type's defaults, or the parameter message listed as absent would be sent.
    const std::vector<Case> cases = {
        {"transpose and master volume", {{23, 66}, {20, 100}},
         {"600: F0 08 43 10 4C 00 00 06 42 F7", "602: F0 07 7F 7F 04 01 00 64 F7"}, {}},
        {"pan 0 is the module's random pan", {{112, 0}}, {"F0 08 43 10 4C 08 00 0E 00 F7"}, {"B0 0A"}},
        {"a part mode other than the default costs 3 more ticks", {{80, 1}},
         {"600: F0 08 43 10 4C 08 00 07 01 F7", "605: B0 00 00"}, {}},
        {"reverb type 2/1 with its own default parameters", {{548, 2}, {549, 1}, {550, 12}, {551, 10}, {552, 5}, {553, 4}, {554, 38}},
         {"600: F0 09 43 10 4C 02 01 00 02 01 F7", "602: B0 00 00"}, {"4C 02 01 02"}},
        {"a reverb parameter off the type's default", {{552, 9}}, {"600: F0 08 43 10 4C 02 01 04 09 F7"}, {}},
        {"variation parameter 1 as two 7-bit bytes", {{566, 0x0D}, {567, 0x06}},
         {"600: F0 09 43 10 4C 02 01 42 1A 06 F7"}, {}},
        {"insertion variation on part 3", {{581, 3}}, {"F0 08 43 10 4C 02 01 5B 03 F7"}, {"B0 5E"}},
        {"system variation: no variation part, a variation send for every part", {{581, 3}, {580, 1}, {176, 9}},
         {"F0 08 43 10 4C 02 01 5A 01 F7", "B0 5E 09"}, {"4C 02 01 5B"}},
        {"controllers 74, 71, 73, 72, NRPN 01 64 and dry level",
         {{192, 1}, {208, 2}, {224, 3}, {240, 4}, {256, 5}, {128, 6}},
         {"B0 4A 01", "B0 47 02", "B0 49 03", "B0 63 01", "B0 62 64", "B0 06 04", "B0 48 05", "F0 08 43 10 4C 08 00 11 06 F7"}, {}},
        {"a pitch-bend range field below 64 sends no registered parameter", {{272, 10}}, {}, {"B0 65 00"}},
    };
    for (const auto& c : cases) {
        // A fresh header for each case keeps one case's changes out of the next.
        SongHeaderArea h = NewSongHeader();
        for (auto [offset, value] : c.changes) h[offset] = value;
        auto lines = SectionLines(h, 1u);
        for (const auto& p : c.present) EXPECT_TRUE(Has(lines, p)) << c.what << ": " << p;
        for (const auto& a : c.absent) EXPECT_FALSE(Has(lines, a)) << c.what << ": " << a;
    }
}

TEST(AmbitHeader, DrumFieldsOffTheKitsDefaultsBecomeDrumParameters) {
    SongHeaderArea h = NewSongHeader();
    h[290] = 8;       // drum setup 1 plays program 8: kit 4
    h[324 + 5] = 127; // note 36: kit 4's level is 111
    h[356 + 13] = 34; // note 51: its default pan
    h[516 + 2] = 70;  // note 33: parameters 0E and 0F
    auto lines = SectionLines(h, 1u << 9);
    // A drum level goes out as three controllers: 63 picks the parameter (1A), 62 the note (24 hex
    // = 36) and 06 carries the value (7F = 127).
    EXPECT_TRUE(Has(lines, "B9 63 1A")) << "level of note 36";
    EXPECT_TRUE(Has(lines, "B9 62 24"));
    EXPECT_TRUE(Has(lines, "B9 06 7F"));
    EXPECT_FALSE(Has(lines, "B9 63 1C")) << "pan at its default";
    // One stored byte feeds two messages: 70 (46 hex) goes to both 0E and 0F of note 33 (21 hex),
    // so both are checked.
    EXPECT_TRUE(Has(lines, "F0 08 43 10 4C 30 21 0E 46 F7"));
    EXPECT_TRUE(Has(lines, "F0 08 43 10 4C 30 21 0F 46 F7"));
    // Kit 0's levels are kit 4's but for note 36: program 0 sends the level
    // of note 36 (127 against 111 in kit 4, against 127 in kit 0) no more.
    h[290] = 0;
    EXPECT_FALSE(Has(SectionLines(h, 1u << 9), "B9 63 1A"));
}

TEST(AmbitHeader, ALongSectionMovesTheSongToTheNextBeatWithAPartMeasureSignature) {
    // Every part in use; parts 4 and 10 play drum setups 2 and 1, whose
    // fields all differ from every default.
    SongHeaderArea h = NewSongHeader();
    h[80 + 3] = 3;
    // The range stops just before the reverb type at offset 548; the effect settings from there on
    // keep their defaults and add no ticks to the sum below.
    std::fill(h.begin() + 292, h.begin() + 548, uint8_t{1});
    int32_t last = 0;
    SectionLines(h, 0xFFFF, &last);
    // 598 + 14 plain parts of 29 ticks + part 4 (29 + 5 for its mode + 736
    // for its drums) + part 10 (29 + 736).
    ASSERT_EQ(last, 2539);
    TimedMessages events;
    int32_t offset = 0;
    ASSERT_TRUE(BuildAmbitHeaderEvents(h.data(), 0xFFFF, false, events, offset));
    // The end at 2539 is rounded up to a beat: 6 x 480 = 2880. That leaves 2880 - 1920 = 960 ticks
    // after the first measure, two quarters, which is why the signature at 1920 is 2/4.
    EXPECT_EQ(offset, 2880);
    // The search stops at the first event of tick 1920, so the signature has to stand ahead of a
    // setup message that falls on the same tick.
    auto signature = std::find_if(events.begin(), events.end(), [](const TimedMessage& m) { return m.time == 1920; });
    ASSERT_NE(signature, events.end());
    EXPECT_EQ(Hex(signature->bytes), "FF 58 04 02 02 18 08"); // 2/4 before the song
    EXPECT_EQ(Hex(events.back().bytes), "FF 58 04 04 02 18 08");
    EXPECT_EQ(events.back().time, 2880);
    // Setup messages run on past 1920, so the 2/4 signature must be merged among them by time, not
    // appended; the delta times of a MIDI file cannot step backwards.
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                               [](const TimedMessage& a, const TimedMessage& b) { return a.time < b.time; }));
}

TEST(AmbitHeader, TheSongsTimeSignatureIsLeftToTrack19WhenItHasOneAtTickZero) {
    TimedMessages events;
    int32_t offset = 0;
    ASSERT_TRUE(BuildAmbitHeaderEvents(NewSongHeader().data(), 1u, true, events, offset));
    EXPECT_EQ(offset, 1920);
    // With the last event before the offset, no signature from the header stands at 1920 beside
    // the one from track 19.
    EXPECT_LT(events.back().time, 1920);
}

TEST(AmbitHeader, DefaultTablesPickRowsByTypeMsbAndLsb) {
    EXPECT_EQ(ReverbDefaults(1, 0), (std::array<int, 5>{18, 10, 8, 13, 49}));
    // The same MSB with another LSB can give other values: 2/7 yields 5, 10, 16, 4, 49, while 2/1
    // in the cases above has 12, 10, 5, 4, 38.
    EXPECT_EQ(ReverbDefaults(2, 7), (std::array<int, 5>{5, 10, 16, 4, 49}));
    EXPECT_EQ(ReverbDefaults(5, 0), (std::array<int, 5>{0, 0, 0, 0, 0}));
    EXPECT_EQ(ChorusDefaults(65, 8), (std::array<int, 5>{9, 32, 69, 104, 0}));
    EXPECT_EQ(VariationDefaults(3, 1), (std::array<int, 6>{11, 10, 16, 7, 51, 40}));
    EXPECT_EQ(VariationDefaults(66, 1), (std::array<int, 6>{28, 18, 90, 2, 0, 84}));
    EXPECT_EQ(VariationDefaults(67, 8), (std::array<int, 6>{4, 109, 109, 2, 0, 127}));
    EXPECT_EQ(VariationDefaults(72, 8), (std::array<int, 6>{8, 111, 74, 108, 0, 64}));
    // The result is a kit index, and neighbouring programs need not share one: 48 gives 17, 47
    // gives 0. That index, not the program number, is the first argument of DrumDefaultLevel
    // below.
    EXPECT_EQ(DrumKitOfProgram(48), 17);
    EXPECT_EQ(DrumKitOfProgram(47), 0);
    EXPECT_EQ(DrumDefaultLevel(17, 13), 124);
}

} // namespace
