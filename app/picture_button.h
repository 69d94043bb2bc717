#pragma once
// A push button drawn entirely from two pictures: the "up" picture normally
// and the "down" picture while it is pressed. It has no focus or disabled
// picture and takes no keyboard focus (the menu is the keyboard's way to the
// same commands). Its size is its up picture's.

#include <QAbstractButton>
#include <QPixmap>

class CPictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CPictureButton(QWidget* parent = nullptr);
    void SetPictures(const QPixmap& up, const QPixmap& down);
    // Resizes the button to its up picture.
    void SizeToContent();
    QSize sizeHint() const override;
    const QPixmap& UpPicture() const { return up_; }
    const QPixmap& DownPicture() const { return down_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap up_;
    QPixmap down_;
};
