// Reading the MIDI devices that the GUI stored in its settings file.

#include "devicelink/device_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using devicelink::DecodeSettingsValue;
using devicelink::EncodeSettingsValue;
using devicelink::ReadDeviceSettings;
using devicelink::StoredDevices;

namespace {

// Each raw text is what stands behind the '=' of a line. Unquoted text loses the blanks at its
// ends, quoted text keeps them and loses the quotes. The hex escape e9 stands for a character, not
// a byte, so it comes back as the two UTF-8 bytes c3 a9.
TEST(DeviceSettings, ValuesAreDecodedAsTheSettingsStoreWritesThem) {
    const struct {
        const char* raw;
        const char* value;
    } cases[] = {
        {"NovoX Simulator", "NovoX Simulator"},
        {"  UM-ONE MIDI 1  ", "UM-ONE MIDI 1"},
        {"\"Port, with comma\"", "Port, with comma"},
        {"\" padded \"", " padded "},
        {"back\\\\slash \\\"q\\\"", "back\\slash \"q\""},
        {"caf\\xe9", "caf\xc3\xa9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeSettingsValue(c.raw), c.value) << c.raw;
}

// Both keys also stand in other sections with the value "wrong", one before and one after, so
// reading past either end of the section fails. The section's own lines end in CR LF, and the
// carriage return must not stay on the names.
TEST(DeviceSettings, OnlyTheMidiDeviceSectionIsRead) {
    testsupport::TempDir dir;
    const std::string path = dir.File("novodesk.conf");
    std::ofstream(path) << "[General]\nMidiInDevice=wrong\n\n"
                           "[MidiDevice]\r\nMidiInDevice=NovoX Simulator\r\nMidiOutDevice=\"Out, 2\"\r\n"
                           "[Other]\nMidiOutDevice=wrong\n";
    StoredDevices d;
    ASSERT_TRUE(ReadDeviceSettings(path, d));
    EXPECT_EQ(d.inDevice, "NovoX Simulator");
    EXPECT_EQ(d.outDevice, "Out, 2");
}

// The fields start filled, so finding them empty shows that the failed read cleared them instead
// of leaving old names with the caller.
TEST(DeviceSettings, AMissingFileGivesNoDevices) {
    StoredDevices d{"x", "y"};
    EXPECT_FALSE(ReadDeviceSettings("/nonexistent/novodesk.conf", d));
    EXPECT_TRUE(d.inDevice.empty());
    EXPECT_TRUE(d.outDevice.empty());
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The control character and the F are separate literals because a hex escape takes every hex digit
// after it: joined, they would be the one character 0x1F. The encoded form has to keep the two
// apart as well.
TEST(DeviceSettings, AnyNameWrittenReadsBackUnchanged) {
    const char* names[] = {
        "UM-ONE",
        "Port, with comma",      // unquoted, a comma would make a list
        " padded ",              // blanks at the ends
        "semi;colon = and \\", // comment mark, '=', backslashes
        "say \"hi\"",
        "@Invalid()",            // the store's mark of a typed value
        "caf\xc3\xa9 \xe2\x99\xab",
        "tab\tnew\nline\x01" "F", // control characters, a hex digit after one
        "",
    };
    for (const char* name : names) EXPECT_EQ(DecodeSettingsValue(EncodeSettingsValue(name)), name) << name;
}

// Whole files are compared, so a moved key, a lost blank line or a second section would show.
// Replaced keys keep the order they stood in; added ones come input first, ahead of the blank line
// that ends the section.
TEST(DeviceSettings, WritingReplacesBothNamesAndKeepsEveryOtherLine) {
    testsupport::TempDir dir;
    const struct {
        const char* name;
        const char* before; // nullptr: no file yet
        const char* after;
    } cases[] = {
        {"no file yet: made, with its folder", nullptr, "[MidiDevice]\nMidiInDevice=\"A\"\nMidiOutDevice=\"B\"\n"},
        {"both keys replaced where they stand",
         "[General]\nx=1\n\n[MidiDevice]\nMidiOutDevice=old\nMidiInDevice=old\n\n[Window]\nw=2\n",
         "[General]\nx=1\n\n[MidiDevice]\nMidiOutDevice=\"B\"\nMidiInDevice=\"A\"\n\n[Window]\nw=2\n"},
        {"a missing key added at the end of the section",
         "[MidiDevice]\nMidiInDevice=old\n\n[Window]\nw=2\n",
         "[MidiDevice]\nMidiInDevice=\"A\"\nMidiOutDevice=\"B\"\n\n[Window]\nw=2\n"},
        {"no section: added after the others", "[Window]\nMidiInDevice=other\n",
         "[Window]\nMidiInDevice=other\n\n[MidiDevice]\nMidiInDevice=\"A\"\nMidiOutDevice=\"B\"\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own folder, cfg0, cfg1 and so on. Where there is no text to start
        // from, neither folder level is made here and the writer has to create both.
        const std::string path = dir.File("cfg" + std::to_string(n++) + "/app/novodesk.conf");
        if (c.before) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream(path) << c.before;
        }
        std::string error;
        ASSERT_TRUE(devicelink::WriteDeviceSettings(path, {"A", "B"}, &error)) << c.name << ": " << error;
        EXPECT_EQ(ReadText(path), c.after) << c.name;
        StoredDevices d;
        ASSERT_TRUE(ReadDeviceSettings(path, d));
        EXPECT_EQ(d.inDevice, "A") << c.name;
        EXPECT_EQ(d.outDevice, "B") << c.name;
    }
}

// One path runs through a regular file as if it were a folder, the other names a folder. Both fail
// for every user, even one whom file permissions do not stop.
TEST(DeviceSettings, ASettingsFileThatCannotBeWrittenIsReportedWithItsPath) {
    testsupport::TempDir dir;
    std::ofstream(dir.File("plain")) << "x";
    std::filesystem::create_directories(dir.File("folder.conf"));
    for (const std::string& path : {dir.File("plain/novodesk.conf"), dir.File("folder.conf")}) {
        std::string error;
        EXPECT_FALSE(devicelink::WriteDeviceSettings(path, {"A", "B"}, &error)) << path;
        EXPECT_NE(error.find(dir.path().string()), std::string::npos) << error;
    }
    // What stood in the way must still be there: a failed write may not replace it.
    EXPECT_EQ(ReadText(dir.File("plain")), "x");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.conf")));
}

// A set XDG_CONFIG_HOME wins; without it the path is built from HOME with .config added.
TEST(DeviceSettings, TheFileIsTheGuisSettingsFileUnderTheConfigFolder) {
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(devicelink::DeviceSettingsPath(), "/cfg/Local AppWizard-Generated Applications/novodesk.conf");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(devicelink::DeviceSettingsPath(), "/home/u/.config/Local AppWizard-Generated Applications/novodesk.conf");
}

} // namespace
