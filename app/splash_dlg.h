#pragma once
// CSplashDlg: the picture shown while the program starts (modeless) and as
// the About box (modal). A window without caption or controls whose client
// area is exactly bitmap 109, centred on the screen, with the program's
// version drawn on its last line (the picture leaves that line empty, so the
// build's version is the only one shown); a left click anywhere in it ends
// it with result 0.

#include "ui/dibitmap.h"

#include <QDialog>
#include <QRect>
#include <QString>

namespace app {

class CSplashDlg : public QDialog {
    Q_OBJECT
public:
    enum class Use { Splash, About };
    explicit CSplashDlg(Use use, QWidget* parent = nullptr);

    // Loads the picture, makes its palette once, sizes the window to the
    // picture and centres it. False when the picture is missing.
    bool OnInitDialog();
    const ui::CDIBitmap& Picture() const { return picture_; }
    // "Version 0.1.0": the version the program was built as.
    static QString VersionText();
    // Where the version is drawn, in client pixels.
    static QRect VersionLine();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    ui::CDIBitmap picture_;
    ui::CPalette palette_;
    bool paletteMade_ = false;
};

// The splash while it exists during start-up, else null.
extern CSplashDlg* splash;

} // namespace app
