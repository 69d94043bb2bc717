/*
 * Covers three separate things: finding a device's number from its stored name, the arithmetic
 * that centres and sizes a window, and the settings file that Qt code and Qt-free code both use.
 * The lookup and window tests work on plain values and a callback, so they need no MIDI port or
 * screen. The file tests point XDG_CONFIG_HOME at a temporary folder, write through one side, read
 * through the other and put the variable back as their last step.
 */
#include "app/placement.h"
#include "app/settings.h"
#include "devicelink/device_settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NameCase {
    const char* what;
    std::string stored;
    std::vector<std::string> devices;
    // Index into `devices`, counted from 0, or -1 when no device matches.
    int expected;
};

} // namespace

TEST(DeviceNameMatching, OnlyTheWholeNameByteForByteMatchesAndTheLowerNumberWins) {
    const std::vector<std::string> devices{"Midi Through Port-0", "UM-ONE", "NovoX Simulator"};
    // An empty stored name means no choice, so it must not match even a device whose own name is
    // empty, as device 0 has in that row.
    const NameCase cases[] = {
        {"exact name", "UM-ONE", devices, 1},
        {"other letter case", "um-one", devices, -1},
        {"trailing space", "UM-ONE ", devices, -1},
        {"device name has a trailing space", "UM-ONE", {"UM-ONE ", "x"}, -1},
        {"prefix of a name", "UM", devices, -1},
        {"name plus more", "NovoX Simulator 2", devices, -1},
        {"two devices of that name", "USB MIDI", {"A", "USB MIDI", "USB MIDI"}, 1},
        {"nothing stored", "", {"", "UM-ONE"}, -1},
        {"no devices", "UM-ONE", {}, -1},
    };
    for (const NameCase& c : cases) {
        const int got = app::ResolveDeviceNumber(c.stored, static_cast<int>(c.devices.size()), [&](int i, std::string& n) {
            n = c.devices[static_cast<size_t>(i)];
            return true;
        });
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(DeviceNameMatching, ADeviceWhoseCapabilitiesCannotBeReadIsSkipped) {
    const std::vector<std::string> devices{"UM-ONE", "UM-ONE", "UM-ONE"};
    // Records which devices were queried. Number 0 fails, number 1 matches and number 2 must not
    // be reached, so the scan stops at its first match.
    std::vector<int> asked;
    const int got = app::ResolveDeviceNumber("UM-ONE", 3, [&](int i, std::string& n) {
        asked.push_back(i);
        if (i == 0) return false;
        n = devices[static_cast<size_t>(i)];
        return true;
    });
    EXPECT_EQ(got, 1);
    EXPECT_EQ(asked, (std::vector<int>{0, 1}));
}

TEST(WindowCentring, OddDifferencesAreRoundedTowardZero) {
    struct Case {
        QRect screen;
        QSize outer;
        QPoint expected;
    };
    // Half of the free space is added to the screen's origin: (1024 - 328) / 2 = 348 and (768 -
    // 308) / 2 = 230. A window larger than the screen gives a negative offset, (300 - 328) / 2 =
    // -14.
    const Case cases[] = {
        {{0, 0, 1024, 768}, {328, 308}, {348, 230}},
        {{0, 0, 1025, 769}, {328, 308}, {348, 230}}, // 697 / 2, 461 / 2
        {{0, 0, 1366, 768}, {331, 333}, {517, 217}},
        {{0, 0, 300, 200}, {328, 308}, {-14, -54}},
        {{0, 0, 201, 201}, {328, 308}, {-63, -53}}, // -127 / 2 and -107 / 2, not floor
        {{1920, 0, 1280, 1024}, {328, 308}, {1920 + 476, 358}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::CentredTopLeft(c.screen, c.outer), c.expected)
            << c.screen.width() << "x" << c.screen.height() << " at " << c.screen.x();
}

TEST(WindowSizing, TheFrameGrowsByExactlyWhatTheViewLacks) {
    // 328 x 308 outer with an 18-pixel caption, a 20-pixel menu and 1-pixel
    // borders: the view got 326 x 268.
    EXPECT_EQ(app::OuterSizeForView({328, 290}, {328, 308}, {326, 268}), QSize(330, 330));
    // The view already has the wanted size, so the outer size stays as it is. Above, 2 and 22
    // pixels were lacking: 328 + 2 and 308 + 22 give 330 x 330.
    EXPECT_EQ(app::OuterSizeForView({328, 290}, {328, 290}, {328, 290}), QSize(328, 290));
}

// novox writes the same settings file without Qt (novox detect --save) and
// reads what novodesk wrote: both sides agree on every name.
TEST(DeviceSettingsFile, NamesWrittenByEitherProgramReadBackUnchangedInTheOther) {
    testsupport::TempDir dir;
    const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path().string()));
    // The last literal but one is split before the F because a hex escape takes every hex digit
    // that follows: unsplit, it would be the single byte 1F.
    const std::string names[] = {
        "UM-ONE", "Port, with comma", " padded ", "semi;colon = and \\\\", "say \"hi\"",
        "@Invalid()", "caf\xc3\xa9 \xe2\x99\xab", "tab\tnew\nline\x01" "F", "",
    };
    for (const std::string& name : names) {
        std::string error;
        ASSERT_TRUE(devicelink::WriteDeviceSettings(app::SettingsFilePath(), {name, "out " + name}, &error)) << error;
        const app::DeviceNames read = app::ReadDeviceSettings();
        EXPECT_EQ(read.in, name) << "written without Qt";
        EXPECT_EQ(read.out, "out " + name);

        // The two names change places for the way back, so values left over from the first write
        // cannot pass for the ones written here.
        ASSERT_TRUE(app::WriteDeviceSettings({"out " + name, name}));
        devicelink::StoredDevices back;
        // The store's own file: Qt takes the configuration folder once a
        // process, so after an earlier case of this program it is not the
        // folder set above.
        ASSERT_TRUE(devicelink::ReadDeviceSettings(app::SettingsFilePath(), back));
        EXPECT_EQ(back.inDevice, "out " + name) << "written by the settings store";
        EXPECT_EQ(back.outDevice, name);
    }
    qputenv("XDG_CONFIG_HOME", oldConfigHome);
}

TEST(SafetyCopySetting, IsOnUntilTurnedOffAndSurvivesTheNovoxSaveOfTheDevices) {
    testsupport::TempDir dir;
    const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path().string()));
    EXPECT_TRUE(app::ReadSafetyCopySetting()) << "nothing stored: on";
    ASSERT_TRUE(app::WriteSafetyCopySetting(false));
    EXPECT_FALSE(app::ReadSafetyCopySetting());
    // novox detect --save rewrites the device names and keeps every other line.
    std::string error;
    // The setting is off at this point on purpose: on is also the default, so a line lost in this
    // write would go unnoticed if it were on.
    ASSERT_TRUE(devicelink::WriteDeviceSettings(app::SettingsFilePath(), {"UM-ONE", "UM-ONE"}, &error)) << error;
    EXPECT_FALSE(app::ReadSafetyCopySetting());
    ASSERT_TRUE(app::WriteSafetyCopySetting(true));
    EXPECT_TRUE(app::ReadSafetyCopySetting());
    qputenv("XDG_CONFIG_HOME", oldConfigHome);
}
