/*
 * Checks the MIDI port dialog both as a widget built on the ports of a fake system and through the
 * exports of libportlynx.so. The direct tests make a PortChoice from the ports, hand its input and
 * output parts to the dialog, and apply it only when RunModal returns true. Since RunModal holds
 * the test until a button is clicked, the clicks are queued with a timer beforehand.
 */
#include "platform/clock.h"
#include "platform/midi_fake_backend.h"
#include "portlib/port_choice.h"
#include "portlib/port_select_dlg.h"
#include "portlib/port_set.h"
#include "portlib/portlynx.h"
#include "support/run_process.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <dlfcn.h>

using portlib::CPortSelectDlg;
using portlib::PortChoice;
using portlib::PortSet;

namespace {

class PortSelectDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and the argv pointers for as long as it lives, so
        // these are static instead of locals that would dangle.
        static int argc = 1;
        static char name[] = "test_portlynx_dialog";
        static char* argv[] = {name, nullptr};
        // Headless, also when run by hand.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Qt allows one application object per process, and widgets need it first, so an existing
        // one is reused.
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    PortSelectDlgTest() { platform::SetClock(&fast); }
    ~PortSelectDlgTest() override {
        // The ports go while the fake system and the clock still exist; then the pointer to fast
        // is withdrawn before that member is destroyed.
        ports.reset();
        platform::SetClock(nullptr);
    }

    platform::ScaledClock fast{1000.0};
    // Outputs are numbered across both systems in this order: 0 UM-ONE, 1 Synth, 2
    // system:midi_playback_1.
    fakemidi::FakeSystem fake{{"UM-ONE", "Synth"}, {"system:midi_playback_1"}};
    std::unique_ptr<PortSet> ports = std::make_unique<PortSet>(std::nullopt);
};

} // namespace

TEST_F(PortSelectDlgTest, TheCancelButtonIsJapaneseOnlyOnAJapaneseSystem) {
    struct Case {
        // Flag 1 gives the English button, 0 the Japanese one.
        int languageFlag;
        const char* cancel;
    } cases[] = {{1, "Cancel"}, {0, "ｷｬﾝｾﾙ"}};
    for (const auto& c : cases) {
        PortChoice choice(ports->in, ports->out);
        CPortSelectDlg dialog("", "", "", choice.input, choice.output, c.languageFlag);
        EXPECT_EQ(dialog.cancelButton()->text().toStdString(), c.cancel);
        EXPECT_EQ(dialog.okButton()->text().toStdString(), "OK");
    }
}

// Each text falls back by itself: the second row gives a caption and an output label, yet its
// empty input text still shows "MIDI IN Port".
TEST_F(PortSelectDlgTest, EmptyTextsKeepTheDialogsOwnCaptionAndLabels) {
    struct Case {
        const char* caption;
        const char* in;
        const char* out;
        const char* shownCaption;
        const char* shownIn;
        const char* shownOut;
    } cases[] = {
        {"", "", "", "MIDIポート設定", "MIDI IN Port", "MIDI OUT Port"},
        {"Ports", "", "To the sequencer", "Ports", "MIDI IN Port", "To the sequencer"},
    };
    for (const auto& c : cases) {
        PortChoice choice(ports->in, ports->out);
        CPortSelectDlg dialog(QString::fromUtf8(c.caption), QString::fromUtf8(c.in), QString::fromUtf8(c.out),
                              choice.input, choice.output, 1);
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.shownCaption);
        EXPECT_EQ(dialog.inputLabel()->text().toStdString(), c.shownIn);
        EXPECT_EQ(dialog.outputLabel()->text().toStdString(), c.shownOut);
    }
}

TEST_F(PortSelectDlgTest, ListsTheDevicesByNameWithEachPortsDeviceSelected) {
    // Set before the choice and the dialog are built, so the output list must open on entry 2
    // while the input list stays on 0.
    ports->out.SetDeviceNumber(2);
    PortChoice choice(ports->in, ports->out);
    CPortSelectDlg dialog("", "", "", choice.input, choice.output, 1);
    ASSERT_EQ(dialog.outputList()->count(), 3);
    EXPECT_EQ(dialog.outputList()->itemText(0).toStdString(), "UM-ONE");
    EXPECT_EQ(dialog.outputList()->itemText(2).toStdString(), "system:midi_playback_1");
    EXPECT_EQ(dialog.outputList()->currentIndex(), 2);
    EXPECT_EQ(dialog.inputList()->currentIndex(), 0);
}

TEST_F(PortSelectDlgTest, OkSetsTheChosenDevicesWhileAnOpenPortKeepsItsDeviceUntilReopened) {
    ASSERT_EQ(ports->out.Open(0), 1);
    PortChoice choice(ports->in, ports->out);
    CPortSelectDlg dialog("", "", "", choice.input, choice.output, 1);
    // Runs once RunModal processes events. With the dialog as context, the call is dropped if the
    // dialog is gone by then.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.inputList()->setCurrentIndex(1);
        dialog.outputList()->setCurrentIndex(2);
        dialog.okButton()->click();
    });
    // What the port library does with the dialog's answer.
    if (dialog.RunModal()) choice.Apply();
    EXPECT_EQ(ports->in.GetDeviceNumber(), 1);
    EXPECT_EQ(ports->out.GetDeviceNumber(), 2);
    const uint8_t message[] = {0xF0, 0xF7};
    ASSERT_EQ(ports->out.Dump(message, 2), 1);
    ASSERT_EQ(ports->out.Close(), 1);
    EXPECT_EQ(fake.alsa->Sent().size(), 1u); // still device 0, of the first system
    EXPECT_TRUE(fake.jack->Sent().empty());
}

TEST_F(PortSelectDlgTest, CancelChangesNothing) {
    PortChoice choice(ports->in, ports->out);
    CPortSelectDlg dialog("", "", "", choice.input, choice.output, 1);
    QTimer::singleShot(0, &dialog, [&] {
        // Moves the selection away from device 0 first, so that Cancel has a change to discard.
        dialog.outputList()->setCurrentIndex(2);
        dialog.cancelButton()->click();
    });
    if (dialog.RunModal()) choice.Apply();
    EXPECT_EQ(ports->out.GetDeviceNumber(), 0);
}

TEST_F(PortSelectDlgTest, ThePortLibraryShowsTheDialogFromItsModuleAndOkSetsItsPorts) {
    void* handle = ::dlopen((testsupport::BuildDir() + "/libportlynx.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto select = reinterpret_cast<PFN_ENTRYctrlSelectDevice>(::dlsym(handle, "_ENTRYctrlSelectDevice"));
    auto setDeviceId = reinterpret_cast<PFN_ENTRYcomSetDeviceID>(::dlsym(handle, "_ENTRYcomSetDeviceID"));
    auto deviceId = reinterpret_cast<PFN_ENTRYcomGetDeviceID>(::dlsym(handle, "_ENTRYcomGetDeviceID"));
    ASSERT_TRUE(select && setDeviceId && deviceId);
    // The first argument picks the port, 1 for input and 0 for output. Both start on device 0, so
    // that choosing another device shows.
    setDeviceId(1, 0);
    setDeviceId(0, 0);
    // The library's own devices (its simulator at least): the last of each
    // list is chosen.
    std::string caption;
    int chosenIn = -1, chosenOut = -1;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        // Without a dialog the caption stays empty and both numbers stay -1, which the checks
        // below report.
        if (!dialog) return;
        caption = dialog->windowTitle().toStdString();
        // The dialog is made inside the library, so its widgets are found by object name: 1002 and
        // 1003 are the lists, 1 is the OK button.
        auto* in = dialog->findChild<QComboBox*>(QStringLiteral("1002"));
        auto* out = dialog->findChild<QComboBox*>(QStringLiteral("1003"));
        in->setCurrentIndex(in->count() - 1);
        out->setCurrentIndex(out->count() - 1);
        // The item data holds the device number, which is what the library's getter is compared
        // with.
        chosenIn = in->currentData().toInt();
        chosenOut = out->currentData().toInt();
        dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    // Blocks until the queued click. A result of 1 does not prove that a dialog appeared, hence
    // the caption check.
    EXPECT_EQ(select("Ports", "", ""), 1);
    EXPECT_EQ(caption, "Ports") << "no dialog was shown";
    EXPECT_GE(chosenIn, 0);
    EXPECT_GE(chosenOut, 0);
    EXPECT_EQ(deviceId(1), chosenIn);
    EXPECT_EQ(deviceId(0), chosenOut);
    ::dlclose(handle);
}
