// Reading the MIDI devices that the GUI stored in its settings file.

#include "devicelink/device_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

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

TEST(DeviceSettings, AMissingFileGivesNoDevices) {
    StoredDevices d{"x", "y"};
    EXPECT_FALSE(ReadDeviceSettings("/nonexistent/novodesk.conf", d));
    EXPECT_TRUE(d.inDevice.empty());
    EXPECT_TRUE(d.outDevice.empty());
}

TEST(DeviceSettings, TheFileIsTheGuisSettingsFileUnderTheConfigFolder) {
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(DeviceSettingsPath(), "/cfg/Local AppWizard-Generated Applications/novodesk.conf");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(DeviceSettingsPath(), "/home/u/.config/Local AppWizard-Generated Applications/novodesk.conf");
}

} // namespace
