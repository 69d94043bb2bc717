// The skinned dialog's initialisation order, sizing, buttons and painting.

#include "platform/messagebox.h"
#include "ui/resources.h"
#include "ui/skin.h"
#include "ui/skinned_dialog.h"
#include "ui_test_support.h"

#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using ui::CSkinnedDialog;
using ui::CreateListFont;
using ui::ScopedResourceOverride;
using ui::listFont;

namespace {

// Logs each initialisation and paint hook in steps as it is called, so a test can compare the
// whole order as one vector. It also samples the background inside the hooks, because once
// Initialise has returned nothing shows what was loaded at each moment.
class RecordingDialog : public CSkinnedDialog {
public:
    explicit RecordingDialog(unsigned background) : CSkinnedDialog(background, QStringLiteral("NovoX Control")) {}
    std::vector<std::string> steps;
    // Starts true so that the later check for false passes only if CreateLists really ran and
    // found no picture.
    bool backgroundAtLists = true;
    QSize sizeAtButtons;

protected:
    void CreateLists() override {
        steps.push_back("lists");
        backgroundAtLists = !Background().IsEmpty();
    }
    void CreateButtons() override {
        steps.push_back("buttons");
        sizeAtButtons = Background().GetSize();
        AddButton(QStringLiteral("Exit"), 213, 330, 310, 355, 1, true);
        AddButton(QStringLiteral("SONG CLEAR"), 25, 300, 145, 325, 3);
    }
    // The size is part of the entry, which proves the window already had its final size when this
    // hook ran.
    void AfterSizing() override { steps.push_back("after:" + std::to_string(width()) + "x" + std::to_string(height())); }
    void PaintOverlays(QPainter& dc) override {
        steps.push_back("overlays");
        // Covers pixels 0 to 3 each way: (1, 1) then shows the overlay and (100, 200) still shows
        // the picture.
        dc.fillRect(QRect(0, 0, 4, 4), Qt::red);
    }
};

class SkinnedDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The application has to exist before the font, since Qt fonts need a running
        // QGuiApplication.
        uitest::App();
        CreateListFont();
    }
};

TEST_F(SkinnedDialog, InitialisationRunsListsBackgroundButtonsSizingInThatOrder) {
    RecordingDialog dialog(137);
    ASSERT_TRUE(dialog.Initialise());
    const std::vector<std::string> want{"lists", "buttons", "after:328x370"};
    // Comparing the whole vector also rules out an "overlays" entry, so Initialise must not paint.
    EXPECT_EQ(dialog.steps, want);
    EXPECT_FALSE(dialog.backgroundAtLists); // the lists come before the picture
    EXPECT_EQ(dialog.sizeAtButtons, QSize(328, 370));
    EXPECT_EQ(dialog.size(), QSize(328, 370)); // client area = picture
}

TEST_F(SkinnedDialog, AMissingBackgroundAbandonsTheInitialisationWithTheResourceMessage) {
    platform::ScopedMessageRecorder messages;
    ScopedResourceOverride resources;
    resources.HideBitmap(137);
    RecordingDialog dialog(137);
    // No test code calls Initialise here: exec runs it, as the "lists" entry below confirms.
    EXPECT_EQ(dialog.exec(), CSkinnedDialog::kInitFailed);
    EXPECT_EQ(dialog.steps, std::vector<std::string>{"lists"});
    EXPECT_EQ(dialog.Button(1), nullptr);
    ASSERT_EQ(messages.recorder.Texts(), std::vector<std::string>{"A required resource was unavailable."});
}

TEST_F(SkinnedDialog, ButtonsSitAtTheirRectanglesInTheListFont) {
    RecordingDialog dialog(137);
    ASSERT_TRUE(dialog.Initialise());
    QPushButton* exit = dialog.Button(1);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->geometry(), QRect(213, 330, 97, 25)); // (213, 330, 310, 355)
    EXPECT_TRUE(exit->isDefault());
    EXPECT_EQ(exit->font(), *listFont);
    EXPECT_FALSE(dialog.Button(3)->isDefault());
}

TEST_F(SkinnedDialog, TheButtonsAndEscapeEndTheDialogWithTheirCommand) {
    for (int id : {1, 2}) {
        RecordingDialog dialog(137);
        // exec blocks in its own event loop, so the action is queued beforehand. The zero timer
        // fires inside that loop, after exec has built the buttons that Button(1) looks up.
        QTimer::singleShot(0, &dialog, [&dialog, id] {
            if (id == 1)
                dialog.Button(1)->click();
            else
                dialog.reject(); // what Escape does
        });
        EXPECT_EQ(dialog.exec(), id);
    }
}

TEST_F(SkinnedDialog, APaintDrawsTheBackgroundThenTheOverlays) {
    RecordingDialog dialog(137);
    ASSERT_TRUE(dialog.Initialise());
    dialog.RepaintNow();
    const QImage surface = dialog.Surface();
    EXPECT_EQ(surface.pixel(1, 1), QColor(Qt::red).rgb());
    EXPECT_EQ(surface.pixel(100, 200), dialog.Background().ToImage().pixel(100, 200));
}

TEST_F(SkinnedDialog, DrawNowPaintsAtOnceAndAFullRepaintStartsFromThePictureAgain) {
    RecordingDialog dialog(137);
    ASSERT_TRUE(dialog.Initialise());
    dialog.show();
    dialog.DrawNow([](QPainter& dc) { dc.fillRect(QRect(100, 100, 10, 10), Qt::green); });
    EXPECT_EQ(dialog.Surface().pixel(105, 105), QColor(Qt::green).rgb());
    // grab renders the widget afresh, so green here means an ordinary paint keeps what DrawNow
    // drew; only RepaintNow below brings the picture back.
    EXPECT_EQ(dialog.grab().toImage().pixel(105, 105), QColor(Qt::green).rgb());
    dialog.RepaintNow();
    EXPECT_EQ(dialog.Surface().pixel(105, 105), dialog.Background().ToImage().pixel(105, 105));
}

TEST_F(SkinnedDialog, AnOverlayDrawnFromThePaintGoesIntoThatPaint) {
    // Dialogs repaint their overlays through the same routine they use for
    // updates; called from a paint it must not open a second painter.
    class NestedDialog : public CSkinnedDialog {
    public:
        NestedDialog() : CSkinnedDialog(113, QStringLiteral("SONG SELECT")) {}

    protected:
        void PaintOverlays(QPainter&) override {
            // The painter passed in goes unused, so the magenta can arrive only through the one
            // DrawNow supplies. The square covers pixels 8 and 9 each way, hence the probe at (9,
            // 9).
            DrawNow([](QPainter& dc) { dc.fillRect(QRect(8, 8, 2, 2), Qt::magenta); });
        }
    } dialog;
    ASSERT_TRUE(dialog.Initialise());
    dialog.RepaintNow();
    EXPECT_EQ(dialog.Surface().pixel(9, 9), QColor(Qt::magenta).rgb());
}

} // namespace
