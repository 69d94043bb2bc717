#pragma once
// A push button drawn from two pictures: the "up" picture normally and the
// "down" picture while it is pressed. A tile wider than the picture (the
// icon and its label beside it, SetTileWidth) is the button as a whole: the
// parent's picture shows through beside the icon. Over the whole tile it
// lights up under the mouse, darkens while pressed and shows a cyan frame
// while it has the keyboard focus (Tab reaches it, Space presses it; a click
// does not take the focus). Without a tile width its size is its up
// picture's.

#include <QAbstractButton>
#include <QPixmap>

namespace app {

class CPictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CPictureButton(QWidget* parent = nullptr);
    void SetPictures(const QPixmap& up, const QPixmap& down);
    // Resizes the button to its up picture.
    void SizeToContent();
    // Widens the button to `width` pixels (at least the picture's width).
    void SetTileWidth(int width);
    QSize sizeHint() const override;
    const QPixmap& UpPicture() const { return up_; }
    const QPixmap& DownPicture() const { return down_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap up_;
    QPixmap down_;
};

} // namespace app
