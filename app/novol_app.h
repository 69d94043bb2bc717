#pragma once
// CNovoLApp: the program's start-up and exit, and CNovoLDoc, its empty
// document.
//
// Start-up, in this order (each step relies on the ones before it):
//   bind the port library - when that fails: no window, no message, failure
//   -> splash, held for 1000 ms of program time -> the settings store -> the
//   dialogs' grey -> the background picture -> the document and the hidden
//   main window with its view -> the device state reset, the cursors -> the
//   stored device names, resolved to device numbers by exact product name
//   -> when nothing is stored or a stored device is gone (the handshake
//   would fail): one search for the NovoX on every port, whose pair, when
//   one answers, becomes the choice -> the list font -> the main window sized so that the view's client area
//   is exactly the background picture, centred and shown -> splash gone.
// Exit: the sequencer out of bulk mode -> the device names written to the
// settings (only when start-up got as far as reading them) -> the port
// library released -> the background picture released.
// An abnormal end skips exit, so the stored choice stays as it was.

#include "devicelink/detect.h"
#include "devicelink/device_session.h"

#include <QPixmap>
#include <QSize>

#include <memory>
#include <string>

namespace ui {
class GuiLinkUi;
}

namespace app {

class CMainFrame;
class CNovoLView;

// Outer size of the main window (328 x 290 until start-up places it).
extern QSize frameSize;

// CNovoLDoc holds nothing; a new document always succeeds, and saving or
// loading reads and writes nothing. It exists because the program is a
// one-document program whose New command replaces it.
class CNovoLDoc {
public:
    virtual ~CNovoLDoc() = default;
    virtual bool OnNewDocument() { return true; }
    virtual bool OnOpenDocument(const std::string& /*path*/) { return true; }
};

// What start-up and exit call outside the window system: the port library,
// the device lists and the exit message to the sequencer. The default calls
// the device link; tests give their own.
class AppServices {
public:
    virtual ~AppServices() = default;
    virtual int LoadPortLibrary(devicelink::DeviceSession& session); // 1 bound, 0 not
    virtual void UnloadPortLibrary(devicelink::DeviceSession& session);
    virtual void LeaveBulkModeAtExit(devicelink::DeviceSession& session);
    virtual int InputDeviceCount();
    virtual int OutputDeviceCount();
    // 0 ok (name filled), anything else: the device is skipped.
    virtual int InputProductName(int device, std::string& name);
    virtual int OutputProductName(int device, std::string& name);
    // The search for the NovoX on every port (devicelink/detect.h).
    virtual devicelink::DetectResult FindSequencer();
};

class CNovoLApp {
public:
    // `services` null: the device link's. The caller keeps ownership.
    explicit CNovoLApp(AppServices* services = nullptr);
    virtual ~CNovoLApp();
    CNovoLApp(const CNovoLApp&) = delete;
    CNovoLApp& operator=(const CNovoLApp&) = delete;

    // Start-up; true: the event loop may run. `documentPath` is the file
    // named on the command line, if any (opening it reads nothing).
    virtual bool InitInstance(const std::string& documentPath = {});
    // Exit; returns the program's exit code (`code`, from the event loop).
    virtual int ExitInstance(int code = 0);

    // A signal ends the program (app/termination_watch.h): every exchange
    // from now on is cancelled at its first wait and the event loops end
    // with `code`, so ExitInstance runs as after a normal end.
    void EndOnSignal(int code);

    // The About box: the splash picture, modal, until a left click.
    void OnAppAbout();
    // New: replaces the empty document.
    void OnFileNew();

    // The program's one conversation with the sequencer, for its whole life.
    devicelink::DeviceSession& Session() { return session_; }

    CMainFrame* MainFrame() const { return frame_.get(); }
    CNovoLView* View() const;
    CNovoLDoc* Document() const { return document_.get(); }

    // Sizes the main window so that the view shows the background whole,
    // centres it on the screen (app::ScreenRect) and shows it.
    void PlaceMainWindow();

    std::unique_ptr<QPixmap> backgroundBitmap;
    int backgroundWidth = 0;
    int backgroundHeight = 0;
    bool framePlaced = false;

private:
    void FindDevicesAtStart();

    devicelink::DeviceSession session_;
    AppServices* services_;
    std::unique_ptr<AppServices> ownServices_;
    std::unique_ptr<CNovoLDoc> document_;
    std::unique_ptr<CMainFrame> frame_;
    // The status and progress windows of the device exchanges.
    std::unique_ptr<ui::GuiLinkUi> linkUi_;
    bool libraryBound_ = false;
    bool settingsRead_ = false;
};

// The one application object while it exists, else null.
extern CNovoLApp* theApp;

} // namespace app
