#include "app/main_frame.h"

#include "app/command_flows.h"
#include "app/commands.h"
#include "app/library_store.h"
#include "app/manual_window.h"
#include "app/novol_view.h"
#include "app/placement.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

using bulkfile::BulkItem;
using ui::LibraryShelf;

namespace app {

CMainFrame::CMainFrame(CNovoLView* view) : view_(view) {
    // An overlapped window without sizing border and maximise box: caption,
    // system menu, minimise and close only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromLatin1(kCaption));
    setCentralWidget(view_);
    connect(view_, &CNovoLView::commandRaised, this, &CMainFrame::commandRaised);

    library_ = new LibraryShelf(this, std::make_unique<app::SettingsLibraryStore>());
    // Send to NovoX in a library window runs as one of the view's commands.
    library_->SetSendHandler([view](const std::string& path, BulkItem item) { view->SendLibraryItem(path, item); });
    setAcceptDrops(true);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = AddCommand(file, tr("&Open..."), app::ID_FILE_OPEN);
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    AddCommand(file, tr("Open &Folder..."), app::ID_FILE_OPEN_FOLDER);
    file->addMenu(library_->RecentMenu());
    file->addSeparator();
    AddCommand(file, tr("E&xit"), app::ID_APP_EXIT);

    QMenu* convert = menuBar()->addMenu(tr("&Convert"));
    AddCommand(convert, tr("&Save Novo Data"), app::ID_SAVE_NOVO_DATA);
    AddCommand(convert, tr("Sen&d Novo Data"), app::ID_SEND_NOVO_DATA);
    convert->addSeparator();
    AddCommand(convert, tr("&Convert to SMF"), app::ID_CONVERT_TO_SMF);
    AddCommand(convert, tr("Send S&MF"), app::ID_SEND_SMF);
    convert->addSeparator();
    AddCommand(convert, tr("&Novo Control"), app::ID_NOVO_CONTROL);

    QMenu* setup = menuBar()->addMenu(tr("&Setup"));
    AddCommand(setup, tr("&Device Setup"), app::ID_DEVICE_SETUP);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    QAction* manual = AddCommand(help, tr("&Manual"), app::ID_HELP_MANUAL);
    manual->setStatusTip(QString::fromLatin1(app::kManualPrompt));
    // F1, the desktop's key for a program's help, opens the manual.
    manual->setShortcut(QKeySequence::HelpContents);
    AddCommand(help, tr("Save &Transfer Log..."), app::ID_HELP_SAVE_TRANSFER_LOG);
    help->addSeparator();
    AddCommand(help, tr("&About NOVODESK..."), app::ID_APP_ABOUT);

    // Of the standard accelerators New replaces the empty document and Open
    // opens bulk files in the library (F1 is the manual's, above). The others (Save,
    // the clipboard, panes, context help) have nothing to act on and stay
    // unbound.
    QAction* fileNew = AddCommand(nullptr, tr("New"), app::ID_FILE_NEW);
    fileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));

    resize(kCreateWidth, kCreateHeight);
}

QAction* CMainFrame::AddCommand(QMenu* menu, const QString& text, int id) {
    auto* action = new QAction(text, this);
    action->setData(id);
    if (menu)
        menu->addAction(action);
    else
        addAction(action); // keyboard only
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    return action;
}

QAction* CMainFrame::Action(int id) const {
    for (QAction* a : findChildren<QAction*>())
        if (a->data().toInt() == id && !a->isSeparator()) return a;
    return nullptr;
}

void CMainFrame::OnCommand(int id) {
    if (view_->OnCommand(id)) return;
    switch (id) {
    case app::ID_HELP_MANUAL: OnHelpManual(); break;
    case app::ID_HELP_SAVE_TRANSFER_LOG: SaveTransferLogFlow(this); break;
    case app::ID_APP_EXIT: close(); break;
    case app::ID_APP_ABOUT:
        if (onAbout_) onAbout_();
        break;
    case app::ID_FILE_NEW:
        if (onNew_) onNew_();
        break;
    case app::ID_FILE_OPEN: library_->OpenChosen(); break;
    case app::ID_FILE_OPEN_FOLDER: library_->OpenFolderChosen(); break;
    default: break;
    }
}

void CMainFrame::OnHelpManual() {
    const QString programDir = QCoreApplication::applicationDirPath();
    if (!manual_) {
        const QString source = app::FindManualSource(programDir);
        if (source.isEmpty()) {
            app::OpenManual(programDir);
            return;
        }
        auto* window = new app::ManualWindow(source, programDir, this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        manual_ = window;
    }
    manual_->show();
    manual_->raise();
    manual_->activateWindow();
}

void CMainFrame::CentreOn(const QRect& screen, const QSize& outer) {
    centreScreen_ = screen;
    centredOuter_ = outer;
    move(app::CentredTopLeft(screen, outer));
}

void CMainFrame::RecentreIfFramed() {
    if (!centreScreen_ || !isVisible()) return;
    const QSize outer = frameGeometry().size();
    if (outer == centredOuter_) return;
    const QRect screen = *centreScreen_;
    centreScreen_.reset(); // once: later moves are the user's
    centredOuter_ = outer;
    move(app::CentredTopLeft(screen, outer));
}

// Files dropped on the window open in the library, bulk files or not (a
// file that is none says so).
void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    library_->Open(files);
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // The window manager moves the window when it puts its frame around it.
    RecentreIfFramed();
}

void CMainFrame::setVisible(bool visible) {
    // While start-up has not placed the frame it stays hidden, whoever asks.
    QMainWindow::setVisible(visible && placed_);
}

// The caption is set again whenever the window is shown, hidden, minimised
// or restored, so nothing can leave another title on it.
void CMainFrame::showEvent(QShowEvent* event) {
    setWindowTitle(QString::fromLatin1(kCaption));
    QMainWindow::showEvent(event);
}

void CMainFrame::hideEvent(QHideEvent* event) {
    setWindowTitle(QString::fromLatin1(kCaption));
    QMainWindow::hideEvent(event);
}

void CMainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        setWindowTitle(QString::fromLatin1(kCaption));
        // Some window managers maximise on a double click of the caption even
        // without a maximise button: the window keeps its one size.
        const Qt::WindowStates grown = Qt::WindowMaximized | Qt::WindowFullScreen;
        if (windowState() & grown) setWindowState(windowState() & ~grown);
    }
    QMainWindow::changeEvent(event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // A command runs to its end (a transfer ends or is cancelled) before the
    // program may close; the window manager's close button must wait too.
    if (view_->CommandRunning()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

namespace {
std::function<bool(const QUrl&)> urlOpener;
}

void SetUrlOpenerForTesting(std::function<bool(const QUrl&)> opener) { urlOpener = std::move(opener); }

bool OpenManual(const QString& programDir) {
    // Beside the program (the build folder, a copied program folder), or
    // where an installation into a prefix puts documents: bin/ and
    // share/doc/novodesk/ side by side.
    const QDir dir(programDir);
    const QString candidates[] = {
        dir.filePath(QString::fromLatin1(kManualFileName)),
        dir.filePath(QStringLiteral("../share/doc/novodesk/") + QString::fromLatin1(kManualFileName)),
    };
    for (const QString& candidate : candidates) {
        // A missing manual shows nothing: asking the desktop to open a
        // missing file would make some desktops put up an error of their own.
        if (!QFileInfo(candidate).isFile()) continue;
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(candidate));
        if (urlOpener)
            urlOpener(url);
        else
            QDesktopServices::openUrl(url);
        return true;
    }
    return false;
}

} // namespace app
