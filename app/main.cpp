// novodesk: the NovoX companion's desktop program.

#include "app/novol_app.h"
#include "app/qt_message_box.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("novodesk"));
    QApplication::setApplicationVersion(QStringLiteral(NOVODESK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("novodesk"));

    // No options of our own: help, version, and an optional document name,
    // which opens the empty document and reads nothing.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Backs up, restores and converts the NovoX sequencer's data."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A document to open (it holds nothing)."),
                                 QStringLiteral("[file]"));
    parser.process(qapp);
    const QStringList files = parser.positionalArguments();

    app::QtMessageBox messageBox;
    platform::SetMessagePresenter(&messageBox);

    int code = 1;
    {
        CNovoLApp application;
        if (application.InitInstance(files.isEmpty() ? std::string() : files.first().toStdString()))
            code = application.ExitInstance(QApplication::exec());
        else
            application.ExitInstance(1);
    }
    platform::SetMessagePresenter(nullptr);
    return code;
}
