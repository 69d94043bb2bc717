/*
 * Construction loads the picture, which fixes the window's size and place; each paint then draws
 * it at the top-left corner and writes the version over it. When no picture is loaded, painting
 * fills the window with grey instead, and a left click still ends the dialog.
 */
#include "app/splash_dlg.h"

#include "app/placement.h"
#include "ui/resources.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>

namespace resid = ui::resid;

namespace app {

CSplashDlg* splash = nullptr;

QString CSplashDlg::VersionText() { return QStringLiteral("Version " NOVODESK_VERSION); }

// Covers rows 322 to 335, counted from the picture's top, so a picture of another size needs new
// numbers here.
QRect CSplashDlg::VersionLine() { return QRect(0, 322, 342, 14); }

CSplashDlg::CSplashDlg(Use use, QWidget* parent)
    : QDialog(parent, (use == Use::Splash ? Qt::SplashScreen : Qt::Dialog) | Qt::FramelessWindowHint) {
    setWindowTitle(QStringLiteral("NOVODESK"));
    // Qt no longer clears the background, so paintEvent must cover every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    OnInitDialog();
}

bool CSplashDlg::OnInitDialog() {
    if (!picture_.LoadFromResource(resid::Splash)) return false;
    // A repeated call keeps the palette already made; if making it failed, the next call tries
    // again and painting passes null meanwhile.
    if (!paletteMade_) paletteMade_ = picture_.MakePalette(palette_) != 0;
    const QSize size = picture_.GetSize();
    setFixedSize(size); // no frame: the client area is the window
    move(app::CentredTopLeft(app::ScreenRect(), size));
    return true;
}

void CSplashDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (picture_.IsEmpty()) {
        p.fillRect(rect(), QColor(192, 192, 192));
        return;
    }
    picture_.Draw(p, QRect(QPoint(0, 0), picture_.GetSize()), paletteMade_ ? &palette_ : nullptr);
    // The picture's small lettering: Liberation Sans of 9 pixels, a little
    // spaced, in the dim teal of its tag lines.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(9);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    font.setHintingPreference(QFont::PreferFullHinting);
    p.setFont(font);
    p.setPen(QColor(84, 120, 124));
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.drawText(VersionLine(), Qt::AlignHCenter | Qt::AlignTop, VersionText());
}

void CSplashDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        done(0);
        return;
    }
    QDialog::mousePressEvent(event);
}

} // namespace app
