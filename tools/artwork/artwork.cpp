// Draws every picture and icon of the program and writes them into a
// resources folder:
//   bitmap/<id>.bmp  the dialogs' and the main window's pictures
//   icon/<id>.ico    the plain dialogs' icons and the main icon (id 2)
//
//   novo_artwork <resources folder>
//
// One design runs through all of them: a graphite hardware panel with dark
// teal readouts, cyan light and engraved light-grey lettering. The places
// that the program draws over (name panels, the free-memory readout, the
// icon places, the list areas and the buttons) sit exactly where the
// dialogs expect them, and the flat readout colours are kept to the bit so
// that the patches drawn over them cannot be seen.

#include "bmp_writer.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

using artwork::Indexed;
using artwork::Reduce;
using artwork::WriteBmp;
using artwork::WriteIco;

namespace {

// The thirteen colours of the design; the two 13-colour pictures use exactly
// these, the others add shades between them.
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kBand(24, 28, 33);       // header and button bands
const QColor kPanel(46, 51, 58);      // panel face
const QColor kPanelHi(86, 93, 104);   // bevel light
const QColor kShadow(12, 14, 17);     // bevel dark, wells
const QColor kLcdDark(10, 44, 50);    // under names: picture 136
const QColor kLcdLight(196, 216, 206); // under the free-memory line: picture 154
const QColor kTeal(0, 120, 120);
const QColor kTealDim(0, 72, 78);
const QColor kCyan(0, 255, 255);
const QColor kLabel(214, 220, 226);
const QColor kSubLabel(128, 138, 150);

// The two 13-colour pictures, 113 and 137, pass this list as their forced colours together with
// the literal count 13, so a colour added or removed here means changing the counts in both of
// those calls too.
QList<QRgb> DesignPalette() {
    return {kBlack.rgb(), kWhite.rgb(), kBand.rgb(), kPanel.rgb(), kPanelHi.rgb(), kShadow.rgb(), kLcdDark.rgb(),
            kLcdLight.rgb(), kTeal.rgb(), kTealDim.rgb(), kCyan.rgb(), kLabel.rgb(), kSubLabel.rgb()};
}

// Sizes are in pixels, not points, so that lettering keeps its place in the fixed layouts whatever
// resolution the platform reports. A spacing of zero leaves the family's own letter spacing alone;
// other values are extra pixels after each letter.
QFont Font(int pixels, bool bold = false, const char* family = "Liberation Sans", qreal spacing = 0) {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    if (spacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

// A new QImage holds undefined pixels, so the fill is needed even when the caller paints over the
// whole area. Starting from opaque black also keeps translucent strokes drawn later from leaving
// holes in the picture.
QImage Canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBlack);
    return image;
}

// Used where the background must show through: the icons, and the file picture that is laid over a
// shaded band in picture 157.
QImage Transparent(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A raised (light top-left) or sunken (dark top-left) edge `width` pixels
// thick drawn just outside `r`.
void Edge(QPainter& p, const QRect& r, bool sunken, int width = 2) {
    // Saving and restoring keeps the pen and the antialiasing switch from leaking into the
    // caller's painter, which often goes on drawing curves. Antialiasing is off so that the
    // one-pixel lines stay pure palette colours.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 1; i <= width; ++i) {
        // Ring i lies i pixels outside r, so the inside of r keeps its flat colour. For an icon
        // place at (8, 8), 32 pixels square, r covers 8 to 39, the first ring runs along 7 and 40
        // and the second along 6 and 41. Layouts must leave these two pixels free around a frame.
        const QRect o = r.adjusted(-i, -i, i, i);
        const QColor tl = sunken ? (i == 1 ? kShadow : kBand) : (i == 1 ? kPanelHi : kLabel);
        const QColor br = sunken ? (i == 1 ? kPanelHi : kPanel) : (i == 1 ? kShadow : kBand);
        p.setPen(tl);
        p.drawLine(o.left(), o.top(), o.right(), o.top());
        p.drawLine(o.left(), o.top(), o.left(), o.bottom());
        // The lower and right lines come second and so take the bottom-left and top-right corner
        // pixels that they share with the first two.
        p.setPen(br);
        p.drawLine(o.left(), o.bottom(), o.right(), o.bottom());
        p.drawLine(o.right(), o.top(), o.right(), o.bottom());
    }
    p.restore();
}

// The panel face: flat, or with a soft vertical light and fine brushing.
void PanelFace(QPainter& p, const QRect& r, bool flat, unsigned seed = 7) {
    // Flat faces return before any gradient or translucent stroke is drawn, because those would
    // bring in shades outside the thirteen design colours.
    if (flat) {
        p.fillRect(r, kPanel);
        return;
    }
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(60, 66, 75));
    g.setColorAt(0.5, QColor(46, 51, 58));
    g.setColorAt(1, QColor(34, 38, 44));
    p.fillRect(r, g);
    // The seed is fixed by the caller, so a rebuild with the same standard library gives the same
    // brushing and the same picture. Callers pass different seeds so that the panels do not share
    // one grain.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> len(20, 120), alpha(4, 14), light(0, 1);
    p.save();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // Each row starts 10 to 60 pixels left of the face, so the strokes do not line up along
        // the left edge. The callers pass the whole picture as r, and what sticks out on either
        // side is cut off by the image.
        int x = r.left() - len(rng) / 2;
        while (x < r.right()) {
            const int l = len(rng);
            // White strokes get an alpha of 4 to 14 and black ones 8 to 18, out of 255, faint
            // enough for the gradient to stay visible below. The random numbers are drawn in a
            // fixed order, so an added or removed draw changes the whole grain after it.
            p.setPen(light(rng) ? QColor(255, 255, 255, alpha(rng)) : QColor(0, 0, 0, alpha(rng) + 4));
            p.drawLine(x, y, x + l, y);
            // The gap after a stroke is a third of a new random length, 6 to 40 pixels, so a row
            // is covered mostly by strokes with short breaks between them.
            x += l + len(rng) / 3;
        }
    }
    p.restore();
}

// A groove closes the band: a dark line on its last row and a light one on the row below, outside
// r. A band of 44 rows from the top has them on rows 43 and 44, so a list at row 48, whose frame
// starts at row 46, still clears it.
void Band(QPainter& p, const QRect& r, bool flat) {
    if (flat) {
        p.fillRect(r, kBand);
    } else {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor(30, 35, 41));
        g.setColorAt(1, QColor(20, 23, 27));
        p.fillRect(r, g);
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(kShadow);
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    p.setPen(kPanelHi);
    p.drawLine(r.left(), r.bottom() + 1, r.right(), r.bottom() + 1);
    p.restore();
}

// In flat mode both the gradient and the antialiasing are dropped, since blended edge pixels would
// not be palette colours.
void Screw(QPainter& p, QPointF c, bool flat, qreal radius = 3.5) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, !flat);
    if (flat) {
        p.setPen(kShadow);
        p.setBrush(kPanelHi);
    } else {
        // The centre of the gradient is moved up and left of the screw's own centre, which puts
        // the highlight on the side from which the raised edges are lit.
        QRadialGradient g(c - QPointF(1, 1), radius * 1.6);
        g.setColorAt(0, QColor(170, 176, 184));
        g.setColorAt(1, QColor(70, 75, 84));
        p.setPen(QPen(kShadow, 0.8));
        p.setBrush(g);
    }
    p.drawEllipse(c, radius, radius);
    p.setPen(QPen(kShadow, flat ? 1 : 1.1));
    p.drawLine(c + QPointF(-radius * 0.6, radius * 0.35), c + QPointF(radius * 0.6, -radius * 0.35));
    p.restore();
}

// The painter's font and pen are put back afterwards, so callers can mix lettering with shapes
// without setting their pen again.
void Text(QPainter& p, const QRect& r, const QString& text, const QFont& f, const QColor& c,
          int align = Qt::AlignLeft | Qt::AlignTop) {
    p.save();
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, align, text);
    p.restore();
}

// Lettering pressed into the panel: a dark line under it.
void Engraved(QPainter& p, const QRect& r, const QString& text, const QFont& f, const QColor& c,
              int align = Qt::AlignLeft | Qt::AlignTop) {
    // The dark copy goes down first, one pixel lower, and the coloured copy covers it except along
    // the lower edges of the letters. In the other order the shadow would cut into the lettering.
    Text(p, r.translated(0, 1), text, f, kShadow, align);
    Text(p, r, text, f, c, align);
}

// A caption with a thin rule to its right, over a group of controls.
void GroupCaption(QPainter& p, int x, int y, int right, const QString& text) {
    const QFont f = Font(9, true, "Liberation Sans", 1.2);
    Engraved(p, QRect(x, y, 200, 12), text, f, kSubLabel);
    // The caption is measured with the very font it is drawn in, letter spacing included, so the
    // rule starts 6 pixels after the text however long it is.
    const int w = QFontMetrics(f).horizontalAdvance(text) + 6;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(kShadow);
    // Rows 6 and 7 are the middle of the 12-pixel text box. Dark above light reads as a groove, as
    // in the bands.
    p.drawLine(x + w, y + 6, right, y + 6);
    p.setPen(kPanelHi);
    p.drawLine(x + w, y + 7, right, y + 7);
    p.restore();
}

// An LED: lit cyan or dark teal.
void Led(QPainter& p, QPointF c, bool lit, bool flat) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, !flat);
    p.setPen(QPen(kShadow, 1));
    // An unlit LED has one plain colour in both modes; the glowing gradient is kept for a lit one
    // on a shaded picture.
    if (flat || !lit) {
        p.setBrush(lit ? kCyan : kTealDim);
    } else {
        QRadialGradient g(c, 4);
        g.setColorAt(0, QColor(220, 255, 255));
        g.setColorAt(0.5, kCyan);
        g.setColorAt(1, kTeal);
        p.setBrush(g);
    }
    p.drawEllipse(c, 2.5, 2.5);
    p.restore();
}

// The place of a 32 x 32 icon: a sunken frame, dark inside.
void IconPlace(QPainter& p, QPoint at) {
    // The rectangle is exactly the icon's size, and the frame is added outside it, so an icon
    // drawn at the same point covers the dark face and leaves the frame whole.
    const QRect r(at, QSize(32, 32));
    p.fillRect(r, kLcdDark);
    Edge(p, r, true, 2);
}

// The dark readout under a name (picture 136 is its exact face).
void NamePlace(QPainter& p, QPoint at, int height = 30) {
    // The default size of 260 x 30 is repeated by the patch written as picture 136. If the two
    // sizes drift apart, the patch either misses part of the name or runs over the frame.
    const QRect r(at, QSize(260, height));
    p.fillRect(r, kLcdDark);
    Edge(p, r, true, 2);
}

// The light readout of the free-memory line: the text starts at (38, 22),
// picture 154 covers (50, 22) to (198, 39).
void FreeMemoryPlace(QPainter& p) {
    // The face covers columns 30 to 197 and rows 18 to 41. The 148 x 17 patch placed at (50, 22)
    // covers columns 50 to 197 and rows 22 to 38, so it ends flush with the right side of the face
    // and does not touch the frame.
    const QRect r(30, 18, 168, 24);
    p.fillRect(r, kLcdLight);
    Edge(p, r, true, 2);
}

// What lies under a song and pattern list placed at `at` (318 x 204): a
// sunken black well; the bottom pixel row of each of the 20 line slots
// (3 + 18 s + 17 from the top; columns 3-155 and 163-315) is the rule
// between lines, which the list leaves to this picture.
void ListPlace(QPainter& p, QPoint at) {
    const QRect r(at, QSize(318, 204));
    p.fillRect(r, kBlack);
    Edge(p, r, true, 2);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int s = 0; s < 10; ++s) {
        // With the list at row 48 the first rule falls on row 68 and the tenth on row 230. The
        // pitch of 18 and the offset of 3 have to match the list that is drawn over this well, or
        // its text will cross the rules.
        const int y = at.y() + 3 + s * 18 + 17;
        p.setPen(kTealDim);
        p.drawLine(at.x() + 3, y, at.x() + 154, y);
        p.drawLine(at.x() + 163, y, at.x() + 314, y);
    }
    // The gap between the columns.
    p.setPen(kTealDim);
    // The line stops at offset 181, directly above the last rule at offset 182 (3 + 9 * 18 + 17).
    p.drawLine(at.x() + 159, at.y() + 5, at.x() + 159, at.y() + 181);
    p.restore();
}

// --- glyphs and small pictures ---------------------------------------------

void NoteGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    // An eighth note: head, stem and flag, in a box of r.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Every part is a fraction of the box, so one drawing serves the 22-pixel-wide note of a tile
    // as well as the 12-pixel one on the file picture.
    const qreal w = r.width(), h = r.height();
    const QPointF head(r.left() + w * 0.36, r.top() + h * 0.78);
    // The tilt applies to the head alone: the origin is moved to the head's centre, turned, and
    // then both steps are undone in reverse order. Swapping the undo steps would shift the stem
    // and flag.
    p.translate(head);
    p.rotate(-22);
    p.drawEllipse(QPointF(0, 0), w * 0.2, h * 0.14);
    p.rotate(22);
    p.translate(-head);
    // The stem stands 0.16 of the width right of the head's centre, inside the head's radius of
    // 0.2, so the two overlap without a gap.
    const qreal sx = head.x() + w * 0.16;
    // The minimum of 1.5 pixels keeps the stem visible in small boxes: at a width of 12 the
    // fraction would give 0.84, while at 22 it gives 1.54 and is used. The stem ends at 0.12 +
    // 0.66 = 0.78 of the height, the level of the head's centre.
    p.drawRect(QRectF(sx, r.top() + h * 0.12, std::max<qreal>(1.5, w * 0.07), h * 0.66));
    QPainterPath flag;
    flag.moveTo(sx, r.top() + h * 0.12);
    flag.cubicTo(sx + w * 0.2, r.top() + h * 0.25, sx + w * 0.35, r.top() + h * 0.35, sx + w * 0.22, r.top() + h * 0.6);
    flag.cubicTo(sx + w * 0.25, r.top() + h * 0.4, sx + w * 0.12, r.top() + h * 0.33, sx, r.top() + h * 0.3);
    flag.closeSubpath();
    p.drawPath(flag);
    p.restore();
}

// The cells are derived from the width alone, so r is taken to be square.
void GridGlyph(QPainter& p, const QRect& r, bool flat) {
    // A step pattern: 4 x 4 cells, some lit.
    static const int lit[4][4] = {{1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 0, 0}, {1, 0, 0, 1}};
    // Whole-number division keeps the cells on pixel edges. A width of 24 gives cells of 6 with
    // 4-pixel squares, and 16 gives cells of 4 with 2-pixel squares. A width that four does not
    // divide leaves an empty strip at the right and bottom.
    const int cell = r.width() / 4;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            const QRect c(r.left() + col * cell + 1, r.top() + row * cell + 1, cell - 2, cell - 2);
            p.fillRect(c, lit[row][col] ? kCyan : (flat ? kTealDim : QColor(0, 92, 98)));
        }
}

// Picture 153 / 152: a song or a pattern on a dark tile.
QImage KindIcon(bool pattern, bool flat) {
    QImage img = Canvas(32, 32);
    QPainter p(&img);
    p.fillRect(img.rect(), kLcdDark);
    p.setPen(kTeal);
    // A rectangle outlined with a one-pixel pen reaches one pixel beyond its size on the right and
    // bottom, so it is made one smaller to keep the border inside the tile.
    p.drawRect(img.rect().adjusted(0, 0, -1, -1));
    if (pattern)
        GridGlyph(p, QRect(4, 4, 24, 24), flat);
    else
        NoteGlyph(p, QRectF(5, 3, 22, 26), kCyan);
    return img;
}

// A page with a folded corner in a box of r (for the file icons).
QPainterPath PagePath(const QRectF& r, qreal fold) {
    // The outline runs clockwise and cuts the top-right corner off diagonally. The turned-down
    // flap is not part of it: callers that want one add a triangle with the same fold size, and
    // the two sizes must agree or the flap leaves the corner.
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    return path;
}

// The sequencer itself, small: body, readout, pads, knob.
void DeviceDrawing(QPainter& p, const QRectF& r, bool lit = true) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The inner parts are placed in units of 1/32 of the width, while the height of r shapes just
    // the body. A box of other proportions than the 30 x 22 in use therefore moves the readout and
    // pads relative to the lower edge.
    const qreal u = r.width() / 32.0;
    QLinearGradient body(r.topLeft(), r.bottomLeft());
    body.setColorAt(0, QColor(92, 99, 110));
    body.setColorAt(1, QColor(40, 44, 51));
    p.setPen(QPen(kShadow, std::max<qreal>(1, u)));
    p.setBrush(body);
    p.drawRoundedRect(r.adjusted(u * 0.5, u * 0.5, -u * 0.5, -u * 0.5), 3 * u, 3 * u);
    // The readout spans units 4 to 22. The knob, centred at 26.5 with a radius of 3.2, spans 23.3
    // to 29.7 and so fits between it and the right side.
    const QRectF lcd(r.left() + 4 * u, r.top() + 4 * u, r.width() - 14 * u, 7 * u);
    p.setPen(Qt::NoPen);
    p.setBrush(kLcdDark);
    p.drawRect(lcd);
    p.setBrush(kCyan);
    p.drawRect(QRectF(lcd.left() + 1.5 * u, lcd.top() + 2.5 * u, lcd.width() * 0.55, 2 * u));
    // knob
    QRadialGradient k(QPointF(r.right() - 5.5 * u, r.top() + 7.5 * u), 4 * u);
    k.setColorAt(0, QColor(200, 206, 212));
    k.setColorAt(1, QColor(80, 86, 96));
    p.setBrush(k);
    p.setPen(QPen(kShadow, std::max<qreal>(0.8, u * 0.6)));
    p.drawEllipse(QPointF(r.right() - 5.5 * u, r.top() + 7.5 * u), 3.2 * u, 3.2 * u);
    // pads
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            // This lights pads 0 and 3 of the upper row and pad 2 of the lower row, a scattered
            // pattern rather than a block.
            const bool on = lit && ((row + col) % 3 == 0);
            p.setBrush(on ? kCyan : QColor(120, 128, 140));
            p.drawRoundedRect(QRectF(r.left() + (4 + col * 6.2) * u, r.top() + (14 + row * 6) * u, 4.6 * u, 4.2 * u),
                              u, u);
        }
    p.restore();
}

// --- the main window ---------------------------------------------------------

// A round five-pin socket seen from the front, 11 pixels across.
void Socket(QPainter& p, QPointF c) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient ring(c - QPointF(1.5, 1.5), 8);
    ring.setColorAt(0, QColor(190, 196, 204));
    ring.setColorAt(1, QColor(70, 76, 86));
    p.setPen(QPen(kShadow, 1));
    p.setBrush(ring);
    p.drawEllipse(c, 5.5, 5.5);
    p.setBrush(QColor(16, 18, 22));
    p.drawEllipse(c, 3.8, 3.8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 206, 212));
    for (int i = 0; i < 5; ++i) {
        // The pins stand 45 degrees apart from 180 to 360. The y axis points down, so the sine is
        // negative on the way and the arc goes over the top: i = 2 gives 270 degrees, the pin
        // straight above the centre.
        const qreal a = (180 + 45 * i) * M_PI / 180.0;
        p.drawEllipse(c + QPointF(std::cos(a) * 2.4, std::sin(a) * 2.4), 0.6, 0.6);
    }
    p.restore();
}

// The dark well that a 37 x 37 picture button sits in; the buttons' own
// corners have the same colour.
const QColor kWell(20, 23, 27);

enum class Glyph { Control, Save, Send, Convert };

// Shapes are laid out in fixed pixels around the centre of r and reach at most about 9 pixels from
// it; the size of r does not scale them.
void GlyphShape(QPainter& p, Glyph g, const QRectF& r, const QColor& c) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF m = r.center();
    // The round pen set here serves the tray and the turning arrows. The faders replace it with
    // their own, and the restore at the end undoes either.
    QPen pen(c, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (g) {
    case Glyph::Save:
    case Glyph::Send: {
        // A tray and an arrow into it (save) or out of it (send).
        QPainterPath tray;
        tray.moveTo(m.x() - 8, m.y() + 2);
        tray.lineTo(m.x() - 8, m.y() + 8);
        tray.lineTo(m.x() + 8, m.y() + 8);
        tray.lineTo(m.x() + 8, m.y() + 2);
        p.drawPath(tray);
        const bool down = g == Glyph::Save;
        const qreal top = m.y() - 9, bottom = m.y() + 4;
        p.drawLine(QPointF(m.x(), top), QPointF(m.x(), bottom));
        const qreal tip = down ? bottom : top;
        // The barbs run back along the shaft from the tip. For save the tip is 4 below the centre
        // and the barbs end 0.5 above it; for send the tip is 9 above and they end 4.5 above.
        const qreal dir = down ? -1 : 1;
        p.drawLine(QPointF(m.x(), tip), QPointF(m.x() - 4.5, tip + dir * 4.5));
        p.drawLine(QPointF(m.x(), tip), QPointF(m.x() + 4.5, tip + dir * 4.5));
        break;
    }
    case Glyph::Convert: {
        // Two turning arrows: one form into the other.
        const QRectF ring(m.x() - 8, m.y() - 8, 16, 16);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // arcs cover 30 to 170 and 210 to 350 degrees, which leaves two gaps of 40 degrees for the
        // arrowheads.
        p.drawArc(ring, 30 * 16, 140 * 16);
        p.drawArc(ring, 210 * 16, 140 * 16);
        auto head = [&](qreal angleDeg, qreal turn) {
            const qreal a = angleDeg * M_PI / 180.0;
            // The angles are anticlockwise as in drawArc, but y grows downwards, hence the minus
            // before the sine here and in the direction below.
            const QPointF tip(m.x() + 8 * std::cos(a), m.y() - 8 * std::sin(a));
            // A quarter turn from the radius gives the tangent, the way the arc is travelling at
            // its end. With turn = 1 at 170 degrees the direction is 260 degrees, down and
            // slightly left, so the head carries the arc on; -1 would point it backwards.
            const qreal t = a + turn * M_PI / 2;
            const QPointF dir(std::cos(t), -std::sin(t));
            const QPointF side(-dir.y(), dir.x());
            p.drawLine(tip, tip - dir * 4 + side * 3);
            p.drawLine(tip, tip - dir * 4 - side * 3);
        };
        head(170, 1);
        head(350, 1);
        break;
    }
    case Glyph::Control: {
        // Three faders.
        const qreal xs[3] = {m.x() - 7, m.x(), m.x() + 7};
        const qreal knobs[3] = {m.y() + 3, m.y() - 5, m.y() + 1};
        for (int i = 0; i < 3; ++i) {
            // The pen is set anew on each pass because drawing the knob below switches it off.
            p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(xs[i], m.y() - 9), QPointF(xs[i], m.y() + 9));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(QRectF(xs[i] - 3.2, knobs[i] - 2, 6.4, 4), 1, 1);
        }
        break;
    }
    }
    p.restore();
}

// Both states share the 37 x 37 size and the well colour in the corners, so swapping one for the
// other leaves the surrounding panel unchanged.
QImage ButtonFace(Glyph g, bool down) {
    QImage img = Canvas(37, 37);
    img.fill(kWell);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The pressed cap sits one pixel further right and two lower than the raised one, so the key
    // seems to sink. The half-pixel origin centres the one-pixel outline on whole pixels along the
    // top and left, which keeps it sharp under antialiasing.
    const QRectF cap = down ? QRectF(2.5, 3.5, 32, 32) : QRectF(1.5, 1.5, 32.5, 32.5);
    if (!down) {
        // Drop shadow of the raised key.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawRoundedRect(cap.translated(1.2, 1.6), 5, 5);
    }
    QLinearGradient face(cap.topLeft(), cap.bottomLeft());
    face.setColorAt(0, down ? QColor(44, 48, 55) : QColor(104, 111, 122));
    face.setColorAt(1, down ? QColor(62, 67, 76) : QColor(50, 54, 61));
    p.setPen(QPen(QColor(8, 9, 11), 1));
    p.setBrush(face);
    p.drawRoundedRect(cap, 5, 5);
    // Rim light along the top edge.
    p.setPen(QPen(down ? QColor(70, 76, 86) : QColor(160, 168, 178), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(cap.adjusted(1, 1, -1, -1), 4, 4);
    const QRectF glyph = cap.adjusted(4, 4, -4, -4);
    if (down) {
        // Lit while pressed: a glow behind the glyph.
        QRadialGradient glow(glyph.center(), 15);
        glow.setColorAt(0, QColor(0, 255, 255, 90));
        glow.setColorAt(1, QColor(0, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(glyph.center(), 15, 15);
    }
    // The glyph is drawn twice, first as a dark copy slightly right and below. It comes after the
    // glow, which would otherwise wash over the lines.
    GlyphShape(p, g, glyph.translated(0.5, 1.0), QColor(0, 0, 0, 150));
    GlyphShape(p, g, glyph, down ? kCyan : QColor(0, 214, 220));
    return img;
}

void ButtonWell(QPainter& p, QPoint at) {
    const QRect r(at, QSize(37, 37));
    // The well reaches two pixels past the button and the frame two more. For a button at x = 17,
    // covering columns 17 to 53, the well spans 15 to 55 and the frame 13 to 57.
    p.fillRect(r.adjusted(-2, -2, 2, 2), kWell);
    Edge(p, r.adjusted(-2, -2, 2, 2), true, 2);
}

// Text starts 47 pixels from the button's left side, 10 clear of its right side. Just the title is
// fitted to the space; a hint has to be short enough at its fixed size.
void ButtonLabel(QPainter& p, QPoint button, const QString& title, const QString& hint, int right) {
    // The title keeps clear of `right` (the tile's right edge, short of the
    // window's): a long one is set a size smaller.
    QFont titleFont = Font(12, true, "Liberation Sans Narrow", 0.6);
    // The loop measures the font now in hand and then replaces it, trying 12, 11, 10 and 9 pixels
    // in turn. A title on the left tile has 160 - 17 - 47 = 96 pixels, one on the right 310 - 176
    // - 47 = 87. Size 9 is the last resort and is kept even if the title is still too long.
    for (int pixels = 11; pixels >= 9 && button.x() + 47 + QFontMetrics(titleFont).horizontalAdvance(title) > right;
         --pixels)
        titleFont = Font(pixels, true, "Liberation Sans Narrow", 0.4);
    const QFont hintFont = Font(10, false, "Liberation Sans");
    Engraved(p, QRect(button.x() + 47, button.y() + 6, 110, 16), title, titleFont, kLabel);
    Engraved(p, QRect(button.x() + 47, button.y() + 21, 110, 14), hint, hintFont, kSubLabel);
}

// Layers are painted from back to front: face, header, captions, buttons, readout and footer.
// Button positions here have to agree with where the window puts its live picture buttons, since
// the wells around them are part of this picture.
QImage MainBackground() {
    QImage img = Canvas(328, 290);
    QPainter p(&img);
    PanelFace(p, img.rect(), false, 127);
    // Header: the name plate.
    Band(p, QRect(0, 0, 328, 44), false);
    const QFont logo = Font(24, true, "Liberation Sans", 3.0);
    // The dark copy, one pixel right and down, has to come before the light one to act as its
    // shadow.
    Text(p, QRect(16, 7, 220, 30), QStringLiteral("NOVODESK"), logo, kShadow);
    Text(p, QRect(15, 6, 220, 30), QStringLiteral("NOVODESK"), logo, kLabel);
    p.fillRect(QRect(16, 34, 40, 2), kCyan);
    p.fillRect(QRect(58, 34, 20, 2), kTeal);
    // The box ends at column 314, the same right edge as the MIDI caption's rule further down, so
    // the two line up.
    Engraved(p, QRect(190, 10, 124, 12), QStringLiteral("NOVOX DATA DESK"), Font(9, true, "Liberation Sans", 1.2),
             kSubLabel, Qt::AlignRight | Qt::AlignTop);
    // Two MIDI sockets, as on the sequencer's back panel.
    for (int i = 0; i < 2; ++i)
        Socket(p, QPointF(272 + i * 30, 29));
    Engraved(p, QRect(190, 24, 68, 12), QStringLiteral("MIDI"), Font(9, true, "Liberation Sans", 1.2), kSubLabel,
             Qt::AlignRight | Qt::AlignTop);

    GroupCaption(p, 17, 51, 160, QStringLiteral("NOVO DATA"));
    GroupCaption(p, 176, 51, 314, QStringLiteral("MIDI FILE"));
    GroupCaption(p, 17, 186, 160, QStringLiteral("DEVICE"));

    struct B {
        QPoint at;
        const char* title;
        const char* hint;
    };
    const B buttons[] = {
        {{17, 68}, "SAVE NOVO DATA", "NovoX \u2192 bulk file"},
        {{17, 123}, "SEND NOVO DATA", "bulk file \u2192 NovoX"},
        {{176, 68}, "CONVERT TO SMF", "song \u2192 MIDI file"},
        {{176, 123}, "SEND SMF", "MIDI file \u2192 song"},
        {{17, 203}, "NOVO CONTROL", "list and clear"},
    };
    for (const B& b : buttons) {
        // The well is painted but no button face: the faces are separate pictures, 128 to 135, in
        // an up and a down form.
        ButtonWell(p, b.at);
        // The titles contain no special signs but the hints have arrows, so both go through UTF-8
        // conversion. A Latin-1 conversion would break the arrows.
        ButtonLabel(p, b.at, QString::fromUtf8(b.title), QString::fromUtf8(b.hint), b.at.x() < 176 ? 160 : 310);
    }

    // A readout window at the lower right.
    const QRect lcd(176, 188, 136, 74);
    QLinearGradient g(lcd.topLeft(), lcd.bottomLeft());
    g.setColorAt(0, QColor(8, 52, 58));
    g.setColorAt(1, QColor(4, 30, 34));
    p.fillRect(lcd, g);
    Edge(p, lcd, true, 2);
    p.save();
    // Every second row is darkened slightly, giving scan lines. This happens before the text is
    // drawn, so the letters stay even in brightness.
    for (int y = lcd.top(); y <= lcd.bottom(); y += 2)
        p.fillRect(QRect(lcd.left(), y, lcd.width(), 1), QColor(0, 0, 0, 40));
    p.restore();
    const QFont big = Font(20, true, "Liberation Mono");
    Text(p, QRect(lcd.left() + 8, lcd.top() + 6, 120, 24), QStringLiteral("NovoX"), big, QColor(0, 220, 224));
    const QFont small = Font(10, false, "Liberation Mono");
    Text(p, QRect(lcd.left() + 8, lcd.top() + 32, 124, 12), QStringLiteral("SONGS    20"), small, QColor(0, 190, 196));
    Text(p, QRect(lcd.left() + 8, lcd.top() + 45, 124, 12), QStringLiteral("PATTERNS 64"), small, QColor(0, 190, 196));
    Text(p, QRect(lcd.left() + 8, lcd.top() + 58, 124, 12), QStringLiteral("SMF  480 PPQ"), small, QColor(0, 150, 156));
    // A level meter in the readout.
    for (int i = 0; i < 8; ++i)
        p.fillRect(QRect(lcd.right() - 28 + (i % 2) * 10, lcd.top() + 36 + (i / 2) * 8, 8, 5),
                   i < 5 ? QColor(0, 220, 224) : QColor(0, 80, 86));

    // Footer.
    p.setPen(kShadow);
    p.drawLine(8, 271, 320, 271);
    p.setPen(kPanelHi);
    p.drawLine(8, 272, 320, 272);
    Engraved(p, QRect(0, 275, 328, 12), QStringLiteral("BULK  \u00b7  SMF  \u00b7  CONTROL  \u00b7  SETUP"),
             Font(9, true, "Liberation Sans", 1.0), kSubLabel, Qt::AlignHCenter | Qt::AlignTop);
    Screw(p, QPointF(7, 280), false);
    Screw(p, QPointF(320, 280), false);
    return img;
}

// The layers depend on their order: light and dots at the back, then the device with its shadow,
// then the lettering. The last strip must stay free of text, because the version is drawn there at
// run time.
QImage Splash() {
    QImage img = Canvas(342, 342);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient bg(QPointF(171, 150), 260);
    bg.setColorAt(0, QColor(10, 78, 86));
    bg.setColorAt(0.55, QColor(8, 34, 40));
    bg.setColorAt(1, QColor(4, 8, 10));
    p.fillRect(img.rect(), bg);
    // Rings of light around the device.
    for (int i = 0; i < 7; ++i) {
        // The rings fade outwards from an alpha of 34 to 10 while their radius grows from 90 to
        // 192. The alpha would turn negative from a tenth ring on, so more rings need a smaller
        // step.
        p.setPen(QPen(QColor(0, 255, 255, 34 - i * 4), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(171, 140), 90 + i * 17, 90 + i * 17);
    }
    // Dotted grid.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 255, 255, 26));
    for (int y = 12; y < 342; y += 14)
        for (int x = 12; x < 342; x += 14)
            p.drawEllipse(QPointF(x, y), 0.9, 0.9);
    // The device.
    const QRectF dev(76, 74, 190, 130);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    // The shadow is the body's own shape moved right and down, and must be painted before the body
    // so that just its rim shows.
    p.drawRoundedRect(dev.translated(4, 6), 12, 12);
    QLinearGradient body(dev.topLeft(), dev.bottomLeft());
    body.setColorAt(0, QColor(96, 104, 116));
    body.setColorAt(0.08, QColor(70, 76, 86));
    body.setColorAt(1, QColor(30, 33, 38));
    p.setPen(QPen(QColor(8, 9, 11), 1.5));
    p.setBrush(body);
    p.drawRoundedRect(dev, 12, 12);
    const QRectF lcd(dev.left() + 14, dev.top() + 14, 112, 40);
    p.setPen(QPen(kShadow, 1.5));
    p.setBrush(QColor(6, 46, 52));
    p.drawRoundedRect(lcd, 3, 3);
    p.setFont(Font(17, true, "Liberation Mono"));
    p.setPen(kCyan);
    p.drawText(lcd.adjusted(8, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("NovoX"));
    p.setFont(Font(9, false, "Liberation Mono"));
    p.setPen(QColor(0, 200, 206));
    p.drawText(lcd.adjusted(8, 24, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("SONG 01  120.0"));
    // Knobs.
    for (int i = 0; i < 2; ++i) {
        const QPointF c(dev.right() - 44 + i * 24, dev.top() + 34);
        QRadialGradient k(c - QPointF(3, 3), 14);
        k.setColorAt(0, QColor(210, 216, 222));
        k.setColorAt(1, QColor(70, 76, 86));
        p.setPen(QPen(kShadow, 1.2));
        p.setBrush(k);
        p.drawEllipse(c, 9, 9);
        p.setPen(QPen(kShadow, 1.6, Qt::SolidLine, Qt::RoundCap));
        // The angles are in radians, and negative ones point upwards on the screen. The first
        // mark, at -0.9, leans to the right; the second, at -1.9, leans slightly to the left.
        p.drawLine(c, c + QPointF(std::cos(-0.9 - i) * 7, std::sin(-0.9 - i) * 7));
    }
    // Pads: two rows of eight, a pattern lit.
    static const int lit[2][8] = {{1, 0, 0, 1, 0, 0, 1, 0}, {0, 0, 1, 0, 1, 0, 0, 1}};
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 8; ++col) {
            // Pads are 16 wide on a pitch of 21, so the eighth spans 237 to 253 and stays inside
            // the body, which ends at 266. The lower row ends at 186, above the body's bottom at
            // 204.
            const QRectF pad(dev.left() + 14 + col * 21, dev.top() + 66 + row * 26, 16, 20);
            if (lit[row][col]) {
                // The glow's radius of 16 reaches into the neighbouring pads. Those to the left
                // and above are already drawn and get tinted, while the ones drawn later cover the
                // light that falls on them.
                QRadialGradient glow(pad.center(), 16);
                glow.setColorAt(0, QColor(0, 255, 255, 110));
                glow.setColorAt(1, QColor(0, 255, 255, 0));
                p.setPen(Qt::NoPen);
                p.setBrush(glow);
                p.drawEllipse(pad.center(), 16, 16);
            }
            QLinearGradient pg(pad.topLeft(), pad.bottomLeft());
            pg.setColorAt(0, lit[row][col] ? QColor(150, 255, 255) : QColor(120, 128, 140));
            pg.setColorAt(1, lit[row][col] ? QColor(0, 200, 206) : QColor(72, 78, 88));
            p.setPen(QPen(kShadow, 1));
            p.setBrush(pg);
            p.drawRoundedRect(pad, 3, 3);
        }
    // Name.
    const QFont title = Font(36, true, "Liberation Sans", 4.0);
    p.setFont(title);
    // Eight very faint copies, shifted up to 4 pixels to either side, add up to a soft halo that
    // is densest near the letters. The crisp white title follows last, on top of them.
    for (int i = 4; i >= 1; --i) {
        p.setPen(QColor(0, 255, 255, 18));
        p.drawText(QRect(0 - i, 222, 342, 46), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("NOVODESK"));
        p.drawText(QRect(0 + i, 222, 342, 46), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("NOVODESK"));
    }
    p.setPen(kWhite);
    p.drawText(QRect(0, 222, 342, 46), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("NOVODESK"));
    p.fillRect(QRectF(121, 268, 60, 2), kCyan);
    p.fillRect(QRectF(183, 268, 38, 2), kTeal);
    p.setFont(Font(12, false, "Liberation Sans", 0.5));
    p.setPen(QColor(190, 226, 226));
    p.drawText(QRect(0, 278, 342, 18), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("The desk companion for the NovoX sequencer"));
    p.setFont(Font(10, false, "Liberation Sans", 0.8));
    p.setPen(QColor(110, 160, 164));
    p.drawText(QRect(0, 298, 342, 16), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Bulk backup  \u00b7  MIDI files  \u00b7  Memory control"));
    // The last line (0, 322, 342, 14) is left for the version, which the
    // program draws itself from its build.
    return img;
}

// --- the skinned dialogs' pictures ----------------------------------------

// The band of buttons at the foot of a dialog, with a word of the brand at
// its left.
void FootBand(QPainter& p, const QRect& r, bool flat, int brandRight) {
    // A band two rows high supplies the dark rule on its second row. The plain fill starts right
    // under it, so the rule stays as the upper edge of the foot.
    Band(p, QRect(r.left(), r.top(), r.width(), 2), flat);
    p.fillRect(r.adjusted(0, 2, 0, 0), flat ? kBand : QColor(26, 30, 35));
    // A brandRight of 0 leaves out both the word and the two LEDs, for dialogs that have buttons
    // there or place the lettering themselves. With 96 the text box is 86 pixels wide.
    if (brandRight > r.left() + 40) {
        Engraved(p, QRect(r.left() + 10, r.top() + 9, brandRight - r.left() - 10, 14), QStringLiteral("NOVODESK"),
                 Font(10, true, "Liberation Sans", 1.6), kSubLabel);
        Led(p, QPointF(r.left() + 14, r.top() + 27), true, flat);
        Led(p, QPointF(r.left() + 22, r.top() + 27), false, flat);
    }
}

QImage FileListBackground() { // 113: flat, 13 colours
    QImage img = Canvas(328, 290);
    QPainter p(&img);
    PanelFace(p, img.rect(), true);
    Band(p, QRect(0, 0, 328, 44), true);
    IconPlace(p, QPoint(8, 8));
    // The icon goes on after its place, at the same point, so it covers the dark face and keeps
    // the frame.
    p.drawImage(QPoint(8, 8), KindIcon(false, true));
    NamePlace(p, QPoint(47, 10));
    Screw(p, QPointF(318, 24), true, 3);
    // The list takes rows 48 to 251 and its frame ends on row 253, so the foot can start on row
    // 254 with no gap.
    ListPlace(p, QPoint(5, 48));
    FootBand(p, QRect(0, 254, 328, 36), true, 96);
    return img;
}

QImage DeviceControlBackground() { // 137: flat, 13 colours
    QImage img = Canvas(328, 370);
    QPainter p(&img);
    PanelFace(p, img.rect(), true);
    Band(p, QRect(0, 0, 328, 44), true);
    Engraved(p, QRect(32, 4, 160, 12), QStringLiteral("NOVOX MEMORY"), Font(9, true, "Liberation Sans", 1.2),
             kSubLabel);
    FreeMemoryPlace(p);
    Led(p, QPointF(14, 30), true, true);
    // This place stays empty in the picture, unlike the one in picture 113, which has its icon
    // painted in.
    IconPlace(p, QPoint(8, 48));
    NamePlace(p, QPoint(47, 50));
    Screw(p, QPointF(318, 64), true, 3);
    ListPlace(p, QPoint(5, 88));
    // The foot is 74 rows high here, so the brand is left out of the band and set lower down by
    // the two calls that follow.
    FootBand(p, QRect(0, 296, 328, 74), true, 0);
    Engraved(p, QRect(25, 336, 170, 14), QStringLiteral("NOVODESK"), Font(10, true, "Liberation Sans", 1.6),
             kSubLabel);
    Led(p, QPointF(106, 343), true, true);
    return img;
}

// A document with a folded corner and `inner` drawn on it (bulk file song
// or pattern).
QImage FileKindIcon(bool pattern) {
    QImage img = Canvas(32, 32);
    QPainter p(&img);
    p.fillRect(img.rect(), kLcdDark);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF page(5, 2, 22, 28);
    p.setPen(QPen(kTeal, 1));
    p.setBrush(QColor(16, 70, 78));
    // The fold of 7 is repeated in the flap's three points below and has to be changed together
    // with them.
    p.drawPath(PagePath(page, 7));
    p.setBrush(kTeal);
    QPainterPath fold;
    fold.moveTo(page.right() - 7, page.top());
    fold.lineTo(page.right() - 7, page.top() + 7);
    fold.lineTo(page.right(), page.top() + 7);
    fold.closeSubpath();
    p.drawPath(fold);
    if (pattern) {
        p.setRenderHint(QPainter::Antialiasing, false);
        GridGlyph(p, QRect(8, 12, 16, 16), false);
    } else {
        NoteGlyph(p, QRectF(9, 9, 14, 18), kCyan);
    }
    return img;
}

QImage SendItemBackground(bool pattern) { // 114 / 123
    QImage img = Canvas(638, 305);
    QPainter p(&img);
    // The picture's own number serves as the seed, so the song and the pattern dialog get
    // different grain on otherwise matching panels.
    PanelFace(p, img.rect(), false, pattern ? 123 : 114);
    Band(p, QRect(0, 0, 638, 44), false);
    // The two halves: the bulk file on the left, the sequencer on the right.
    p.setPen(kShadow);
    p.drawLine(318, 2, 318, 42);
    p.setPen(kPanelHi);
    p.drawLine(319, 2, 319, 42);
    IconPlace(p, QPoint(8, 8));
    p.drawImage(QPoint(8, 8), FileKindIcon(pattern));
    NamePlace(p, QPoint(47, 10));
    IconPlace(p, QPoint(336, 8));
    {
        QImage dev = Canvas(32, 32);
        // Refilling with the readout colour makes the little picture merge with the icon place;
        // the black from Canvas would show as a box around the device.
        dev.fill(kLcdDark);
        QPainter d(&dev);
        DeviceDrawing(d, QRectF(1, 5, 30, 22));
        // The painter is ended before its image is drawn elsewhere, since an image should not be
        // read while a painter is still active on it.
        d.end();
        p.drawImage(QPoint(336, 8), dev);
    }
    NamePlace(p, QPoint(375, 10));
    ListPlace(p, QPoint(0, 48));
    // The lists cover columns 0 to 317 and 320 to 637, so the outer frames fall outside the
    // 638-pixel picture. In the two columns between them the second list's frame is painted over
    // the first one's, which makes this order visible.
    ListPlace(p, QPoint(320, 48));
    FootBand(p, QRect(0, 254, 638, 51), false, 0);
    const QFont head = Font(10, true, "Liberation Sans", 1.2);
    const QFont hint = Font(10, false, "Liberation Sans");
    Engraved(p, QRect(12, 262, 250, 14), pattern ? QStringLiteral("BULK FILE  \u00b7  PATTERNS")
                                                 : QStringLiteral("BULK FILE  \u00b7  SONGS"),
             head, kLabel);
    Engraved(p, QRect(12, 279, 250, 14),
             pattern ? QStringLiteral("Pick a pattern of the file, then its new number")
                     : QStringLiteral("Pick a song of the file, then its new number"),
             hint, kSubLabel);
    Engraved(p, QRect(490, 262, 138, 14), QStringLiteral("NOVOX"), head, kLabel, Qt::AlignRight | Qt::AlignTop);
    Engraved(p, QRect(490, 279, 138, 14), pattern ? QStringLiteral("user styles") : QStringLiteral("songs"), hint,
             kSubLabel, Qt::AlignRight | Qt::AlignTop);
    // Arrow from file to sequencer between the lists' heads.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kCyan, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The arrow spans columns 310 to 329, between the left name's frame, ending at 308, and the
    // right icon's frame, starting at 334. It is drawn late because it crosses the dividing line
    // at 318 and 319.
    p.drawLine(QPointF(310, 27), QPointF(329, 27));
    p.drawLine(QPointF(329, 27), QPointF(324, 22));
    p.drawLine(QPointF(329, 27), QPointF(324, 32));
    return img;
}

QImage SendSmfBackground() { // 157
    QImage img = Canvas(328, 400);
    QPainter p(&img);
    PanelFace(p, img.rect(), false, 157);
    Band(p, QRect(0, 0, 328, 112), false);
    Engraved(p, QRect(32, 4, 160, 12), QStringLiteral("NOVOX MEMORY"), Font(9, true, "Liberation Sans", 1.2),
             kSubLabel);
    FreeMemoryPlace(p);
    Led(p, QPointF(14, 30), true, false);
    // The MIDI file: its name at (50, 45) and its size at (50, 65).
    {
        // The page has a cut corner and lies on a shaded band, so its surroundings have to stay
        // transparent.
        QImage icon = Transparent(32, 32);
        QPainter ip(&icon);
        ip.setRenderHint(QPainter::Antialiasing, true);
        const QRectF page(6, 1, 21, 29);
        ip.setPen(QPen(kShadow, 1));
        ip.setBrush(QColor(230, 236, 240));
        ip.drawPath(PagePath(page, 7));
        ip.fillRect(QRectF(6.5, 18, 20, 7), kTeal);
        ip.setFont(Font(7, true));
        ip.setPen(kWhite);
        ip.drawText(QRectF(6, 17, 21, 9), Qt::AlignCenter, QStringLiteral("MID"));
        NoteGlyph(ip, QRectF(9, 3, 12, 14), kTealDim);
        ip.end();
        p.drawImage(QPoint(9, 46), icon);
    }
    // This field holds two lines of text, the name and the size, so it is 34 high and is drawn
    // here instead of through NamePlace, whose patch fits one line.
    const QRect file(50, 45, 260, 34);
    p.fillRect(file, kLcdDark);
    Edge(p, file, true, 2);
    // The destination: the sequencer's icon and the name at (45, 120).
    Band(p, QRect(0, 112, 328, 40), false);
    IconPlace(p, QPoint(6, 119));
    {
        QImage dev = Canvas(32, 32);
        dev.fill(kLcdDark);
        QPainter d(&dev);
        DeviceDrawing(d, QRectF(1, 5, 30, 22));
        d.end();
        p.drawImage(QPoint(6, 119), dev);
    }
    NamePlace(p, QPoint(45, 120));
    Screw(p, QPointF(317, 135), false, 3);
    // The second band ends with its light line on row 152, and the list's frame starts on row 153,
    // so the two touch without overlapping.
    ListPlace(p, QPoint(4, 155));
    FootBand(p, QRect(0, 362, 328, 38), false, 0);
    return img;
}

// --- the icons of the plain dialogs ---------------------------------------

QImage IconCanvas(int n, const std::function<void(QPainter&)>& draw) {
    QImage img = Transparent(n, n);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Drawing functions work on a 32 x 32 grid whatever the icon's size. The factor is 0.5 for 16
    // pixels and 4 for 128, so each size is drawn afresh from the shapes instead of being
    // resampled.
    p.scale(n / 32.0, n / 32.0);
    draw(p);
    return img;
}

// The name case_ carries its underscore because case is a reserved word. The same gradient fills
// both the screen's housing and the keyboard; the latter lies below the gradient's end at 22 and
// so gets its darkest shade.
void Computer(QPainter& p) {
    QLinearGradient case_(QPointF(0, 2), QPointF(0, 22));
    case_.setColorAt(0, QColor(214, 220, 226));
    case_.setColorAt(1, QColor(150, 158, 168));
    p.setPen(QPen(kShadow, 1));
    p.setBrush(case_);
    p.drawRoundedRect(QRectF(3, 2.5, 26, 19), 2, 2);
    QLinearGradient screen(QPointF(0, 5), QPointF(0, 18));
    screen.setColorAt(0, QColor(0, 120, 128));
    screen.setColorAt(1, QColor(4, 40, 46));
    p.setBrush(screen);
    p.drawRect(QRectF(5.5, 5, 21, 14));
    p.setPen(QPen(kCyan, 1.2));
    p.drawLine(QPointF(8, 9), QPointF(18, 9));
    p.drawLine(QPointF(8, 12), QPointF(22, 12));
    p.drawLine(QPointF(8, 15), QPointF(15, 15));
    p.setPen(QPen(kShadow, 1));
    p.setBrush(QColor(120, 128, 140));
    p.drawRect(QRectF(13, 21.5, 6, 3));
    p.setBrush(case_);
    p.drawRoundedRect(QRectF(2.5, 24.5, 27, 5), 1.5, 1.5);
    p.setPen(QPen(QColor(110, 118, 128), 0.8));
    for (int x = 5; x < 28; x += 3)
        p.drawLine(QPointF(x, 26.3), QPointF(x + 1.6, 26.3));
}

// The parts overlap from back to front: page, flap, socket, then the stripe that carries the
// lettering. The ring ends at 19.5, short of the stripe at 22.
void MidiFile(QPainter& p) {
    const QRectF page(5, 1.5, 22, 29);
    p.setPen(QPen(kShadow, 1));
    p.setBrush(QColor(240, 244, 246));
    p.drawPath(PagePath(page, 7));
    p.setBrush(QColor(190, 198, 206));
    QPainterPath fold;
    fold.moveTo(page.right() - 7, page.top());
    fold.lineTo(page.right() - 7, page.top() + 7);
    fold.lineTo(page.right(), page.top() + 7);
    fold.closeSubpath();
    p.drawPath(fold);
    // A MIDI socket: a ring with five pins.
    const QPointF c(16, 13);
    p.setPen(QPen(kTealDim, 1.4));
    p.setBrush(QColor(20, 60, 66));
    p.drawEllipse(c, 6.5, 6.5);
    p.setPen(Qt::NoPen);
    p.setBrush(kCyan);
    for (int i = 0; i < 5; ++i) {
        const qreal a = (180 + 45 * i) * M_PI / 180.0;
        // The two minus signs cancel out, so the pins run over the upper half of the ring, as they
        // do in Socket.
        p.drawEllipse(c + QPointF(std::cos(a) * 4, -std::sin(a) * 4 * -1), 1, 1);
    }
    p.fillRect(QRectF(5.5, 22, 21, 7), kTeal);
    p.setFont(Font(7, true));
    p.setPen(kWhite);
    p.drawText(QRectF(5, 21.5, 22, 8), Qt::AlignCenter, QStringLiteral("MIDI"));
}

// The box is drawn without its contents, so that Sending and Receiving can lay their arrows over
// the same shape. It leaves its own pen and brush set on the painter.
void Case(QPainter& p) {
    // An open case seen from the front: the sequencer's memory.
    QLinearGradient g(QPointF(0, 14), QPointF(0, 30));
    g.setColorAt(0, QColor(96, 104, 116));
    g.setColorAt(1, QColor(40, 44, 51));
    p.setPen(QPen(kShadow, 1));
    p.setBrush(g);
    QPainterPath box;
    box.moveTo(3, 16);
    box.lineTo(29, 16);
    box.lineTo(27, 30);
    box.lineTo(5, 30);
    box.closeSubpath();
    p.drawPath(box);
    p.setBrush(QColor(20, 24, 28));
    // The dark opening comes after the body and covers its top edge, from 14 to 17, which makes
    // the case look open.
    p.drawRect(QRectF(3, 14, 26, 3));
    p.setPen(Qt::NoPen);
    p.setBrush(kCyan);
    p.drawRect(QRectF(8, 22, 16, 2));
}

// The two ends must differ, as the direction is divided by the distance between them. The pen and
// brush stay changed afterwards, so callers set their own before drawing on.
void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c, qreal width = 3.2) {
    // The translucent dark stroke is 1.6 wider than the coloured one and so leaves a rim of 0.8 on
    // each side, which keeps the arrow readable over light and dark parts alike.
    p.setPen(QPen(QColor(0, 0, 0, 120), width + 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF d = to - from;
    const qreal len = std::hypot(d.x(), d.y());
    // u points along the arrow and n across it, both of length 1, so the head has the same size
    // for any length or direction. From (16, 20) to (16, 3), u is (0, -1) and n is (1, 0), and the
    // barbs start at (21, 8.5) and (11, 8.5).
    const QPointF u = d / len, n(-u.y(), u.x());
    auto path = [&] {
        QPainterPath a;
        a.moveTo(from);
        a.lineTo(to);
        a.moveTo(to - u * 5.5 + n * 5);
        a.lineTo(to);
        a.lineTo(to - u * 5.5 - n * 5);
        return a;
    };
    p.setBrush(Qt::NoBrush);
    p.drawPath(path());
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path());
}

// The case is painted first, so the arrow's tail at height 20 lies in front of it and the arrow
// seems to come out.
void Sending(QPainter& p) {
    Case(p);
    Arrow(p, QPointF(16, 20), QPointF(16, 3), kCyan);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 255, 255, 150));
    p.drawRect(QRectF(22, 5, 3, 3));
    p.drawRect(QRectF(7, 9, 3, 3));
}

// The mirror of Sending: the same case and blocks, with the arrow's tip at height 20 in front of
// the case.
void Receiving(QPainter& p) {
    Case(p);
    Arrow(p, QPointF(16, 2), QPointF(16, 20), kCyan);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 255, 255, 150));
    p.drawRect(QRectF(22, 5, 3, 3));
    p.drawRect(QRectF(7, 9, 3, 3));
}

// The two arrows run at heights 10 and 22 in opposite directions, passing above and below the
// round end points. They are thinner than the usual 3.2 so that both fit.
void Transfer(QPainter& p) {
    auto point = [&p](QPointF c) {
        QRadialGradient g(c - QPointF(1, 1), 6);
        g.setColorAt(0, QColor(230, 236, 240));
        g.setColorAt(1, QColor(110, 118, 128));
        p.setPen(QPen(kShadow, 1));
        p.setBrush(g);
        p.drawEllipse(c, 4.5, 4.5);
    };
    point(QPointF(5.5, 16));
    point(QPointF(26.5, 16));
    Arrow(p, QPointF(9, 10), QPointF(24, 10), kCyan, 2.6);
    Arrow(p, QPointF(23, 22), QPointF(8, 22), QColor(0, 190, 196), 2.6);
}

void BulkFile(QPainter& p) {
    const QRectF page(5, 1.5, 22, 29);
    p.setPen(QPen(kShadow, 1));
    p.setBrush(QColor(226, 232, 236));
    p.drawPath(PagePath(page, 7));
    p.setBrush(QColor(180, 188, 196));
    QPainterPath fold;
    fold.moveTo(page.right() - 7, page.top());
    fold.lineTo(page.right() - 7, page.top() + 7);
    fold.lineTo(page.right(), page.top() + 7);
    fold.closeSubpath();
    p.drawPath(fold);
    // Stacked blocks: the records.
    p.setPen(QPen(kShadow, 0.8));
    for (int i = 0; i < 3; ++i) {
        p.setBrush(i == 0 ? kCyan : (i == 1 ? QColor(0, 190, 196) : kTeal));
        // The blocks are 12, 10 and 8 wide and start at 7, 11.5 and 16. The last ends at 19.5,
        // above the label's stripe at 22.
        p.drawRect(QRectF(9, 7 + i * 4.5, 12 - i * 2, 3.5));
    }
    p.fillRect(QRectF(5.5, 22, 21, 7), kLcdDark);
    p.setFont(Font(7, true));
    p.setPen(kCyan);
    p.drawText(QRectF(5, 21.5, 22, 8), Qt::AlignCenter, QStringLiteral("BLK"));
}

// This wrapper fixes the box, since Icon needs a function that takes a painter and nothing else.
void Sequencer(QPainter& p) { DeviceDrawing(p, QRectF(1, 5, 30, 22)); }

// As the icon that is written in six sizes, it uses few and thick shapes: at 16 pixels a stroke of
// 3.4 still comes out 1.7 wide.
void MainIcon(QPainter& p) {
    QLinearGradient g(QPointF(0, 0), QPointF(0, 32));
    g.setColorAt(0, QColor(20, 110, 118));
    g.setColorAt(1, QColor(6, 32, 38));
    p.setPen(QPen(QColor(4, 16, 18), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    p.setPen(QPen(QColor(255, 255, 255, 60), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
    // An N drawn as a step line, with a cyan step bar under it.
    QPainterPath n;
    n.moveTo(8.5, 22);
    n.lineTo(8.5, 8);
    n.lineTo(23.5, 22);
    n.lineTo(23.5, 8);
    // Square caps lengthen the ends by half the width, 1.7, so the left foot of the letter reaches
    // 23.7 and still clears the step bar at 25.
    p.setPen(QPen(kWhite, 3.4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(n);
    for (int i = 0; i < 4; ++i)
        p.fillRect(QRectF(7 + i * 5, 25, 3.6, 2.4), i % 2 == 0 ? kCyan : QColor(0, 150, 156));
}

// --- output -------------------------------------------------------------------

int failures = 0;

// The colour count has to fit the depth: 4 bits can index 16 entries and 8 bits 256. A file that
// cannot be written is reported and counted, and the run goes on, so one bad path does not hide
// others; main turns the count into the exit code.
void Bitmap(const QString& dir, unsigned id, const QImage& image, int bitCount, int colours, int colorsUsed,
            const QList<QRgb>& forced) {
    const Indexed picture = Reduce(image, colours, forced);
    const QString path = QStringLiteral("%1/bitmap/%2.bmp").arg(dir).arg(id);
    if (!WriteBmp(path, picture, bitCount, colorsUsed)) {
        std::fprintf(stderr, "novo_artwork: cannot write %s\n", qPrintable(path));
        ++failures;
    }
}

// The function is called once for each size on a fresh transparent image, so it must not rely on
// anything left from an earlier call. Failures are counted as in Bitmap.
void Icon(const QString& dir, unsigned id, const std::function<void(QPainter&)>& draw, QList<int> sizes = {32}) {
    QList<QImage> images;
    for (int n : sizes)
        images.append(IconCanvas(n, draw));
    const QString path = QStringLiteral("%1/icon/%2.ico").arg(dir).arg(id);
    if (!WriteIco(path, images)) {
        std::fprintf(stderr, "novo_artwork: cannot write %s\n", qPrintable(path));
        ++failures;
    }
}

} // namespace

// Reads the written files back (through Qt's own readers, an independent
// check of the files) and lays them out on one sheet to look at.
int Preview(const QString& dir, const QString& out) {
    QImage sheet(1320, 1320, QImage::Format_RGB32);
    sheet.fill(QColor(120, 120, 120));
    QPainter p(&sheet);
    int x = 10, y = 10, rowHeight = 0;
    // Sorting is by name as text, not by number, so 2.ico comes after 144.ico on the sheet.
    const QStringList bitmaps = QDir(dir + QStringLiteral("/bitmap")).entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name);
    const QStringList icons = QDir(dir + QStringLiteral("/icon")).entryList({QStringLiteral("*.ico")}, QDir::Files, QDir::Name);
    auto place = [&](const QImage& image, const QString& label) {
        // Pictures are set in rows like words. One that would cross the right margin of 10 starts
        // a new row below the tallest picture of the current one, and the extra 24 pixels make
        // room for the labels.
        if (x + image.width() > sheet.width() - 10) {
            x = 10;
            y += rowHeight + 24;
            rowHeight = 0;
        }
        p.drawImage(x, y, image);
        p.setPen(Qt::white);
        p.drawText(x, y + image.height() + 14, label);
        // Small pictures advance by at least 40 + 12 pixels, so that their file names do not run
        // into each other.
        x += std::max(image.width(), 40) + 12;
        rowHeight = std::max(rowHeight, image.height());
    };
    for (const QString& name : bitmaps) {
        QImage image(dir + QStringLiteral("/bitmap/") + name);
        if (image.isNull()) {
            std::fprintf(stderr, "novo_artwork: cannot read back %s\n", qPrintable(name));
            // The first unreadable file ends the preview with exit code 1 and no sheet is saved.
            return 1;
        }
        place(image, name);
    }
    for (const QString& name : icons) {
        QImage image(dir + QStringLiteral("/icon/") + name, "ICO");
        if (image.isNull()) {
            std::fprintf(stderr, "novo_artwork: cannot read back %s\n", qPrintable(name));
            return 1;
        }
        place(image.scaled(64, 64), name);
    }
    // Painting has to be finished before the sheet is saved.
    p.end();
    return sheet.save(out) ? 0 : 1;
}

int main(int argc, char** argv) {
    // Qt reads this variable when the application object is created, so it must be set first. It
    // replaces any value from outside and lets the tool run on a machine without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The object is not used by name, but fonts and text drawing need a QGuiApplication to exist,
    // so it comes before both the preview and the pictures.
    QGuiApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--preview")
        return Preview(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: novo_artwork RESOURCES-FOLDER\n"
                             "       novo_artwork --preview RESOURCES-FOLDER SHEET.png\n");
        // Exit code 2 marks a wrong call, while 1 means that files could not be written or read
        // back.
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // mkpath also creates missing parents and accepts a folder that exists. Its result is not
    // looked at; a folder that could not be made shows up as write failures further down.
    QDir().mkpath(dir + QStringLiteral("/bitmap"));
    QDir().mkpath(dir + QStringLiteral("/icon"));

    const QList<QRgb> design = DesignPalette();
    const QList<QRgb> none;
    const QList<QRgb> lcdDark{kLcdDark.rgb()};
    // Picture 157 has both the dark and the light readout, so both colours are forced for it;
    // pictures 114 and 123 have just the dark one.
    const QList<QRgb> lcdBoth{kLcdDark.rgb(), kLcdLight.rgb()};

    Bitmap(dir, 109, Splash(), 8, 256, 0, none);
    // The well colour is forced here and in the button faces alike, so that the corners of a
    // button and the panel around it come out as one shade after the reduction.
    Bitmap(dir, 127, MainBackground(), 8, 256, 0, {kWell.rgb()});
    Bitmap(dir, 113, FileListBackground(), 4, 13, 13, design);
    Bitmap(dir, 137, DeviceControlBackground(), 8, 13, 13, design);
    Bitmap(dir, 114, SendItemBackground(false), 8, 256, 0, lcdDark);
    Bitmap(dir, 123, SendItemBackground(true), 8, 256, 0, lcdDark);
    Bitmap(dir, 157, SendSmfBackground(), 8, 256, 0, lcdBoth);

    const struct {
        unsigned up;
        Glyph glyph;
    } faces[] = {{128, Glyph::Control}, {130, Glyph::Save}, {132, Glyph::Send}, {134, Glyph::Convert}};
    for (const auto& f : faces) {
        Bitmap(dir, f.up, ButtonFace(f.glyph, false), 8, 256, 0, {kWell.rgb()});
        // The pressed face takes the number after the raised one, which is why the numbers in the
        // table go up in twos: 128 and 129, 130 and 131, and so on.
        Bitmap(dir, f.up + 1, ButtonFace(f.glyph, true), 8, 256, 0, {kWell.rgb()});
    }

    // The patches: one flat colour each, exactly that of the places they
    // cover.
    QImage namePatch = Canvas(260, 30);
    // The patch uses the same constant as NamePlace, so a new readout colour reaches both from one
    // place. Its size does not follow by itself and has to be kept equal by hand.
    namePatch.fill(kLcdDark);
    Bitmap(dir, 136, namePatch, 4, 16, 0, design);
    QImage freePatch = Canvas(148, 17);
    freePatch.fill(kLcdLight);
    Bitmap(dir, 154, freePatch, 8, 256, 0, design);

    Bitmap(dir, 152, KindIcon(true, false), 4, 16, 0, design);
    Bitmap(dir, 153, KindIcon(false, false), 4, 16, 0, design);

    // The main icon is drawn in six sizes for the places where a system shows it larger or
    // smaller; the dialog icons below keep the default of 32 pixels.
    Icon(dir, 2, MainIcon, {16, 24, 32, 48, 64, 128});
    Icon(dir, 115, Computer);
    Icon(dir, 117, MidiFile);
    Icon(dir, 118, Sequencer);
    Icon(dir, 121, Sending);
    Icon(dir, 122, Receiving);
    Icon(dir, 142, Transfer);
    Icon(dir, 144, BulkFile);
    // Any failure counted on the way makes the whole run fail, so a build step that calls the tool
    // can stop on it.
    return failures == 0 ? 0 : 1;
}
