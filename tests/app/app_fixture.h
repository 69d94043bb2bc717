#pragma once
// A start-up without devices or a real screen: the port library, the device
// lists and the exit message come from FakeServices; the settings live in a
// temporary folder; the program clock is a ManualClock (the splash hold
// passes at once); the screen is whatever the test sets.

#include "app/main_frame.h"
#include "app/novol_app.h"
#include "app/novol_view.h"
#include "app/placement.h"
#include "devicelink/port_binding.h"
#include "platform/clock.h"
#include "platform/messagebox.h"
#include "support/temp_dir.h"
#include "ui/prompt_dlg.h"

#include <QSettings>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

struct FakeServices : app::AppServices {
    int loadResult = 1;
    std::vector<std::string> inputs, outputs;
    std::set<int> unreadable; // devices whose capabilities cannot be read
    std::vector<std::string> calls;

    int LoadPortLibrary(devicelink::DeviceSession&) override {
        calls.push_back("load");
        return loadResult;
    }
    void UnloadPortLibrary(devicelink::DeviceSession&) override { calls.push_back("unload"); }
    void LeaveBulkModeAtExit(devicelink::DeviceSession&) override { calls.push_back("leave-bulk-mode"); }
    int InputDeviceCount() override { return static_cast<int>(inputs.size()); }
    int OutputDeviceCount() override { return static_cast<int>(outputs.size()); }
    int InputProductName(int device, std::string& name) override { return Name(inputs, device, name); }
    int OutputProductName(int device, std::string& name) override { return Name(outputs, device, name); }
    // The search for the NovoX: what it finds (nothing by default).
    devicelink::DetectResult searchResult;
    int searches = 0;
    devicelink::DetectResult FindSequencer() override {
        ++searches;
        return searchResult;
    }

private:
    int Name(const std::vector<std::string>& list, int device, std::string& name) {
        if (unreadable.count(device) || device < 0 || device >= static_cast<int>(list.size())) return 5;
        name = list[static_cast<size_t>(device)];
        return 0;
    }
};

// Cancels every dialog and file dialog the commands open, counting them;
// `duringModal` runs while a dialog is "open".
struct CancellingPrompter : ui::DialogPrompter {
    int modalRuns = 0;
    int fileAsks = 0;
    std::function<void()> duringModal;
    int RunModal(QDialog&) override {
        ++modalRuns;
        if (duringModal) duringModal();
        return 2; // Cancel
    }
    bool GetFileName(const ui::FileDialogRequest&, QString&) override {
        ++fileAsks;
        return false;
    }
};

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Both the settings store and novox's reader of its file look here.
        oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(settingsDir.path().string()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settingsDir.path().string()));
        platform::SetClock(&clock);
        app::SetScreenRect(QRect(0, 0, 1024, 768));
        ui::SetDialogPrompter(&prompter);
    }
    void TearDown() override {
        ui::SetDialogPrompter(nullptr);
        app::SetScreenRect(std::nullopt);
        platform::SetClock(nullptr);
        qputenv("XDG_CONFIG_HOME", oldConfigHome);
    }

    std::string SettingsFile() const {
        return settingsDir.File("Local AppWizard-Generated Applications/novodesk.conf");
    }
    void StoreDevices(const std::string& in, const std::string& out) {
        QSettings s("Local AppWizard-Generated Applications", "novodesk");
        s.setValue("MidiDevice/MidiInDevice", QString::fromStdString(in));
        s.setValue("MidiDevice/MidiOutDevice", QString::fromStdString(out));
    }
    std::pair<std::string, std::string> StoredNames() {
        QSettings s("Local AppWizard-Generated Applications", "novodesk");
        return {s.value("MidiDevice/MidiInDevice").toString().toStdString(),
                s.value("MidiDevice/MidiOutDevice").toString().toStdString()};
    }

    testsupport::TempDir settingsDir;
    QByteArray oldConfigHome;
    platform::ManualClock clock{5000};
    platform::ScopedMessageRecorder messages;
    FakeServices services;
    CancellingPrompter prompter;
};
