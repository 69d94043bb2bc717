/*
 * Looks up the manual's Markdown source and shows it in a separate window with a button for the
 * PDF. The lookup tries the program's folder before the installed place. The window shows the
 * source path it is given without searching again; the program's folder serves only its PDF
 * button.
 */
#include "app/manual_window.h"

#include "app/main_frame.h"
#include "ui/skin.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace skin = ui::skin;

namespace app {

QString FindManualSource(const QString& programDir) {
    const QDir dir(programDir);
    const QString candidates[] = {
        dir.filePath(QString::fromLatin1(kManualSourceName)),
        dir.filePath(QStringLiteral("../share/doc/novodesk/") + QString::fromLatin1(kManualSourceName)),
    };
    // The first hit wins, and a folder of that name does not count. cleanPath folds the ".." away:
    // from /opt/bin the installed candidate becomes /opt/share/doc/novodesk/manual/manual.md.
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate);
    return {};
}

namespace {
bool HasPdf(const QString& programDir) {
    const QDir dir(programDir);
    return QFileInfo(dir.filePath(QString::fromLatin1(kManualFileName))).isFile() ||
           QFileInfo(dir.filePath(QStringLiteral("../share/doc/novodesk/") + QString::fromLatin1(kManualFileName)))
               .isFile();
}
} // namespace

ManualWindow::ManualWindow(const QString& source, const QString& programDir, QWidget* parent)
    : QDialog(parent, Qt::Window), text_(new QTextBrowser(this)), pdf_(new QPushButton(tr("Open the PDF"), this)) {
    setObjectName(QStringLiteral("manualWindow"));
    setWindowTitle(tr("NOVODESK User Manual"));
    skin::ApplyDialogLook(this);
    text_->setObjectName(QStringLiteral("manualText"));
    text_->setOpenExternalLinks(true);
    // The page itself stays black on white, as printed.
    text_->setStyleSheet(QStringLiteral("QTextBrowser { background: white; color: black; }"));
    // Pictures are named relative to the source's folder.
    text_->setSource(QUrl::fromLocalFile(source), QTextDocument::MarkdownResource);
    pdf_->setObjectName(QStringLiteral("openPdf"));
    // Asked once, while the window is built; a PDF that appears later does not enable the button.
    pdf_->setEnabled(HasPdf(programDir));
    // The lambda holds its own copy of programDir, since the reference need not outlive the
    // constructor.
    connect(pdf_, &QPushButton::clicked, this, [programDir] { OpenManual(programDir); });
    auto* close = new QPushButton(tr("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pdf_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_, 1);
    layout->addLayout(buttons);
    resize(760, 640);
}

} // namespace app
