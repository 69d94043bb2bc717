/*
 * Draws a button as a picture at the left of a wider tile, whose remainder lets the parent's
 * background show through. Pressing, hovering and keyboard focus are painted over that.
 */
#include "app/picture_button.h"

#include <QPainter>

#include <algorithm>

namespace app {

CPictureButton::CPictureButton(QWidget* parent) : QAbstractButton(parent) {
    // Tab gives focus but a click does not.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover); // repainted on entering and leaving
}

void CPictureButton::SetPictures(const QPixmap& up, const QPixmap& down) {
    up_ = up;
    down_ = down;
    update();
}

void CPictureButton::SizeToContent() { resize(sizeHint()); }

QSize CPictureButton::sizeHint() const { return up_.isNull() ? QSize(37, 37) : up_.size(); }

// Never narrower than the picture; the height stays as it was.
void CPictureButton::SetTileWidth(int width) { resize(std::max(width, sizeHint().width()), height()); }

void CPictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap& face = (isDown() && !down_.isNull()) ? down_ : up_;
    p.drawPixmap(0, 0, face);
    // The picture shows the icon's own pressed state; the rest of the tile
    // (the label) follows it.
    const QRect tile = rect().adjusted(0, 0, -1, -1);
    // Starts where the picture ends: a 37 wide picture in a 143 wide tile leaves 106 to darken.
    const QRect label(face.width(), 0, width() - face.width(), height());
    if (isDown()) {
        p.fillRect(label, QColor(0, 0, 0, 70));
    } else if (underMouse()) {
        p.fillRect(rect(), QColor(0, 255, 255, 24));
        p.setPen(QColor(0, 200, 210, 110));
        p.drawRect(tile);
    }
    // Drawn last and one pixel further in, so the hover outline stays visible around it.
    if (hasFocus()) {
        QPen pen(QColor(0, 255, 255));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.drawRect(tile.adjusted(1, 1, -1, -1));
    }
}

} // namespace app
