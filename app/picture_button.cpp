#include "app/picture_button.h"

#include <QPainter>

CPictureButton::CPictureButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void CPictureButton::SetPictures(const QPixmap& up, const QPixmap& down) {
    up_ = up;
    down_ = down;
    update();
}

void CPictureButton::SizeToContent() { resize(sizeHint()); }

QSize CPictureButton::sizeHint() const { return up_.isNull() ? QSize(37, 37) : up_.size(); }

void CPictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap& face = (isDown() && !down_.isNull()) ? down_ : up_;
    p.drawPixmap(0, 0, face);
}
