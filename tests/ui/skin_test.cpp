// The list font, the overlay primitives and the dialog-unit conversion.

#include "platform/messagebox.h"
#include "ui/dialog_units.h"
#include "ui/resources.h"
#include "ui/skin.h"
#include "ui_test_support.h"

#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>

using ui::CreateListFont;
using ui::DialogUnits;
using ui::DrawFreeMemory;
using ui::DrawNamePanel;
using ui::FreeMemoryText;
using ui::MakeListFont;
using ui::MulDiv;
using ui::ReportResourceUnavailable;
using ui::TemplateFont;
using ui::TemplateUnits;
using ui::listFont;

namespace {

TEST(ListFont, TwentyFourCharactersFitTheirListSlotAtTwelvePixelsHigh) {
    uitest::App();
    const QFont font = MakeListFont();
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_TRUE(QFontInfo(font).fixedPitch());
    const QFontMetrics metrics(font);
    // A list line is drawn 2 pixels into a 152-pixel slot.
    const QString line = QStringLiteral("ptrn64  ABCDEFGH  100.0%");
    ASSERT_EQ(line.size(), 24);
    EXPECT_LE(metrics.horizontalAdvance(line), 150);
    EXPECT_GE(metrics.horizontalAdvance(line), 24 * 5); // narrowed, not shrunk to nothing
}

TEST(FreeMemoryLine, ShowsTenthsOfAPercent) {
    const struct {
        int value;
        const char* text;
    } cases[] = {
        {1000, "NovoX Free Memory 100.0%"}, // empty lists
        {0, "NovoX Free Memory 0.0%"},      // sizes adding up to 1000 or more
        {123, "NovoX Free Memory 12.3%"},
        {5, "NovoX Free Memory 0.5%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreeMemoryText(c.value).toStdString(), c.text);
}

class Overlay : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        CreateListFont();
    }
    QImage Render(const std::function<void(QPainter&)>& draw) {
        QImage image(330, 100, QImage::Format_RGB32);
        image.fill(Qt::darkGray);
        QPainter p(&image);
        draw(p);
        return image;
    }
};

TEST_F(Overlay, ANamePanelShowsAtMostEightCharacters) {
    const QPoint at(10, 20);
    const QImage eight = Render([&](QPainter& p) { DrawNamePanel(p, *listFont, at, QStringLiteral("ABCDEFGH")); });
    const QImage nine = Render([&](QPainter& p) { DrawNamePanel(p, *listFont, at, QStringLiteral("ABCDEFGHW")); });
    const QImage seven = Render([&](QPainter& p) { DrawNamePanel(p, *listFont, at, QStringLiteral("ABCDEFG")); });
    EXPECT_EQ(eight, nine);
    EXPECT_NE(eight, seven); // the eighth character is drawn
    // White text on the patch, the patch over the whole 260 x 30.
    EXPECT_NE(eight.pixel(at.x() + 259, at.y() + 29), QColor(Qt::darkGray).rgb());
    EXPECT_EQ(eight.pixel(at.x() + 260, at.y()), QColor(Qt::darkGray).rgb());
    bool white = false;
    for (int x = at.x(); x < at.x() + 48; ++x)
        for (int y = at.y(); y < at.y() + 14; ++y)
            white |= QColor(eight.pixel(x, y)).lightness() > 220;
    EXPECT_TRUE(white);
}

TEST_F(Overlay, TheFreeMemoryLineRedrawsOverItsPatchAndStartsLeftOfIt) {
    const QImage full = Render([](QPainter& p) { DrawFreeMemory(p, 1000); });
    const QImage over = Render([](QPainter& p) {
        DrawFreeMemory(p, 1000);
        DrawFreeMemory(p, 5);
    });
    const QImage fresh = Render([](QPainter& p) { DrawFreeMemory(p, 5); });
    // The patch erases the old number: drawing over an old line gives the
    // same picture as drawing on a clean one.
    EXPECT_EQ(over.copy(QRect(50, 22, 148, 17)), fresh.copy(QRect(50, 22, 148, 17)));
    // Text in 0, 120, 120 appears left of the patch (the "No" of "NovoX"),
    // on the grey of this canvas: its strokes pull red down.
    bool teal = false;
    for (int x = 38; x < 50; ++x)
        for (int y = 22; y < 36; ++y) {
            const QColor c(full.pixel(x, y));
            teal |= c.red() < 80 && c.green() == c.blue();
        }
    EXPECT_TRUE(teal);
}

TEST(DialogUnits, MulDivRoundsHalfAwayFromZeroIn64Bits) {
    const struct {
        int a, b, c, want;
    } cases[] = {
        {41, 6, 4, 62},  // 61.5
        {20, 13, 8, 33}, // 32.5
        {7, 13, 8, 11},  // 11.375
        {-5, 3, 2, -8},  // -7.5
        {5, -3, 2, -8},
        {2000000000, 3, 4, 1500000000}, // the product needs 64 bits
        {1, 1, 0, -1},                  // no divisor
    };
    for (const auto& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(DialogUnits, RectanglesConvertTheirEdgesSoNeighboursStayTouching) {
    const DialogUnits units(6, 13);
    // x 41 -> 62 (61.5), right 193 -> 290 (289.5); y 20 -> 33, bottom 28 -> 46 (45.5).
    EXPECT_EQ(units.Rect(41, 20, 152, 8), QRect(62, 33, 228, 13));
    const QRect left = units.Rect(3, 3, 5, 5), right = units.Rect(8, 3, 5, 5);
    EXPECT_EQ(left.right() + 1, right.left());
    EXPECT_EQ(units.Size(227, 36), QSize(341, 59)); // 340.5 -> 341, 58.5 -> 59
}

TEST(DialogUnits, TheTemplateFontIsALookAlikeWithTheOriginalBaseUnits) {
    uitest::App();
    const QFont font = TemplateFont();
    EXPECT_EQ(font.pixelSize(), 11); // 8 points at 96 dots an inch
    // A look-alike of the original font's 6 x 13 base.
    EXPECT_NEAR(TemplateUnits().BaseWidth(), 6, 1);
    EXPECT_NEAR(TemplateUnits().BaseHeight(), 13, 1);
}

TEST(Resources, AMissingResourceIsReportedWithTheFrameworksMessage) {
    platform::ScopedMessageRecorder messages;
    ReportResourceUnavailable(nullptr);
    ASSERT_EQ(messages.recorder.calls.size(), 1u);
    EXPECT_EQ(messages.recorder.calls[0].text, "A required resource was unavailable.");
}

} // namespace
