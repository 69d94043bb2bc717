/*
 * Holds the shared list font and cursors and draws the small patches and texts laid over a
 * dialog's picture. The font and cursors are heap objects behind global pointers, which the
 * create, load and release functions replace or clear; drawing code builds a font of its own while
 * the global one is null. The overlay functions paint a patch first and transparent text on top,
 * then put the painter's font and pen back. The skin part gives plain dialogs matching colours
 * through a palette and a style sheet.
 */
#include "ui/skin.h"

#include "ui/resources.h"

#include <QFontMetricsF>
#include <QStringList>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <cmath>

namespace ui {

QFont* listFont = nullptr;
QCursor* waitCursor = nullptr;
QCursor* arrowCursor = nullptr;

namespace {
constexpr int kListCharHeight = 12;
constexpr qreal kListCharWidth = 6.0;
// True while this code has an override cursor on Qt's stack; it never keeps more than one there.
bool waitShown = false;
} // namespace

QFont MakeListFont() {
    // "Courier New" with height 12 and width 6: Liberation Mono has the same
    // shapes and metrics, but its natural advance at 12 pixels is 7.2, so it
    // is narrowed to 6 to keep 24 characters inside a 152-pixel list slot.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("Courier New"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::TypeWriter, QFont::PreferMatch);
    font.setFixedPitch(true);
    // A size in pixels, not points, keeps the height independent of the screen's resolution
    // setting.
    font.setPixelSize(kListCharHeight);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setKerning(false);
    // Measured before any stretch is applied. A face whose characters are already 6 pixels wide or
    // less is left as it is.
    const qreal natural = QFontMetricsF(font).horizontalAdvance(QLatin1Char('M'));
    if (natural > kListCharWidth) {
        // For an advance of 7.2 this is 100 x 6 / 7.2 = 83.3, rounded down to 83.
        int stretch = int(std::floor(100.0 * kListCharWidth / natural));
        // Rounding inside the font engine may still leave a fraction over 6.
        for (; stretch > 50; --stretch) {
            font.setStretch(stretch);
            // A whole line of 24 characters is measured against 144 pixels, because a fraction too
            // small to notice in one character adds up over the line.
            if (QFontMetricsF(font).horizontalAdvance(QString(24, QLatin1Char('M'))) <= 24 * kListCharWidth)
                break;
        }
    }
    return font;
}

void CreateListFont() {
    // A repeated call destroys the earlier font, so code must read listFont afresh and not hold on
    // to the pointer.
    delete listFont;
    listFont = new QFont(MakeListFont());
}

void ReleaseListFont() {
    delete listFont;
    // Back to null, so that later drawing falls back to MakeListFont instead of using a deleted
    // font.
    listFont = nullptr;
}

void LoadCursors() {
    // Deleting null is harmless, so the first call needs no special case. Pointers taken before a
    // repeated call become invalid.
    delete waitCursor;
    delete arrowCursor;
    waitCursor = new QCursor(Qt::WaitCursor);
    arrowCursor = new QCursor(Qt::ArrowCursor);
}

void SetProgramCursor(const QCursor* cursor) {
    // Does nothing before LoadCursors has run or without an application object.
    if (cursor == nullptr || qGuiApp == nullptr)
        return;
    // The arrow is recognised by its shape, not by its pointer. It is not set as a cursor: it only
    // takes the wait cursor off, and without one it changes nothing.
    if (cursor->shape() == Qt::ArrowCursor) {
        if (waitShown) {
            QGuiApplication::restoreOverrideCursor();
            waitShown = false;
        }
        return;
    }
    // Qt stacks override cursors and each set needs its own restore. Changing the top entry keeps
    // the depth at one: wait, wait, arrow runs set, change, restore and leaves the stack empty.
    if (waitShown)
        QGuiApplication::changeOverrideCursor(*cursor);
    else
        QGuiApplication::setOverrideCursor(*cursor);
    waitShown = true;
}

void DrawTextTopLeft(QPainter& dc, QPoint topLeft, const QString& text) {
    dc.save();
    dc.setBackgroundMode(Qt::TransparentMode);
    // The rectangle only anchors the corner; it is made far larger than a line of text so that
    // nothing is cut off.
    const QRect room(topLeft, QSize(4096, 4096));
    dc.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    dc.restore();
}

void DrawBitmapAt(QPainter& dc, QPoint point, unsigned id) {
    // Loaded, copied and released on every use: these patches are small.
    const QPixmap picture = LoadBitmapResource(id);
    if (picture.isNull())
        return;
    dc.drawPixmap(point, picture);
}

void DrawNamePanel(QPainter& dc, const QFont& font, QPoint point, const QString& name) {
    // The panel wipes out the former name, which the transparent text would not.
    DrawBitmapAt(dc, point, resid::NamePanel);
    const QFont previous = dc.font();
    const QPen pen = dc.pen();
    dc.setFont(font);
    dc.setPen(skin::NameText);
    DrawTextTopLeft(dc, point, name.left(8));
    dc.setPen(pen);
    dc.setFont(previous);
}

QString FreeMemoryText(int freeMemory) {
    // The value is in tenths of a percent: 1000 gives 100.0%, 13 gives 1.3%.
    return QString::asprintf("NovoX Free Memory %.1f%%", double(freeMemory) * 0.1);
}

void DrawFreeMemory(QPainter& dc, int freeMemory) {
    DrawBitmapAt(dc, QPoint(50, 22), resid::FreeMemoryPatch);
    const QFont previous = dc.font();
    const QPen pen = dc.pen();
    dc.setFont(listFont ? *listFont : MakeListFont());
    dc.setPen(skin::FreeMemoryText);
    DrawTextTopLeft(dc, QPoint(38, 22), FreeMemoryText(freeMemory));
    dc.setPen(pen);
    dc.setFont(previous);
}

namespace skin {

// The order of the rules matters: where several states apply with equal weight, the later rule
// wins. Pressed therefore follows hover and focus, and disabled comes last.
QString ButtonStyle() {
    return QStringLiteral(
        "QPushButton { color: rgb(214, 220, 226);"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(96, 103, 114), stop:1 rgb(50, 54, 61));"
        " border: 1px solid rgb(8, 9, 11); border-radius: 3px; padding: 0px 4px; }"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 rgb(112, 120, 132), stop:1 rgb(58, 63, 71)); }"
        "QPushButton:default { border: 1px solid rgb(0, 150, 156); }"
        "QPushButton:focus { color: rgb(255, 255, 255); }"
        "QPushButton:pressed { color: rgb(0, 255, 255);"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(34, 38, 44), stop:1 rgb(56, 61, 69)); }"
        "QPushButton:disabled { color: rgb(112, 118, 126); }");
}

void ApplyDialogLook(QWidget* dialog) {
    QPalette pal = dialog->palette();
    // Both groups get the same colours, so the dialog does not change its look when it loses the
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Window, DialogBackground);
        pal.setColor(group, QPalette::WindowText, DialogText);
        pal.setColor(group, QPalette::Button, DialogBackground);
        pal.setColor(group, QPalette::ButtonText, DialogText);
        pal.setColor(group, QPalette::Base, DialogField);
        pal.setColor(group, QPalette::AlternateBase, DialogBackground);
        pal.setColor(group, QPalette::Text, DialogText);
        pal.setColor(group, QPalette::Highlight, ListSelectedBackground);
        pal.setColor(group, QPalette::HighlightedText, ListSelectedText);
        pal.setColor(group, QPalette::Light, DialogEdgeLight);
        pal.setColor(group, QPalette::Midlight, QColor(62, 68, 77));
        pal.setColor(group, QPalette::Mid, DialogEdgeDark);
        pal.setColor(group, QPalette::Dark, DialogOutline);
        pal.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
    }
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(112, 118, 126));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(112, 118, 126));
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(112, 118, 126));
    pal.setColor(QPalette::Disabled, QPalette::Window, DialogBackground);
    // A disabled field takes the dialog's background instead of the darker field colour and so
    // blends into its surroundings.
    pal.setColor(QPalette::Disabled, QPalette::Base, DialogBackground);
    dialog->setPalette(pal);
    dialog->setAutoFillBackground(true);
    // A style sheet replaces the palette of the widgets it reaches: the
    // lettering of texts, radio buttons and group boxes is set in it too.
    dialog->setStyleSheet(ButtonStyle() +
                          QStringLiteral("QLabel, QRadioButton, QCheckBox, QGroupBox { color: rgb(214, 220, 226); }"
                                         "QLabel:disabled, QRadioButton:disabled { color: rgb(112, 118, 126); }"));
}

} // namespace skin

} // namespace ui
