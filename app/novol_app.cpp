#include "app/novol_app.h"

#include "app/main_frame.h"
#include "app/novol_view.h"
#include "app/placement.h"
#include "app/settings.h"
#include "app/splash_dlg.h"
#include "devicelink/command_lock.h"
#include "devicelink/port_binding.h"
#include "devicelink/protocol.h"
#include "platform/clock.h"
#include "ui/gui_link_ui.h"
#include "ui/resources.h"
#include "ui/skin.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLayout>
#include <QPalette>
#include <QTimer>
#include <chrono>
#include <cstdio>

using ui::CreateListFont;
using ui::GuiLinkUi;
using ui::LoadBitmapResource;
using ui::LoadCursors;
using ui::LoadIconSet;
using ui::ReleaseListFont;
namespace resid = ui::resid;
namespace skin = ui::skin;

namespace app {

QSize frameSize{CMainFrame::kCreateWidth, CMainFrame::kCreateHeight};
CNovoLApp* theApp = nullptr;

int AppServices::LoadPortLibrary(devicelink::DeviceSession& session) { return session.LoadPortLibrary(); }
void AppServices::UnloadPortLibrary(devicelink::DeviceSession& session) { session.UnloadPortLibrary(); }
// Another program's command on the devices must not be cut short by this
// program's exit: bulk mode is left only while nobody else holds them.
void AppServices::LeaveBulkModeAtExit(devicelink::DeviceSession& session) {
    devicelink::CommandLock lock(session);
    if (lock.TakeQuietly()) session.LeaveBulkModeAtExit();
}
int AppServices::InputDeviceCount() { return devicelink::GetInputDeviceCount(); }
int AppServices::OutputDeviceCount() { return devicelink::GetOutputDeviceCount(); }

int AppServices::InputProductName(int device, std::string& name) {
    devicelink::MidiDeviceCaps caps;
    const int r = devicelink::GetInputDeviceCaps(caps, device);
    if (r == 0) name = caps.productName;
    return r;
}

int AppServices::OutputProductName(int device, std::string& name) {
    devicelink::MidiDeviceCaps caps;
    const int r = devicelink::GetOutputDeviceCaps(caps, device);
    if (r == 0) name = caps.productName;
    return r;
}

devicelink::DetectResult AppServices::FindSequencer() { return devicelink::FindSequencer(); }

namespace {

constexpr uint64_t kSplashHoldMs = 1000;

// Holds the start-up for `ms` of program time. The splash stays painted
// meanwhile, but no user input is taken: clicks and keys wait until the
// main window is there.
void HoldSplash(uint64_t ms) {
    platform::Clock& clock = platform::GetClock();
    const uint64_t deadline = clock.NowMs() + ms;
    if (auto* scaled = dynamic_cast<platform::ScaledClock*>(&clock)) {
        const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(scaled->ToReal(ms));
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(real.count()), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The timer may fire a little early in program time; a test clock only
    // moves here.
    clock.SleepUntilMs(deadline);
}

void DestroySplash() {
    delete splash;
    splash = nullptr;
}

} // namespace

CNovoLApp::CNovoLApp(AppServices* services) : services_(services) {
    if (!services_) {
        ownServices_ = std::make_unique<AppServices>();
        services_ = ownServices_.get();
    }
    theApp = this;
}

CNovoLApp::~CNovoLApp() {
    if (linkUi_) session_.SetLinkUi(nullptr);
    frame_.reset();
    DestroySplash();
    ReleaseListFont();
    if (theApp == this) theApp = nullptr;
}

CNovoLView* CNovoLApp::View() const { return frame_ ? frame_->View() : nullptr; }

bool CNovoLApp::InitInstance(const std::string& documentPath) {
    // Without the port library nothing can work: end at once, silently.
    if (services_->LoadPortLibrary(session_) != 1) return false;
    libraryBound_ = true;
    linkUi_ = std::make_unique<GuiLinkUi>();
    session_.SetLinkUi(linkUi_.get());
    framePlaced = false;
    QApplication::setWindowIcon(LoadIconSet(resid::MainIcon));

    splash = new CSplashDlg(CSplashDlg::Use::Splash);
    splash->show();
    HoldSplash(kSplashHoldMs);

    // Plain dialogs (and message boxes) are light grey with black text.
    QPalette dialogPalette = QApplication::palette();
    dialogPalette.setColor(QPalette::Window, skin::DialogBackground);
    dialogPalette.setColor(QPalette::WindowText, skin::DialogText);
    QApplication::setPalette(dialogPalette, "QDialog");

    splash->hide();

    backgroundBitmap = std::make_unique<QPixmap>(LoadBitmapResource(resid::MainBack));
    backgroundWidth = backgroundBitmap->isNull() ? CMainFrame::kCreateWidth : backgroundBitmap->width();
    backgroundHeight = backgroundBitmap->isNull() ? CMainFrame::kCreateHeight : backgroundBitmap->height();

    // The document, and the frame with its view, hidden until placed.
    document_ = std::make_unique<CNovoLDoc>();
    const bool documentOk =
        documentPath.empty() ? document_->OnNewDocument() : document_->OnOpenDocument(documentPath);
    if (!documentOk) {
        DestroySplash();
        return false;
    }
    frame_ = std::make_unique<CMainFrame>(new CNovoLView(session_, backgroundBitmap.get()));
    frame_->SetAboutHandler([this] { OnAppAbout(); });
    frame_->SetNewHandler([this] { OnFileNew(); });

    session_.inDeviceNumber = -1;
    session_.outDeviceNumber = -1;
    session_.inDeviceName.clear();
    session_.outDeviceName.clear();
    LoadCursors();

    const app::DeviceNames stored = app::ReadDeviceSettings();
    settingsRead_ = true;
    session_.inDeviceName = stored.in;
    session_.outDeviceName = stored.out;
    session_.makeSafetyCopies = app::ReadSafetyCopySetting();
    session_.inDeviceNumber = app::ResolveDeviceNumber(session_.inDeviceName, services_->InputDeviceCount(),
                                              [this](int i, std::string& n) { return services_->InputProductName(i, n) == 0; });
    session_.outDeviceNumber = app::ResolveDeviceNumber(session_.outDeviceName, services_->OutputDeviceCount(),
                                               [this](int i, std::string& n) { return services_->OutputProductName(i, n) == 0; });
    if (session_.inDeviceNumber < 0 || session_.outDeviceNumber < 0) FindDevicesAtStart();

    CreateListFont();

    PlaceMainWindow();
    frame_->repaint();

    DestroySplash();
    return true;
}

void CNovoLApp::FindDevicesAtStart() {
    // Nothing chosen yet, or the chosen device is not there: every command
    // would fail its handshake. One search on every port; when the NovoX
    // answers, its pair is the choice (written at exit like any other).
    // Otherwise the stored names stay, for the device to come back.
    const devicelink::DetectResult found = services_->FindSequencer();
    if (found.outcome != devicelink::DetectResult::Outcome::Found) return;
    const devicelink::DetectedPair& pair = found.pairs.front();
    const int in = app::ResolveDeviceNumber(pair.in, services_->InputDeviceCount(), [this](int i, std::string& n) {
        return services_->InputProductName(i, n) == 0;
    });
    const int out = app::ResolveDeviceNumber(pair.out, services_->OutputDeviceCount(), [this](int i, std::string& n) {
        return services_->OutputProductName(i, n) == 0;
    });
    if (in < 0 || out < 0) return; // gone again since it answered
    session_.inDeviceName = pair.in;
    session_.outDeviceName = pair.out;
    session_.inDeviceNumber = in;
    session_.outDeviceNumber = out;
}

void CNovoLApp::PlaceMainWindow() {
    CMainFrame* frame = frame_.get();
    // Lay out the hidden frame so that the view has its size inside it.
    frame->ensurePolished();
    if (QLayout* layout = frame->layout()) layout->activate();
    viewClientSize = frame->View()->size();

    const QSize picture(backgroundWidth, backgroundHeight);
    const QSize decorations = frame->frameGeometry().size() - frame->size();
    const QSize outer = app::OuterSizeForView(picture, frame->frameGeometry().size(), viewClientSize);
    frame->setFixedSize(outer - decorations);
    frame->CentreOn(app::ScreenRect(), outer);
    frameSize = outer;

    framePlaced = true;
    frame->SetPlaced(true);
    frame->showNormal();
    // Some platforms know the frame at once, others only when the window
    // manager moves the window into it (CMainFrame's move handler).
    frame->RecentreIfFramed();
}

int CNovoLApp::ExitInstance(int code) {
    if (libraryBound_) services_->LeaveBulkModeAtExit(session_);
    // Only what start-up read may be written back: a start-up that ended
    // early must not replace the stored choice with empty names.
    if (settingsRead_ && !(app::WriteDeviceSettings({session_.inDeviceName, session_.outDeviceName}) &&
                           app::WriteSafetyCopySetting(session_.makeSafetyCopies)))
        std::fprintf(stderr, "novodesk: could not write the settings to %s\n", app::SettingsFilePath().c_str());
    if (libraryBound_) services_->UnloadPortLibrary(session_);
    libraryBound_ = false;
    settingsRead_ = false;
    frame_.reset(); // the view draws the background picture
    backgroundBitmap.reset();
    if (linkUi_) session_.SetLinkUi(nullptr);
    linkUi_.reset();
    return code;
}

void CNovoLApp::EndOnSignal(int code) {
    if (linkUi_) linkUi_->EndEveryExchange();
    // Not quit(): that asks the windows to close, and the main window
    // refuses while a command runs.
    QCoreApplication::exit(code);
}

void CNovoLApp::OnAppAbout() {
    if (!splash) splash = new CSplashDlg(CSplashDlg::Use::About, frame_.get());
    splash->exec();
    DestroySplash();
}

void CNovoLApp::OnFileNew() {
    auto fresh = std::make_unique<CNovoLDoc>();
    if (fresh->OnNewDocument()) document_ = std::move(fresh);
}

} // namespace app
