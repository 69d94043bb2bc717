/*
 * Exercises the start-up, menus, buttons, dialogs, manual and file drops of the main window on
 * real Qt widgets, with AppFixture supplying the devices, screen and clock. Tests that need a full
 * start build a CNovoLApp, require InitInstance to succeed and end with ExitInstance; the others
 * put a CMainFrame or CNovoLView straight on a local session and pixmap. Dialogs end in the
 * fixture's prompter, which cancels them, and message texts are read back from its recorder. What
 * can only be seen while a dialog is up is checked from prompter.duringModal or from a zero timer
 * queued before the command is triggered.
 */
#include "app_fixture.h"

#include "app/commands.h"
#include "app/manual_window.h"
#include "app/splash_dlg.h"
#include "simulator/simulator.h"
#include "ui/library_window.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>

using ui::LibraryWindow;
using app::CMainFrame;
using app::CNovoLApp;
using app::CNovoLView;
using app::CPictureButton;
using app::splash;

using MainWindow = AppFixture;

TEST_F(MainWindow, TheViewIsExactlyThePictureAndTheWindowIsCentredOnScreensOfAnySize) {
    // Odd and even sizes catch a rounding error in the centring, and the last screen, which does
    // not start at 0,0, catches a forgotten origin. With an outer width of 328, a 1025 wide screen
    // gives 697 / 2 = 348, and the one at x 100 gives 100 + 1592 / 2 = 896.
    const QRect screens[] = {{0, 0, 1024, 768}, {0, 0, 1025, 769}, {0, 0, 1366, 767}, {0, 0, 801, 601}, {100, 50, 1920, 1081}};
    for (const QRect& screen : screens) {
        // This replaces the screen from SetUp and has to come before InitInstance, because the
        // position is checked right after start-up with no further move.
        app::SetScreenRect(screen);
        CNovoLApp application(&services);
        ASSERT_TRUE(application.InitInstance());
        CMainFrame* frame = application.MainFrame();
        EXPECT_EQ(application.View()->size(), QSize(328, 290)) << screen.width();
        EXPECT_EQ(app::viewClientSize, QSize(328, 290));
        // frameGeometry includes the border and title bar that the window system adds, so it is
        // the whole outer window that must be centred, not its client area.
        const QRect outer = frame->frameGeometry();
        // Truncating division; both differences are non-negative here.
        EXPECT_EQ(outer.x(), screen.x() + (screen.width() - outer.width()) / 2) << screen.width();
        EXPECT_EQ(outer.y(), screen.y() + (screen.height() - outer.height()) / 2) << screen.height();
        EXPECT_GT(outer.height(), 290) << "the menu sits above the view";
        application.ExitInstance();
    }
}

TEST_F(MainWindow, CanBeMinimisedButNeitherResizedNorMaximised) {
    CNovoLApp application(&services);
    ASSERT_TRUE(application.InitInstance());
    CMainFrame* frame = application.MainFrame();
    const Qt::WindowFlags flags = frame->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes are what fixes the size: QWidget::resize clamps to them.
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());

    const QSize before = frame->size();
    // Both ways of growing are tried, the direct resize and the maximised state. The latter goes
    // through the window system, so events are processed before the size is read.
    frame->resize(before + QSize(100, 100));
    frame->showMaximized();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->size(), before);
    EXPECT_EQ(application.View()->size(), QSize(328, 290));
    application.ExitInstance();
}

TEST_F(MainWindow, TheCaptionStaysNovodeskAfterMinimiseAndRestore) {
    CNovoLApp application(&services);
    ASSERT_TRUE(application.InitInstance());
    CMainFrame* frame = application.MainFrame();
    EXPECT_EQ(frame->windowTitle(), "NOVODESK");
    for (int round = 0; round < 2; ++round) {
        // The title is spoilt on purpose before minimising. Without this the checks below would
        // pass even if the frame never put its caption back.
        frame->setWindowTitle("Untitled - NOVODESK"); // what a document title would do
        frame->showMinimized();
        // The change of window state arrives as an event, so the title is read only after the
        // queue has been processed. The second round shows that the caption is restored
        // repeatedly, not just the first time.
        QCoreApplication::processEvents();
        EXPECT_EQ(frame->windowTitle(), "NOVODESK");
        frame->showNormal();
        QCoreApplication::processEvents();
        EXPECT_EQ(frame->windowTitle(), "NOVODESK");
        EXPECT_TRUE(frame->isVisible());
    }
    application.ExitInstance();
}

TEST_F(MainWindow, StaysHiddenUntilStartUpHasPlacedIt) {
    // The view gets a pointer to this pixmap, so the pixmap is declared before the frame and is
    // destroyed after it.
    QPixmap background(328, 290);
    devicelink::DeviceSession session;
    CMainFrame frame(new CNovoLView(session, &background));
    frame.show();
    // The first show() must have no visible effect. The same call succeeds once SetPlaced(true)
    // has been given, so the flag alone makes the difference.
    EXPECT_FALSE(frame.isVisible());
    frame.SetPlaced(true);
    frame.show();
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(MainWindow, TheMenusHoldTheirItemsInOrderWithTheirCommandIds) {
    QPixmap background(328, 290);
    devicelink::DeviceSession session;
    CMainFrame frame(new CNovoLView(session, &background));
    struct Item {
        QString text; // empty: a separator
        int id;
    };
    // The ids are mostly written as numbers, so a changed constant fails here instead of changing
    // both sides alike. Open Recent expects 0, which is also what data().toInt() gives for an
    // action without data.
    const std::vector<std::pair<QString, std::vector<Item>>> expected{
        {"&File",
         {{"&Open...", app::ID_FILE_OPEN},
          {"Open &Folder...", app::ID_FILE_OPEN_FOLDER},
          {"Open &Recent", 0},
          {"", 0},
          {"E&xit", app::ID_APP_EXIT}}},
        {"&Convert",
         // Every item has an access key of its own within its menu.
         {{"&Save Novo Data", 32774},
          {"Sen&d Novo Data", 32775},
          {"", 0},
          {"&Convert to SMF", 32776},
          {"Send S&MF", 32777},
          {"", 0},
          {"&Novo Control", 32778}}},
        {"&Setup", {{"&Device Setup", 32773}}},
        {"&Help", {{"&Manual", 32772}, {"Save &Transfer Log...", 32780}, {"", 0}, {"&About NOVODESK...", 57664}}},
    };
    const QList<QAction*> menus = frame.menuBar()->actions();
    // This has to be an ASSERT: the loop below uses one index for both lists, and a count that
    // differs could read past the end of the shorter one. The same holds for the items of each
    // menu.
    ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
    for (size_t m = 0; m < expected.size(); ++m) {
        EXPECT_EQ(menus[m]->text(), expected[m].first);
        const QList<QAction*> items = menus[m]->menu()->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[m].second.size())) << expected[m].first.toStdString();
        for (qsizetype i = 0; i < items.size(); ++i) {
            const Item& want = expected[m].second[static_cast<size_t>(i)];
            // Checked in both directions: an empty text demands a separator, and any other text
            // demands a real item. Separators are then skipped, as they have no text or id to
            // compare.
            EXPECT_EQ(items[i]->isSeparator(), want.text.isEmpty()) << want.text.toStdString();
            if (want.text.isEmpty()) continue;
            EXPECT_EQ(items[i]->text(), want.text);
            EXPECT_EQ(items[i]->data().toInt(), want.id) << want.text.toStdString();
        }
    }
    EXPECT_EQ(frame.Action(app::ID_HELP_MANUAL)->statusTip(), "Open Manual");
    // New appears in none of the menus listed above, yet Action() must still find it with its
    // shortcut.
    EXPECT_EQ(frame.Action(app::ID_FILE_NEW)->shortcut(), QKeySequence("Ctrl+N"));
    EXPECT_EQ(frame.Action(app::ID_FILE_OPEN)->shortcut(), QKeySequence("Ctrl+O"));
}

TEST_F(MainWindow, EachButtonSitsInItsPlaceAndDoesWhatItsMenuItemDoes) {
    CNovoLApp application(&services);
    ASSERT_TRUE(application.InitInstance());
    CMainFrame* frame = application.MainFrame();
    CNovoLView* view = application.View();
    // Records every commandRaised from here on, with the command id as argument 0, so it can be
    // counted how often a click or a menu item raises a command.
    QSignalSpy raised(frame, &CMainFrame::commandRaised);

    // What a command did, as the user saw it: its messages and the dialogs
    // it opened (every one cancelled; no MIDI device is chosen).
    struct Trace {
        std::vector<std::string> messages;
        int modalRuns, fileAsks;
        // Compares the message texts, in order, and both counters, so two traces are equal only if
        // the user saw the same thing.
        bool operator==(const Trace&) const = default;
    };
    // Runs one action and returns only what that action caused. The recorder and counters are
    // cleared first; otherwise the menu's trace would also contain the button's, and the two could
    // never match.
    auto run = [&](const std::function<void()>& action) {
        messages.recorder.calls.clear();
        prompter.modalRuns = prompter.fileAsks = 0;
        action();
        return Trace{messages.recorder.Texts(), prompter.modalRuns, prompter.fileAsks};
    };

    struct Place {
        int id;
        QPoint at;
    };
    // Positions are in the view's coordinates, in two columns. Tiles at x 17 are 143 wide and end
    // at 160; those at x 176 are 138 wide and end at 314, inside the 328 of the view.
    const Place places[] = {{32774, {17, 68}}, {32775, {17, 123}}, {32776, {176, 68}}, {32777, {176, 123}}, {32778, {17, 203}}};
    for (const Place& p : places) {
        CPictureButton* button = view->Button(p.id);
        ASSERT_NE(button, nullptr) << p.id;
        // The whole tile, icon and label, to its group's right edge.
        EXPECT_EQ(button->geometry(), QRect(p.at, QSize(p.at.x() < 176 ? 143 : 138, 37))) << p.id;
        EXPECT_TRUE(button->isVisible());

        // Cleared for each button, so that exactly two entries are expected below: the click
        // first, then the menu item.
        raised.clear();
        const Trace byButton = run([&] { QTest::mouseClick(button, Qt::LeftButton); });
        const Trace byMenu = run([&] { frame->Action(p.id)->trigger(); });
        ASSERT_EQ(raised.size(), 2) << p.id;
        EXPECT_EQ(raised[0][0].toInt(), p.id);
        EXPECT_EQ(raised[1][0].toInt(), p.id);
        EXPECT_EQ(byButton, byMenu) << p.id;
        // Equal traces alone would also result if neither way did anything, so at least one
        // message is required. The device lists of FakeServices are empty here.
        EXPECT_FALSE(byButton.messages.empty()) << p.id << ": without a device the command says so";
    }

    EXPECT_EQ(view->Button(app::ID_DEVICE_SETUP), nullptr) << "Device Setup has no button";
    raised.clear();
    const Trace setup = run([&] { frame->Action(app::ID_DEVICE_SETUP)->trigger(); });
    ASSERT_EQ(raised.size(), 1);
    EXPECT_EQ(raised[0][0].toInt(), app::ID_DEVICE_SETUP);
    EXPECT_EQ(setup.modalRuns, 1) << "the port setup dialog";

    // Both send buttons look alike.
    EXPECT_EQ(view->Button(32775)->UpPicture().toImage(), view->Button(32777)->UpPicture().toImage());
    EXPECT_EQ(view->Button(32775)->DownPicture().toImage(), view->Button(32777)->DownPicture().toImage());
    // Shows that the two comparisons above mean something: the up and down pictures really differ.
    EXPECT_NE(view->Button(32775)->UpPicture().toImage(), view->Button(32775)->DownPicture().toImage());
    application.ExitInstance();
}

TEST_F(MainWindow, RefusesToCloseWhileACommandRunsAndNoSecondCommandStarts) {
    CNovoLApp application(&services);
    ASSERT_TRUE(application.InitInstance());
    CMainFrame* frame = application.MainFrame();
    QSignalSpy raised(frame, &CMainFrame::commandRaised);
    // Starts as true so that the test fails if the callback below never runs.
    bool closed = true;
    // Runs inside RunModal, that is, while the Device Setup command is still on the call stack. It
    // tries both things that must be refused at that moment: closing the frame and starting
    // another command.
    prompter.duringModal = [&] {
        closed = frame->close();
        frame->Action(app::ID_SAVE_NOVO_DATA)->trigger();
    };
    frame->Action(app::ID_DEVICE_SETUP)->trigger(); // its dialog is "open" meanwhile
    EXPECT_FALSE(closed);
    EXPECT_TRUE(frame->isVisible());
    // The one entry is Device Setup itself. The nested trigger raised no command, and the count of
    // dialogs below shows that it opened none either.
    EXPECT_EQ(raised.size(), 1);
    EXPECT_EQ(prompter.modalRuns, 1);

    // The callback refers to locals of this test while the prompter belongs to the fixture, so it
    // is dropped as soon as it has done its work.
    prompter.duringModal = nullptr;
    EXPECT_TRUE(frame->close()) << "once the command has ended";
    application.ExitInstance();
}

TEST_F(MainWindow, TheButtonShowsItsDownPictureOnlyWhilePressed) {
    QPixmap background(328, 290);
    background.fill(Qt::black);
    devicelink::DeviceSession session;
    CNovoLView view(session, &background);
    view.resize(328, 290);
    CPictureButton* button = view.Button(app::ID_SAVE_NOVO_DATA);
    // The icon's part of the tile.
    const QImage up = button->grab(QRect(0, 0, 37, 37)).toImage();
    // setDown changes only the pressed state and emits no clicked signal, so the look can be
    // captured without running the command.
    button->setDown(true);
    const QImage down = button->grab(QRect(0, 0, 37, 37)).toImage();
    const QImage downTile = button->grab().toImage();
    button->setDown(false);
    const QImage upTile = button->grab().toImage();
    // x 100 lies to the right of the 37 pixel wide icon part, so this pixel belongs to the label.
    EXPECT_NE(downTile.pixel(100, 20), upTile.pixel(100, 20)) << "the label is part of the pressed look";
    // QImage equality also compares the pixel format, so both sides are brought to RGB32 first.
    EXPECT_EQ(up.convertToFormat(QImage::Format_RGB32), button->UpPicture().toImage().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(down.convertToFormat(QImage::Format_RGB32),
              button->DownPicture().toImage().convertToFormat(QImage::Format_RGB32));
}

TEST_F(MainWindow, TheManualOpensFromTheProgramsFolderOrItsInstalledPlaceAndAMissingOneShowsNothing) {
    std::vector<QUrl> opened;
    // Stands in for the desktop: it notes the address and reports success, so no viewer is
    // started.
    app::SetUrlOpenerForTesting([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    // Models an installed tree: the program in bin and its documents in share/doc/novodesk under
    // the same prefix.
    testsupport::TempDir prefix;
    std::filesystem::create_directories(prefix.path() / "bin");
    std::filesystem::create_directories(prefix.path() / "share/doc/novodesk");
    const QString programDir = QString::fromStdString((prefix.path() / "bin").string());
    const std::string beside = prefix.File("bin/NovoXDeskManual.pdf");
    const std::string installed = prefix.File("share/doc/novodesk/NovoXDeskManual.pdf");

    // With neither file present the call reports failure and never reaches the opener.
    EXPECT_FALSE(app::OpenManual(programDir));
    EXPECT_TRUE(opened.empty());

    // The order of creation matters. The first call can find only the installed copy; the second
    // finds both, which is what proves that the one beside the program takes precedence.
    std::ofstream(installed) << "%PDF-1.4\n";
    EXPECT_TRUE(app::OpenManual(programDir));
    std::ofstream(beside) << "%PDF-1.4\n";
    EXPECT_TRUE(app::OpenManual(programDir));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(installed)));
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(QString::fromStdString(beside))) << "the one beside the program first";
    EXPECT_TRUE(messages.recorder.calls.empty());
    // The opener refers to the local list and TearDown does not reset it, so it has to be removed
    // before this test ends.
    app::SetUrlOpenerForTesting({});
}

TEST_F(MainWindow, TheAboutBoxIsThePictureCentredAndClosesOnALeftClick) {
    app::SetScreenRect(QRect(0, 0, 1025, 769));
    CNovoLApp application(&services);
    ASSERT_TRUE(application.InitInstance());
    bool checked = false;
    // Queued before the command, because trigger() returns only after the box has closed. The
    // timer fires in the event loop that runs meanwhile, the one time when splash can be examined.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(splash, nullptr);
        EXPECT_TRUE(splash->isVisible());
        EXPECT_EQ(splash->size(), QSize(342, 342));
        EXPECT_EQ(splash->geometry().topLeft(), QPoint(341, 213)); // 683 / 2, 427 / 2
        QTest::mouseClick(splash, Qt::RightButton);
        EXPECT_TRUE(splash->isVisible()) << "only the left button closes it";
        // Ends the box, and with it the trigger() below. The point is well away from the middle,
        // so a click need not hit the centre of the picture.
        QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(300, 20));
        checked = true;
    });
    application.MainFrame()->Action(app::ID_APP_ABOUT)->trigger();
    // Proves that the timer ran to its end; an ASSERT that fails inside the lambda leaves only the
    // lambda.
    EXPECT_TRUE(checked);
    EXPECT_EQ(splash, nullptr);
    application.ExitInstance();
}

// Help > Manual without a PDF viewer: the manual's source is rendered in the
// program's own window, pictures included, and the PDF is one click away;
// without a source beside the program the PDF goes to the desktop's viewer
// as before.
TEST_F(MainWindow, TheManualShowsInItsOwnWindowWithItsPicturesAndThePdfOneClickAway) {
    std::vector<QUrl> opened;
    app::SetUrlOpenerForTesting([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    testsupport::TempDir prefix;
    namespace fs = std::filesystem;
    const fs::path docs = prefix.path() / "share/doc/novodesk";
    fs::create_directories(prefix.path() / "bin");
    fs::create_directories(docs / "manual");
    fs::create_directories(docs / "screenshots");
    const QString programDir = QString::fromStdString((prefix.path() / "bin").string());
    // Without a source the search gives an empty string, not a path that does not exist.
    EXPECT_TRUE(app::FindManualSource(programDir).isEmpty());

    const fs::path source = fs::path(testsupport::SourceDir()) / "docs";
    fs::copy_file(source / "manual/manual.md", docs / "manual/manual.md");
    fs::copy_file(source / "screenshots/main-window.png", docs / "screenshots/main-window.png");
    const QString found = app::FindManualSource(programDir);
    // Both paths are made canonical, so a different spelling of the same file, such as one through
    // "..", still matches.
    EXPECT_EQ(fs::canonical(found.toStdString()), fs::canonical(docs / "manual/manual.md"));

    app::ManualWindow window(found, programDir);
    window.show();
    QCoreApplication::processEvents();
    const QString text = window.Text()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("NOVODESK User Manual"))) << "the manual's text is shown";
    EXPECT_TRUE(text.contains(QStringLiteral("What the program does")));
    EXPECT_FALSE(text.contains(QStringLiteral("## What"))) << "as rendered Markdown, not its source";
    // Asks the document for the picture by a relative address. From the manual folder,
    // ../screenshots leads to docs/screenshots, which is why the copy above keeps both folders
    // side by side.
    const QVariant picture = window.Text()->document()->resource(
        QTextDocument::ImageResource, QUrl(QStringLiteral("../screenshots/main-window.png")));
    QImage image = picture.value<QImage>();
    if (image.isNull()) image.loadFromData(picture.toByteArray()); // a file's bytes, as the browser hands them over
    EXPECT_FALSE(image.isNull()) << "pictures load from beside the source";

    EXPECT_FALSE(window.PdfButton()->isEnabled()) << "no PDF there";
    std::ofstream(docs / "NovoXDeskManual.pdf") << "%PDF-1.4\n";
    // A second window is built now that the PDF exists, so its button is judged from a fresh
    // start. The program folder is still bin, so the PDF must be found in the documents folder.
    app::ManualWindow withPdf(found, programDir);
    ASSERT_TRUE(withPdf.PdfButton()->isEnabled());
    withPdf.PdfButton()->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(fs::canonical(opened[0].toLocalFile().toStdString()), fs::canonical(docs / "NovoXDeskManual.pdf"));
    app::SetUrlOpenerForTesting({});
}

// The whole tile is the button, its label included; the tile lights up under the mouse and shows the keyboard focus, which Tab
// gives it and Space uses.
TEST_F(MainWindow, TheWholeTileIsTheButtonWithAHoverAndAFocusLook) {
    QPixmap background(328, 290);
    background.fill(Qt::black);
    devicelink::DeviceSession session;
    CNovoLView view(session, &background);
    view.resize(328, 290);
    view.show();
    CPictureButton* button = view.Button(app::ID_CONVERT_TO_SMF);
    ASSERT_NE(button, nullptr);
    const QImage plain = button->grab().toImage();
    // The label "CONVERT TO SMF" and its hint belong to the button.
    EXPECT_EQ(view.childAt(176 + 120, 68 + 10), button);
    // childAt takes view coordinates. The tile starts at 176,68, so this point is 120 across and
    // 30 down in it, within its height of 37. A separate label widget there would be returned in
    // place of the button.
    EXPECT_EQ(view.childAt(176 + 120, 68 + 30), button);
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus) << "Tab reaches it, a click does not take the focus";

    // Sets by hand the flag Qt keeps for a widget under the pointer, so no real mouse is needed.
    // It is cleared again before the focus picture, which would otherwise show both looks at once.
    button->setAttribute(Qt::WA_UnderMouse, true);
    const QImage hover = button->grab().toImage();
    button->setAttribute(Qt::WA_UnderMouse, false);
    EXPECT_NE(hover.pixel(100, 20), plain.pixel(100, 20)) << "hover look";

    view.activateWindow();
    // hasFocus() is true only in the active window, and activation is asynchronous, so it is
    // awaited before the focus is set.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    const QImage focused = button->grab().toImage();
    EXPECT_NE(focused.copy(0, 0, 37, 37), plain.copy(0, 0, 37, 37)) << "the focus frame";
}

TEST_F(MainWindow, BulkFilesDroppedOnItOpenInTheLibraryAndAnyOtherFileSaysWhy) {
    QPixmap background(328, 290);
    devicelink::DeviceSession session;
    CMainFrame frame(new CNovoLView(session, &background));
    testsupport::TempDir dir;
    const std::string blk = dir.File("backup.blk");
    ASSERT_TRUE(simulator::SaveMemory(blk, simulator::DefaultMemory()));
    const std::string text = dir.File("notes.txt");
    std::ofstream(text) << "not a bulk file";

    // The drag and drop events keep only a pointer to this data, so it has to live until both have
    // been delivered.
    QMimeData mime;
    // One drop carries a good and a bad file, to show that the bad one does not stop the good one
    // from opening.
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(blk)), QUrl::fromLocalFile(QString::fromStdString(text))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &drop);

    const QList<LibraryWindow*> windows = frame.Library()->Windows();
    ASSERT_EQ(windows.size(), 1);
    // A name from the simulator's memory shows that the file's contents were loaded, not merely
    // that a window opened.
    EXPECT_EQ(windows[0]->Library().songs[2].name, "WALTZ");
    // The whole list is compared, so the good file must not have caused a message of its own.
    EXPECT_EQ(messages.recorder.Texts(), std::vector<std::string>{"An error found in the bulk file."});
}
