// GoogleTest's main with a QApplication around it, the list font and the
// cursors made as the application makes them at start-up.

#include "support/program_midi.h"
#include "ui/skin.h"

#include <QApplication>
#include <gtest/gtest.h>

using ui::CreateListFont;
using ui::LoadCursors;
using ui::ReleaseListFont;

namespace {
QtMessageHandler previousHandler = nullptr;

// The offscreen platform reports every fixed-size window; that says nothing here.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    previousHandler(type, context, message);
}
} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    previousHandler = qInstallMessageHandler(QuietHandler);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::RegisterProgramMidiBackends();
    CreateListFont();
    LoadCursors();
    const int result = RUN_ALL_TESTS();
    ReleaseListFont();
    return result;
}
