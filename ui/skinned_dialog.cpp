/*
 * Runs a modal dialog whose background is a bitmap, with drawing kept in an off-screen image that
 * paintEvent copies to the window. Initialise calls the creation hooks once, in a fixed order,
 * before the dialog is executed. RenderFull rebuilds the image from the bitmap and PaintOverlays,
 * while DrawNow paints on top of what is there. A rebuild discards such additions, so whatever
 * must last has to be drawn by PaintOverlays too.
 */
#include "ui/skinned_dialog.h"

#include "ui/resources.h"
#include "ui/skin.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace ui {

void CentreOnDesktop(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect desk = screen->geometry();
    // The frame is known only once the window is shown; before that the
    // window is centred by its own size.
    const QRect frame = window->isVisible() ? window->frameGeometry() : window->geometry();
    // On a desktop 1920 wide starting at 0, a dialog 328 wide lands at (1920 - 328) / 2 = 796.
    // Adding the desktop's origin keeps it on its own screen.
    const int x = desk.x() + (desk.width() - frame.width()) / 2;
    const int y = desk.y() + (desk.height() - frame.height()) / 2;
    // A top-level window's position is that of its frame.
    window->move(x, y);
}

CSkinnedDialog::CSkinnedDialog(unsigned backgroundId, const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), backgroundId_(backgroundId) {
    setWindowTitle(caption);
    // The picture is the whole background: nothing is erased under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setModal(true);
}

CSkinnedDialog::~CSkinnedDialog() = default;

bool CSkinnedDialog::Initialise() {
    // A failure is remembered too: later calls return the first outcome without another message.
    if (initTried_)
        return initialised_;
    initTried_ = true;
    CreateLists();
    if (!background_.LoadFromResource(backgroundId_)) {
        ReportResourceUnavailable(this);
        return false;
    }
    CreateButtons();
    SizeToBitmap();
    // Runs last because overrides may draw, which needs the lists, the picture and the final size.
    AfterSizing();
    initialised_ = true;
    return true;
}

int CSkinnedDialog::exec() {
    if (!Initialise())
        return kInitFailed;
    return QDialog::exec();
}

// The arguments are edges, not a size: 104, 83, 224, 108 makes a button of 120 x 25.
QPushButton* CSkinnedDialog::AddButton(const QString& caption, int left, int top, int right, int bottom, int id,
                                       bool isDefault) {
    auto* button = new QPushButton(caption, this);
    button->setGeometry(left, top, right - left, bottom - top);
    button->setStyleSheet(skin::ButtonStyle());
    button->setFont(listFont ? *listFont : MakeListFont());
    // With auto-default on, a focused button would take over the Enter key from the one marked as
    // default.
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    if (isDefault)
        button->setFocus(Qt::OtherFocusReason);
    button->show();
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    buttons_[id] = button;
    return button;
}

QPushButton* CSkinnedDialog::Button(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

void CSkinnedDialog::SetButtonCaption(int id, const QString& caption) {
    if (QPushButton* b = Button(id))
        b->setText(caption);
}

void CSkinnedDialog::SizeToBitmap() {
    // Qt sizes the client area directly; the frame is the window manager's.
    setFixedSize(background_.GetSize());
    surfaceValid_ = false;
    CentreOnDesktop(this);
}

void CSkinnedDialog::OnCommand(int id) {
    if (id == IdOk || id == IdCancel)
        done(id);
}

// Escape arrives here; going through OnCommand lets a derived class handle it like any other
// command.
void CSkinnedDialog::reject() { OnCommand(IdCancel); }

void CSkinnedDialog::EnsureSurface() {
    const QSize size = background_.IsEmpty() ? this->size() : background_.GetSize();
    if (surface_.size() != size) {
        surface_ = QImage(size, QImage::Format_RGB32);
        surfaceValid_ = false;
    }
    if (!surfaceValid_)
        RenderFull();
}

// The surface is marked valid and the painter published before the overlays run. A nested DrawNow
// then uses this painter; a second one on the same image would fail to begin.
void CSkinnedDialog::RenderFull() {
    surface_.fill(Qt::black);
    QPainter dc(&surface_);
    background_.Draw(dc, QRect(QPoint(0, 0), surface_.size()));
    // Overlays of a full paint often are the dialog's update routines, which
    // draw through DrawNow: they paint with this painter meanwhile.
    surfaceValid_ = true;
    activePainter_ = &dc;
    PaintOverlays(dc);
    activePainter_ = nullptr;
}

void CSkinnedDialog::DrawNow(const std::function<void(QPainter&)>& draw) {
    if (activePainter_ != nullptr) {
        activePainter_->save();
        draw(*activePainter_);
        activePainter_->restore();
        return;
    }
    EnsureSurface();
    {
        // The painter must end before the repaint reads the image.
        QPainter dc(&surface_);
        draw(dc);
    }
    // repaint() draws at once, so the change shows even if the caller then blocks the event loop.
    if (isVisible())
        repaint();
}

void CSkinnedDialog::RepaintNow() {
    surfaceValid_ = false;
    EnsureSurface();
    if (isVisible())
        repaint();
}

void CSkinnedDialog::paintEvent(QPaintEvent* event) {
    EnsureSurface();
    QPainter painter(this);
    // Surface and window share coordinates, so only the exposed part is copied.
    painter.drawImage(event->rect().topLeft(), surface_, event->rect());
}

} // namespace ui
