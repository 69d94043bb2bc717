// The status and progress windows: templates, texts, icons and the bar.

#include "ui/dialog_units.h"
#include "ui/skin.h"
#include "ui/status_windows.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

using ui::CConnectStatusDlg;
using ui::CConvertingDlg;
using ui::CProgressDlg;
using ui::CReceiveProgressDlg;
using ui::CSendProgressDlg;
using ui::DialogUnits;
using ui::ProgressFillWidth;
using ui::TemplateUnits;

namespace {

// Fractions are cut off, not rounded: 150 * 3 / 7 is 64.28 and gives 64. In the large row 150 *
// 20000000 is 3000000000, above the 32-bit limit of 2147483647, yet the result must still be 100.
TEST(ProgressFill, IsTheInnerWidthTimesPositionOverMaximum) {
    const struct {
        int inner;
        int32_t position, maximum;
        int want;
    } cases[] = {
        {150, 0, 7, 0},     {150, 1, 7, 21},   {150, 3, 7, 64},    {150, 7, 7, 150},
        {150, 9, 7, 150},   // past the maximum: exactly the inner width
        {150, 5, 0, 150},   // a maximum of 0 shows a full bar
        {150, -3, 7, 0},    // never below empty
        {150, 20000000, 30000000, 100}, // the product needs 64 bits
        {0, 3, 7, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressFillWidth(c.inner, c.position, c.maximum), c.want)
            << c.position << "/" << c.maximum << " of " << c.inner;
}

// Measures the fill as painted, by counting the pixels of the fill colour along the bar's middle
// row. The first and last columns are left out because they belong to the frame, and the mask
// drops the alpha byte so that only red, green and blue are compared.
int FillRun(const CProgressDlg& window) {
    const QImage bar = window.Bar()->grab().toImage();
    const int y = bar.height() / 2;
    int run = 0;
    for (int x = 1; x < bar.width() - 1; ++x)
        if ((bar.pixel(x, y) & 0xFFFFFF) == (ui::skin::ProgressFill.rgb() & 0xFFFFFF))
            ++run;
    return run;
}

class ProgressWindow : public ::testing::Test {
protected:
    void SetUp() override { uitest::App(); }
};

TEST_F(ProgressWindow, SetPosPaintsTheFillInsideTheFrame) {
    CSendProgressDlg window;
    const int inner = window.Bar()->InnerRect().width();
    window.SetRange(0, 7);
    for (int pos = 0; pos <= 7; ++pos) {
        window.SetPos(pos);
        // The integer division cuts off just as ProgressFillWidth does, so the pixel count must
        // match exactly at every step.
        EXPECT_EQ(FillRun(window), inner * pos / 7) << "position " << pos;
    }
    window.SetPos(9);
    EXPECT_EQ(FillRun(window), inner);
    const QImage bar = window.Bar()->grab().toImage();
    // The frame keeps the dialog look's light edge colour.
    const QRgb frame = ui::skin::DialogEdgeLight.rgb() & 0xFFFFFF;
    // Checked while the bar is full, when a fill one pixel too wide would have painted over the
    // edge columns that FillRun skips.
    EXPECT_EQ(bar.pixel(0, bar.height() / 2) & 0xFFFFFF, frame);
    EXPECT_EQ(bar.pixel(bar.width() - 1, bar.height() / 2) & 0xFFFFFF, frame);
}

TEST_F(ProgressWindow, ASmallerPositionLeavesTheWiderFill) {
    CReceiveProgressDlg window;
    window.SetRange(0, 10);
    window.SetPos(8);
    const int wide = FillRun(window);
    window.SetPos(2);
    EXPECT_EQ(window.Position(), 2);
    // The stored position follows the call down to 2, but the painted fill stays at eight tenths:
    // the two may differ after a step back.
    EXPECT_EQ(FillRun(window), wide);
}

TEST_F(ProgressWindow, AMaximumOfZeroShowsAFullBar) {
    CReceiveProgressDlg window;
    window.SetRange(0, 0);
    window.SetPos(0);
    EXPECT_EQ(FillRun(window), window.Bar()->InnerRect().width());
}

TEST_F(ProgressWindow, CancelCallsBackOnceAndEscapeDoesTheSame) {
    int calls = 0;
    // The callback holds a reference to calls, which is declared first and so outlives the window.
    CSendProgressDlg window(true, [&calls] { ++calls; });
    ASSERT_NE(window.CancelButton(), nullptr);
    window.reject(); // Escape
    // A second request after reject: the count stays at 1 because both routes share one cancelled
    // state.
    window.CancelButton()->click();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(window.CancelPressed());
    EXPECT_TRUE(window.isVisible()); // the transfer closes it, not the button
}

TEST_F(ProgressWindow, WithoutCancelButtonEscapeDoesNothing) {
    CSendProgressDlg window;
    // With no cancel button, reject must not fall through to QDialog's own handling, which would
    // hide the window.
    window.reject();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.CancelButton(), nullptr);
}

// Labels without text, such as those that carry an icon, are skipped, so the result can be
// compared with a single expected string.
QStringList Texts(const QWidget& w) {
    QStringList texts;
    for (const QLabel* label : w.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// Each comparison adds 0 or 1, so labels that hold only text do not count.
int Icons(const QWidget& w) {
    int n = 0;
    for (const QLabel* label : w.findChildren<QLabel*>())
        n += !label->pixmap().isNull();
    return n;
}

TEST_F(ProgressWindow, EachWindowIsLaidOutFromItsTemplateWithItsTextAndIcons) {
    // Expected sizes are given in dialog units and converted here, because their pixel size
    // depends on the dialog font.
    const DialogUnits& u = TemplateUnits();
    CSendProgressDlg send;
    CReceiveProgressDlg receive;
    CConnectStatusDlg connect;
    CConvertingDlg converting;
    const struct {
        const QWidget* window;
        QSize size;
        const char* text;
        int icons;
    } cases[] = {
        {&send, u.Size(227, 36), "Now sending the bulk data...", 1},
        {&receive, u.Size(227, 39), "Now receiving the bulk data...", 1},
        {&connect, u.Size(253, 47), "Now confirming the connection...", 2},
        {&converting, u.Size(253, 47), "Now converting...", 1},
    };
    for (const auto& c : cases) {
        // Nothing in this test calls show: the windows have to be visible from construction.
        EXPECT_TRUE(c.window->isVisible()) << c.text;
        EXPECT_EQ(c.window->size(), c.size) << c.text;
        EXPECT_EQ(Texts(*c.window), QStringList{QString::fromLatin1(c.text)});
        EXPECT_EQ(Icons(*c.window), c.icons) << c.text;
    }
    // The rectangle is left, top, width and height: the bar ends at 41 + 152 = 193 of 227 units
    // across and 20 + 8 = 28 of 36 down.
    EXPECT_EQ(send.Bar()->geometry(), u.Rect(41, 20, 152, 8));
    // Centred on the desktop, odd differences rounded toward zero.
    const QRect desk = connect.screen()->geometry();
    // The screen's origin is added after halving, so it does not affect the rounding: a difference
    // of 101 gives 50 and one of -101 gives -50.
    EXPECT_EQ(connect.frameGeometry().topLeft(),
              QPoint((desk.width() - connect.frameGeometry().width()) / 2,
                     (desk.height() - connect.frameGeometry().height()) / 2) + desk.topLeft());
    EXPECT_EQ(send.Control(CProgressDlg::IdBar), send.Bar());
}

} // namespace
