/*
 * Takes the application object through start-up and exit with the fixture's fake services, clock
 * and message recorder in place of real ones. A test stores device names and fills the fake device
 * lists, then InitInstance resolves the names into the session reached through theApp.
 * ExitInstance writes the session's names back to the settings file, which is how one run hands
 * its choice to the next. Without that call, the file keeps what it held before.
 */
#include "app_fixture.h"

#include "app/splash_dlg.h"
#include "devicelink/device_settings.h"

#include <QApplication>
#include <QWidget>
#include <filesystem>

using app::CNovoLApp;
using app::theApp;

namespace {

// Qt's list of top-level widgets includes hidden ones, so a widget's presence in it does not yet
// mean that a window is on the screen.
bool AnyVisibleWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) return true;
    return false;
}

} // namespace

using StartUp = AppFixture;

TEST_F(StartUp, WithoutThePortLibraryEndsWithNoWindowNoMessageAndKeepsTheStoredDevices) {
    StoreDevices("UM-ONE", "UM-ONE");
    // A load result of 0 makes the port library count as absent, which has to stop InitInstance
    // before any window is made.
    services.loadResult = 0;
    CNovoLApp application(&services);
    // Program time, read from the fixture's clock. If it is unchanged after InitInstance, the
    // start ended without the one-second wait of a normal start.
    const uint64_t before = clock.NowMs();

    EXPECT_FALSE(application.InitInstance());
    EXPECT_FALSE(AnyVisibleWindow());
    EXPECT_EQ(application.MainFrame(), nullptr);
    EXPECT_EQ(app::splash, nullptr);
    EXPECT_EQ(clock.NowMs(), before) << "no splash hold";
    EXPECT_TRUE(messages.recorder.calls.empty());

    // The exit steps run even though the start failed. They must not write the session's names
    // here, since that could replace the stored pair.
    application.ExitInstance(1);
    EXPECT_EQ(StoredNames(), std::make_pair(std::string("UM-ONE"), std::string("UM-ONE")));
    EXPECT_EQ(services.calls, std::vector<std::string>{"load"}) << "nothing to leave or unbind";
}

TEST_F(StartUp, HoldsTheSplashForOneSecondOfProgramTimeThenShowsOnlyTheMainWindow) {
    CNovoLApp application(&services);
    const uint64_t before = clock.NowMs();
    ASSERT_TRUE(application.InitInstance());

    // A lower bound only: start-up may use more program time than the 1000 ms of the splash.
    EXPECT_GE(clock.NowMs(), before + 1000);
    EXPECT_EQ(app::splash, nullptr);
    ASSERT_NE(application.MainFrame(), nullptr);
    EXPECT_TRUE(application.MainFrame()->isVisible());
    EXPECT_TRUE(application.framePlaced);
    // Looks at every top-level widget, so a splash or other window left open fails the test and is
    // named by its class.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            EXPECT_EQ(w, application.MainFrame()) << w->metaObject()->className();
        }
    }
    application.ExitInstance();
}

TEST_F(StartUp, WithNothingStoredBothDevicesAreUnsetAndNothingIsSaid) {
    // Ports are listed, but their presence alone selects none: with no stored name and no answer
    // from a search, the name stays empty and the number is -1.
    services.inputs = {"UM-ONE", "NovoX Simulator"};
    services.outputs = {"UM-ONE", "NovoX Simulator"};
    CNovoLApp application(&services);
    ASSERT_TRUE(application.InitInstance());
    EXPECT_EQ(theApp->Session().inDeviceName, "");
    EXPECT_EQ(theApp->Session().outDeviceName, "");
    EXPECT_EQ(theApp->Session().inDeviceNumber, -1);
    EXPECT_EQ(theApp->Session().outDeviceNumber, -1);
    EXPECT_TRUE(messages.recorder.calls.empty());
    application.ExitInstance();
}

TEST_F(StartUp, ResolvesTheStoredNamesToTheLowestDeviceWithExactlyThatName) {
    // Device 0 of each list cannot be read and is skipped.
    services.inputs = {"NovoX Simulator", "USB MIDI", "NovoX Simulator", "NovoX Simulator"};
    services.outputs = {"USB MIDI", "USB MIDI", "USB MIDI", "NovoX Simulator"};
    services.unreadable = {0};
    StoreDevices("NovoX Simulator", "USB MIDI");
    CNovoLApp application(&services);
    ASSERT_TRUE(application.InitInstance());
    EXPECT_EQ(theApp->Session().inDeviceName, "NovoX Simulator");
    EXPECT_EQ(theApp->Session().inDeviceNumber, 2);
    EXPECT_EQ(theApp->Session().outDeviceName, "USB MIDI");
    EXPECT_EQ(theApp->Session().outDeviceNumber, 1);
    application.ExitInstance();
}

TEST_F(StartUp, SettingsWrittenAtExitAreReadAtTheNextStart) {
    services.inputs = {"A", "B"};
    services.outputs = {"C", "D"};
    StoreDevices("A", "C");
    {
        // The inner block destroys the first application before the second is built, so the file
        // is all that links the two runs.
        CNovoLApp first(&services);
        ASSERT_TRUE(first.InitInstance());
        EXPECT_EQ(theApp->Session().inDeviceNumber, 0);
        EXPECT_TRUE(theApp->Session().makeSafetyCopies) << "on when nothing is stored";
        // What Device Setup does with OK: the new choice, in memory only.
        theApp->Session().makeSafetyCopies = false;
        theApp->Session().inDeviceName = "B";
        theApp->Session().inDeviceNumber = 1;
        theApp->Session().outDeviceName = "D";
        theApp->Session().outDeviceNumber = 1;
        // Changing the session does not touch the file: it holds the old pair until ExitInstance.
        EXPECT_EQ(StoredNames(), std::make_pair(std::string("A"), std::string("C")));
        first.ExitInstance();
    }
    EXPECT_EQ(StoredNames(), std::make_pair(std::string("B"), std::string("D")));

    CNovoLApp second(&services);
    ASSERT_TRUE(second.InitInstance());
    // The number is worked out anew from the stored name: B is at index 1 of the inputs and D at
    // index 1 of the outputs.
    EXPECT_EQ(theApp->Session().inDeviceName, "B");
    EXPECT_EQ(theApp->Session().inDeviceNumber, 1);
    EXPECT_EQ(theApp->Session().outDeviceName, "D");
    EXPECT_EQ(theApp->Session().outDeviceNumber, 1);
    EXPECT_FALSE(theApp->Session().makeSafetyCopies);
    second.ExitInstance();
}

TEST_F(StartUp, AnAbnormalEndKeepsTheOldSettings) {
    services.inputs = {"A", "B"};
    services.outputs = {"C", "D"};
    StoreDevices("A", "C");
    {
        // Leaving the block runs the destructor but not ExitInstance, so this also shows that
        // destruction alone saves nothing.
        CNovoLApp crashed(&services);
        ASSERT_TRUE(crashed.InitInstance());
        theApp->Session().inDeviceName = "B";
        theApp->Session().outDeviceName = "D";
        // Ends without its exit steps.
    }
    EXPECT_EQ(StoredNames(), std::make_pair(std::string("A"), std::string("C")));
    CNovoLApp next(&services);
    ASSERT_TRUE(next.InitInstance());
    EXPECT_EQ(theApp->Session().inDeviceName, "A");
    EXPECT_EQ(theApp->Session().outDeviceName, "C");
    next.ExitInstance();
}

TEST_F(StartUp, ExitLeavesBulkModeWritesEvenEmptyNamesAndThenReleasesTheLibrary) {
    // The stored device is in neither list. Its name still stays in the session, which is why the
    // output side is written back as "Gone" at exit.
    StoreDevices("Gone", "Gone");
    services.inputs = {"Other"};
    CNovoLApp application(&services);
    ASSERT_TRUE(application.InitInstance());
    theApp->Session().inDeviceName.clear(); // a choice of "no device" is stored as such
    application.ExitInstance();
    // The order counts as well as the calls: bulk mode has to be left before the library is
    // unloaded.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"load", "leave-bulk-mode", "unload"}));
    EXPECT_EQ(StoredNames(), std::make_pair(std::string(""), std::string("Gone")));
    EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
}

TEST_F(StartUp, NovoxReadsTheNamesWrittenAtExitFromTheSameFile) {
    const std::pair<std::string, std::string> cases[] = {
        {"UM-ONE", "NovoX Simulator"},
        {"UM-ONE ", " leading"},                  // blanks at either end survive
        {"Port \"A\", 2; x=y", "back\\slash #1"}, // quotes, separators, comments
        {"Füße MIDI", ""},
    };
    // The rounds share one settings file, so each start reads the names of the round before and
    // each exit has to replace both of them, also with an empty one.
    for (const auto& [in, out] : cases) {
        CNovoLApp application(&services);
        ASSERT_TRUE(application.InitInstance());
        theApp->Session().inDeviceName = in;
        theApp->Session().outDeviceName = out;
        application.ExitInstance();

        // Both sides must arrive at the same path on their own; otherwise the read below would
        // look at a different file from the one just written.
        ASSERT_EQ(devicelink::DeviceSettingsPath(), SettingsFile());
        devicelink::StoredDevices read;
        ASSERT_TRUE(devicelink::ReadDeviceSettings(devicelink::DeviceSettingsPath(), read));
        EXPECT_EQ(read.inDevice, in);
        EXPECT_EQ(read.outDevice, out);
    }
}

TEST_F(StartUp, WithNothingStoredOrTheStoredDeviceGoneItSearchesOnceAndTakesThePairThatAnswered) {
    struct Case {
        const char* name;
        std::string stored;     // both directions; "" for nothing stored
        std::string answered;   // the pair the search found; "" for none
        int searches;
        std::string chosen;     // both names after start-up
        int number;             // both device numbers
    } cases[] = {
        {"nothing stored, the NovoX answers", "", "UM-ONE", 1, "UM-ONE", 1},
        {"the stored device gone, the NovoX answers on another", "Old", "UM-ONE", 1, "UM-ONE", 1},
        {"the stored device there: no search", "Synth", "UM-ONE", 0, "Synth", 0},
        {"nothing stored, nothing answers", "", "", 1, "", -1},
        {"the stored device gone, nothing answers: its names stay for it to come back", "Old", "", 1, "Old", -1},
        {"an answer on a port the device lists do not show is not taken", "", "Ghost", 1, "", -1},
    };
    for (const Case& c : cases) {
        // New for each case, so the search count starts from zero. It is declared before the
        // application, which uses it through a pointer and is destroyed first.
        FakeServices fake;
        // Both directions get the same list, so one expected number serves for input and output:
        // Synth is 0 and UM-ONE is 1.
        fake.inputs = fake.outputs = {"Synth", "UM-ONE", "NovoX Simulator"};
        if (!c.answered.empty()) {
            fake.searchResult.outcome = devicelink::DetectResult::Outcome::Found;
            fake.searchResult.pairs.push_back({c.answered, c.answered});
        }
        // Overwrites what the previous case saved at its exit; without this, a case meant to start
        // with nothing stored would find that case's device.
        StoreDevices(c.stored, c.stored);
        CNovoLApp application(&fake);
        ASSERT_TRUE(application.InitInstance()) << c.name;
        EXPECT_EQ(fake.searches, c.searches) << c.name;
        EXPECT_EQ(theApp->Session().inDeviceName, c.chosen) << c.name;
        EXPECT_EQ(theApp->Session().outDeviceName, c.chosen) << c.name;
        // Name and number can differ in what they say: for the missing "Old" the name is kept
        // while the number is -1.
        EXPECT_EQ(theApp->Session().inDeviceNumber, c.number) << c.name;
        EXPECT_EQ(theApp->Session().outDeviceNumber, c.number) << c.name;
        EXPECT_TRUE(messages.recorder.calls.empty()) << c.name;
        application.ExitInstance();
        EXPECT_EQ(StoredNames(), std::make_pair(c.chosen, c.chosen)) << c.name << ": kept at exit";
    }
}
