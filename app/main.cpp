// novodesk: the NovoX companion's desktop program.

#include "app/main_frame.h"
#include "app/novol_app.h"
#include "app/qt_message_box.h"
#include "ui/library_window.h"
#include "app/termination_watch.h"
#include "platform/midi_device.h"
#include "platform/midi_rtmidi_backend.h"
#include "simulator/sim_backend.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using simulator::MakeSimulatorBackend;

namespace app {

namespace {

constexpr const char* kUsage =
    "usage: novodesk [FILE.BLK ...]\n"
    "Backs up, restores and converts the NovoX sequencer's data.\n"
    "The program has no options of its own besides --help and --version; bulk\n"
    "files named on the command line open in the library, each in its window.\n"
    "Qt's standard options (-platform, -style, ...) are accepted.\n";

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// Qt picks a window system from QT_QPA_PLATFORM or -platform; without either
// it connects to the X or Wayland server named in DISPLAY / WAYLAND_DISPLAY,
// and with neither set it aborts with an advice to reinstall. Say instead what
// is missing and where the same work can be done.
bool HasWindowSystem(int argc, char** argv) {
    if (IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) return true;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "-platform") || !std::strcmp(argv[i], "--platform")) return true;
    return false;
}

constexpr const char* kNoDisplay =
    "novodesk: no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
    "novodesk is a desktop program and needs one. In a terminal, the novox command\n"
    "does the same work (backup, restore, songs as MIDI files): see novox --help.\n";

} // namespace

} // namespace app

using app::CNovoLApp;
using app::HasWindowSystem;
using app::kNoDisplay;
using app::kUsage;
using app::TerminationWatch;

int main(int argc, char** argv) {
    // Help and version need no display: answer them before the GUI starts.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("novodesk %s\n", NOVODESK_VERSION);
            return 0;
        }
    }

    if (!HasWindowSystem(argc, argv)) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }

    QApplication qapp(argc, argv); // takes Qt's own options out of argv
    QApplication::setApplicationName(QStringLiteral("novodesk"));
    QApplication::setApplicationVersion(QStringLiteral(NOVODESK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.novodesk.novodesk"));

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Bulk files to open in the library."),
                                 QStringLiteral("[FILE.BLK ...]"));
    if (!parser.parse(QApplication::arguments())) {
        const QString error = parser.errorText();
        std::fprintf(stderr, "novodesk: %s\n%s", error.isEmpty() ? "too many arguments" : qPrintable(error), kUsage);
        return 2;
    }
    const QStringList files = parser.positionalArguments();

    app::QtMessageBox messageBox;
    platform::SetMessagePresenter(&messageBox);
    // The MIDI devices the program lists: ALSA's and JACK's, then the
    // built-in simulator.
    for (auto& backend : platform::MakeRtMidiBackends()) platform::RegisterMidiBackend(std::move(backend));
    platform::RegisterMidiBackend(MakeSimulatorBackend());

    int code = 1;
    {
        CNovoLApp application;
        // SIGINT, SIGTERM, SIGHUP, SIGQUIT: the running command stops and
        // cleans up, and the program ends as after File > Exit, with the
        // status 128 + the signal's number.
        TerminationWatch signalWatch([&application](int sig) { application.EndOnSignal(128 + sig); },
                                     [&application] { application.Session().RequestTransferCancel(); });
        if (application.InitInstance(files.isEmpty() ? std::string() : files.first().toStdString())) {
            application.MainFrame()->Library()->Open(files);
            const int ended = signalWatch.Requested();
            code = application.ExitInstance(ended ? 128 + ended : QApplication::exec());
        } else {
            application.ExitInstance(1);
        }
    }
    platform::SetMessagePresenter(nullptr);
    return code;
}
