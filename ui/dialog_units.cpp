#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QStringList>

#include <cstdint>

namespace ui {

int MulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    const int64_t product = int64_t(a) * int64_t(b);
    const bool negative = (product < 0) != (c < 0);
    const int64_t n = product < 0 ? -product : product;
    const int64_t d = c < 0 ? -int64_t(c) : int64_t(c);
    // Adding half the divisor rounds the magnitude: 5 x 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives
    // -3 once the sign returns.
    const int64_t q = (n + d / 2) / d;
    return int(negative ? -q : q);
}

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // An alphabet 312 pixels wide gives 312 / 26 = 12, then 13 / 2 = 6.
    baseWidth_ = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    baseHeight_ = metrics.height();
}

QRect DialogUnits::Rect(int x, int y, int cx, int cy) const {
    const int left = X(x);
    const int top = Y(y);
    // With base width 6, x = 1 and cx = 1 give edges 2 and 3, so the width is 1, although X(1) is
    // 2.
    const int right = X(x + cx);
    const int bottom = Y(y + cy);
    return QRect(left, top, right - left, bottom - top);
}

QFont TemplateFont() {
    // 8 points at 96 dots an inch: MulDiv(8, 96, 72) = 11 pixels.
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(MulDiv(8, 96, 72));
    font.setWeight(QFont::Normal);
    return font;
}

const DialogUnits& TemplateUnits() {
    static const DialogUnits units(TemplateFont());
    return units;
}

} // namespace ui
