// GoogleTest's main with a QApplication around it: the shell's tests need
// widgets (offscreen).

#include "support/program_midi.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {
QtMessageHandler previousHandler = nullptr;

// The offscreen platform cannot pass a fixed size on to a window manager and
// says so for every window; that line tells nothing here.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
    previousHandler(type, context, message);
}
} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    previousHandler = qInstallMessageHandler(QuietHandler);
    // Headless always, also when the test list is read without the tests'
    // environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::RegisterProgramMidiBackends();
    return RUN_ALL_TESTS();
}
