#pragma once
// Dialog templates place controls in dialog units: a horizontal unit is a
// quarter of the template font's average character width, a vertical unit
// an eighth of its character height. The conversion mirrors the one the
// templates were made for:
//   base width  = (width of "A".."Z""a".."z" / 26 + 1) / 2   (integer)
//   base height = the font's character height (ascent + descent)
//   x pixels    = MulDiv(x, base width, 4), y pixels = MulDiv(y, base height, 8)
// MulDiv rounds half away from zero. A rectangle converts its left, top, right
// and bottom edges separately, so adjacent controls stay adjacent.
//
// The template font, "MS Sans Serif" 8 points, is taken as Liberation Sans at
// 11 pixels (8 points at 96 dots an inch, rounded the same way).

#include <QFont>
#include <QRect>
#include <QSize>

namespace ui {

// Rounds a x b / c half away from zero, in 64 bits.
int MulDiv(int a, int b, int c);

class DialogUnits {
public:
    // Base units taken from `font`'s metrics.
    explicit DialogUnits(const QFont& font);
    // Base units given directly (tests, and fonts measured elsewhere).
    DialogUnits(int baseWidth, int baseHeight) : baseWidth_(baseWidth), baseHeight_(baseHeight) {}

    int BaseWidth() const { return baseWidth_; }
    int BaseHeight() const { return baseHeight_; }
    int X(int dlu) const { return MulDiv(dlu, baseWidth_, 4); }
    int Y(int dlu) const { return MulDiv(dlu, baseHeight_, 8); }
    // A control's rectangle given as x, y, width, height in dialog units.
    QRect Rect(int x, int y, int cx, int cy) const;
    // A dialog's client size given as width, height in dialog units.
    QSize Size(int cx, int cy) const { return {X(cx), Y(cy)}; }
    QPoint Point(int x, int y) const { return {X(x), Y(y)}; }

private:
    int baseWidth_;
    int baseHeight_;
};

// "MS Sans Serif" 8 points: the font of every plain dialog template.
QFont TemplateFont();
// The conversion for TemplateFont().
const DialogUnits& TemplateUnits();

} // namespace ui
