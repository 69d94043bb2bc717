// The GUI's side of the device exchanges: its windows, and what gets
// through while an exchange waits.

#include "ui/gui_link_ui.h"
#include "ui/status_windows.h"
#include "ui_test_support.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using ui::CConvertingDlg;
using ui::GuiLinkUi;
using devicelink::ProgressWindow;
using devicelink::StatusWindow;

namespace {

// Checks what GuiLinkUi lets through while a device exchange waits, and which windows it shows.
// Clicks are posted, not sent, so they stay in the queue until DuringWait, or processEvents
// outside a wait, delivers them. The fixture's button stands for the main window and counts the
// clicks that reach it. Status and progress windows are opened and closed in pairs, and a cancel
// lasts beyond its progress window until the next ShowStatus.
void PostClick(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QCoreApplication::postEvent(
        w, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        w, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

class GuiLink : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        mainButton = new QPushButton(QStringLiteral("Save Novo Data"));
        mainButton->resize(100, 30);
        mainButton->show();
        // clicked fires only when both press and release arrive, so the count shows whole clicks
        // that got through.
        QObject::connect(mainButton, &QPushButton::clicked, [this] { ++commandsStarted; });
        QCoreApplication::processEvents();
    }
    // Deleting the button also removes events still queued for it.
    void TearDown() override { delete mainButton; }
    QPushButton* mainButton = nullptr;
    int commandsStarted = 0;
    GuiLinkUi link;
};

TEST_F(GuiLink, DuringAWaitNoClickStartsASecondCommand) {
    link.ShowStatus(StatusWindow::Connect);
    PostClick(mainButton);
    link.DuringWait();
    EXPECT_EQ(commandsStarted, 0);
    link.HideStatus(StatusWindow::Connect);
    // Outside a wait the same click works: the gate is gone.
    PostClick(mainButton);
    QCoreApplication::processEvents();
    // The click made during the wait is dropped, not put off; otherwise the count would be 2.
    EXPECT_EQ(commandsStarted, 1);
}

TEST_F(GuiLink, TheProgressWindowsCancelButtonGetsThroughAndEndsTheTransfer) {
    link.ShowStatus(StatusWindow::Connect);
    link.HideStatus(StatusWindow::Connect);
    link.OpenProgress(ProgressWindow::Receive);
    ASSERT_NE(link.ProgressDialog(), nullptr);
    EXPECT_FALSE(link.CancelRequested());
    PostClick(link.ProgressDialog()->CancelButton());
    PostClick(mainButton);
    // Both clicks are already queued, so one wait must pass the Cancel click and hold back the
    // other.
    link.DuringWait();
    EXPECT_TRUE(link.CancelRequested());
    EXPECT_EQ(commandsStarted, 0);
    link.CloseProgress();
    EXPECT_TRUE(link.CancelRequested()); // the rest of the command ends too
    link.ShowStatus(StatusWindow::Connect); // the next command starts afresh
    EXPECT_FALSE(link.CancelRequested());
}

TEST_F(GuiLink, TheMainWindowDoesNotCloseDuringAWait) {
    link.OpenProgress(ProgressWindow::Send);
    QCoreApplication::postEvent(mainButton, new QCloseEvent);
    link.DuringWait();
    EXPECT_TRUE(mainButton->isVisible());
    // Busy lasts from OpenProgress to CloseProgress, so it still holds after DuringWait has
    // returned.
    EXPECT_TRUE(link.Busy());
    link.CloseProgress();
    EXPECT_FALSE(link.Busy());
}

TEST_F(GuiLink, ProgressGoesToTheOpenWindowAndTheStatusWindowsComeAndGo) {
    link.OpenProgress(ProgressWindow::Send);
    link.SetRange(0, 4);
    link.SetPos(2);
    ASSERT_NE(link.ProgressDialog(), nullptr);
    EXPECT_EQ(link.ProgressDialog()->Maximum(), 4);
    // Position 2 in a range of 0 to 4 fills half the bar's inner width.
    EXPECT_EQ(link.ProgressDialog()->Bar()->FilledWidth(), link.ProgressDialog()->Bar()->InnerRect().width() / 2);
    link.CloseProgress();
    EXPECT_EQ(link.ProgressDialog(), nullptr);
    link.SetPos(3); // no window: nothing happens
    link.ShowStatus(StatusWindow::Converting);
    ASSERT_NE(link.StatusDialog(), nullptr);
    EXPECT_NE(dynamic_cast<CConvertingDlg*>(link.StatusDialog()), nullptr);
    link.HideStatus(StatusWindow::Converting);
    EXPECT_EQ(link.StatusDialog(), nullptr);
}

} // namespace

// The time left is the blocks still to go times the pace, rounded up to whole seconds: 2.4 s shows
// as 0:03 and 0.6 s as 0:01, so 0:00 does not appear while blocks remain.
TEST_F(GuiLink, TheProgressWindowShowsTheTimeLeftFromTheLinesPace) {
    link.OpenProgress(ProgressWindow::Send);
    ASSERT_NE(link.ProgressDialog(), nullptr);
    auto* left = link.ProgressDialog()->findChild<QLabel*>(QStringLiteral("timeLeft"));
    ASSERT_NE(left, nullptr);
    link.SetRange(0, 40);
    // The pace is in microseconds and is set before the first SetPos, whose text depends on it.
    link.SetPace(devicelink::ProgressPace{60'000}); // 60 ms a block
    link.SetPos(0);
    EXPECT_EQ(left->text(), QStringLiteral("0:03 left")); // 40 blocks: 2.4 s
    EXPECT_TRUE(left->isVisible());
    link.SetPos(30);
    EXPECT_EQ(left->text(), QStringLiteral("0:01 left")); // 10 blocks: 0.6 s
    link.SetPos(40);
    // With no block left the text is empty, not 0:00.
    EXPECT_EQ(left->text(), QString());
    link.CloseProgress();
    // A transfer that gives no pace shows no time left.
    link.OpenProgress(ProgressWindow::Receive);
    link.SetRange(0, 40);
    link.SetPos(3);
    // The label is there but empty: the pace of the transfer before must not carry over into a new
    // window.
    EXPECT_EQ(link.ProgressDialog()->findChild<QLabel*>(QStringLiteral("timeLeft"))->text(), QString());
    link.CloseProgress();
}
