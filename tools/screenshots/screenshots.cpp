// novodesk-screenshots OUTDIR: renders the main window, the splash, the
// status and progress windows and the manual's window into PNG files in
// OUTDIR, without a display (the offscreen platform unless QT_QPA_PLATFORM
// says otherwise).
//
// The main window comes from the program's own start-up, with a port library
// that binds without devices and a private settings folder, so the picture
// is exactly what a user sees below the window manager's caption.

#include "app/main_frame.h"
#include "app/manual_window.h"
#include "app/novol_app.h"
#include "app/novol_view.h"
#include "app/placement.h"
#include "app/splash_dlg.h"
#include "devicelink/progress_pace.h"
#include "platform/clock.h"
#include "simulator/simulator.h"
#include "ui/library_window.h"
#include "ui/status_windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableView>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using bulkfile::BulkItem;
using ui::CConnectStatusDlg;
using ui::CConvertingDlg;
using ui::CReceiveProgressDlg;
using ui::CSafetyCopyProgressDlg;
using ui::CSendProgressDlg;
using ui::LibraryPrompts;
using ui::LibraryWindow;
using ui::MemoryLibraryStore;
using devicelink::ProgressPace;
using devicelink::TimeLeftMs;
using devicelink::TimeLeftText;

namespace {

// Start-up's outside world for a picture: a library that is there, no MIDI
// devices, nothing sent at exit.
class PictureServices final : public app::AppServices {
public:
    int LoadPortLibrary(devicelink::DeviceSession&) override { return 1; }
    void UnloadPortLibrary(devicelink::DeviceSession&) override {}
    void LeaveBulkModeAtExit(devicelink::DeviceSession&) override {}
    int InputDeviceCount() override { return 0; }
    int OutputDeviceCount() override { return 0; }
};

bool Save(QWidget* window, const QDir& out, const char* name) {
    QCoreApplication::processEvents();
    const QString path = out.filePath(QString::fromLatin1(name));
    if (!window->grab().save(path, "PNG")) {
        std::fprintf(stderr, "novodesk-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: novodesk-screenshots OUTDIR\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "novodesk-screenshots: cannot create %s\n", argv[1]);
        return 1;
    }

    // Never read or write the user's own settings.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    platform::ManualClock clock; // the splash hold passes at once
    platform::SetClock(&clock);
    app::SetScreenRect(QRect(0, 0, 1024, 768));

    bool ok = true;
    {
        PictureServices services;
        app::CNovoLApp application(&services);
        if (!application.InitInstance()) {
            std::fprintf(stderr, "novodesk-screenshots: the main window could not be made\n");
            return 1;
        }
        ok &= Save(application.MainFrame(), out, "main-window.png");

        app::CSplashDlg about(app::CSplashDlg::Use::About);
        about.show();
        ok &= Save(&about, out, "splash.png");
    }

    {
        CConnectStatusDlg connect;
        ok &= Save(&connect, out, "connect-status.png");
    }
    {
        CSendProgressDlg send(true);
        send.SetRange(0, 100);
        send.SetPos(62);
        // 38 song blocks still to go at 60 ms each, as a transfer shows it.
        send.SetTimeLeft(QString::fromStdString(TimeLeftText(TimeLeftMs(ProgressPace{60'000}, 62, 100))));
        ok &= Save(&send, out, "send-progress.png");
    }
    {
        CReceiveProgressDlg receive(true);
        receive.SetRange(0, 100);
        receive.SetPos(35);
        receive.SetTimeLeft(QString::fromStdString(TimeLeftText(TimeLeftMs(ProgressPace{51'000}, 35, 100))));
        ok &= Save(&receive, out, "receive-progress.png");
    }
    {
        // The safety copy before a command replaces anything: a receive in
        // its own window.
        CSafetyCopyProgressDlg copy(true);
        copy.SetRange(0, 100);
        copy.SetPos(20);
        copy.SetTimeLeft(QString::fromStdString(TimeLeftText(TimeLeftMs(ProgressPace{51'000}, 20, 100))));
        ok &= Save(&copy, out, "safety-copy-progress.png");
    }
    {
        CConvertingDlg converting;
        ok &= Save(&converting, out, "converting.png");
    }
    {
        // Help > Manual: the manual's source beside this folder, as the
        // program shows it (no PDF beside it here: its button is disabled).
        app::ManualWindow manual(out.filePath(QStringLiteral("../manual/manual.md")), QString());
        manual.show();
        ok &= Save(&manual, out, "manual-window.png");
    }

    {
        // The library: the simulator's first memory as a backup, one block
        // of song 02 damaged (marked, still listed), song 03 selected.
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("backup.blk"));
        simulator::SaveMemory(path.toStdString(), simulator::DefaultMemory());
        QFile blk(path);
        if (blk.open(QIODevice::ReadWrite)) {
            const qint64 at = 1376 + 208 * static_cast<qint64>(simulator::DefaultMemory().songs[0].size() + 3) + 40;
            blk.seek(at);
            char byte = 0;
            blk.getChar(&byte);
            blk.seek(at);
            blk.putChar(static_cast<char>(byte ^ 1));
            blk.close();
        }
        MemoryLibraryStore store;
        LibraryPrompts prompts;
        LibraryWindow library(library::OpenBulkLibrary(path.toStdString()), store, prompts);
        library.setAttribute(Qt::WA_DeleteOnClose, false);
        // As in the program, whose sends it offers (nothing is sent here).
        library.SetSendHandler([](const std::string&, BulkItem) {});
        library.setWindowTitle(QStringLiteral("backup.blk - NOVODESK Library"));
        library.resize(900, 620);
        library.show();
        library.Table()->selectRow(2);
        ok &= Save(&library, out, "library-window.png");
    }

    platform::SetClock(nullptr);
    return ok ? 0 : 1;
}
