/*
 * Builds the small status windows and keeps them painted while their caller blocks the thread.
 * Each constructor adds its controls, centres the window and ends in ShowAndPaintNow(), so the
 * window is on the screen when construction returns. After that, SetPos() and SetTimeLeft()
 * repaint just their own control synchronously, as a queued update would wait for an event loop
 * that may not be running. Cancel does not close the window; it is reported once through the
 * callback.
 */
#include "ui/status_windows.h"

#include "ui/input_gate.h"
#include "ui/resources.h"
#include "ui/skin.h"
#include "ui/skinned_dialog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

namespace ui {

// The division truncates: 150 pixels at position 1 of 100 give 1, at 50 give 75. A negative
// position clamps to 0 and one past the maximum to the full width. The check on maximum also keeps
// the division from meeting zero.
int ProgressFillWidth(int innerWidth, int32_t position, int32_t maximum) {
    if (innerWidth <= 0)
        return 0;
    if (maximum <= 0)
        return innerWidth;
    // 64 bits: a width of a few hundred pixels times a position of millions
    // overflows 32.
    const int64_t fill = int64_t(innerWidth) * int64_t(position) / int64_t(maximum);
    return int(std::clamp<int64_t>(fill, 0, innerWidth));
}

CProgressBarFrame::CProgressBarFrame(QWidget* parent) : QFrame(parent) {}

QRect CProgressBarFrame::InnerRect() const { return rect().adjusted(1, 1, -1, -1); }

// While the bar is hidden only the width is stored, and the first paint shows it. Once visible it
// uses repaint(), which draws before returning, where update() would only queue.
void CProgressBarFrame::FillTo(int width) {
    // Never cleared: a smaller fill leaves the wider one standing.
    filled_ = std::max(filled_, std::clamp(width, 0, InnerRect().width()));
    if (isVisible())
        repaint();
}

void CProgressBarFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(skin::DialogEdgeLight);
    p.setBrush(skin::DialogField);
    // A one-pixel pen draws an outline one pixel beyond the rectangle's width and height, hence
    // the -1; the frame then lies exactly around InnerRect().
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect inner = InnerRect();
    if (filled_ > 0)
        p.fillRect(QRect(inner.left(), inner.top(), filled_, inner.height()), skin::ProgressFill);
}

// With a Cancel button the window is 14 units taller. The button starts at cy - 2 and is 12 high,
// so it ends at cy + 10, 4 units above the new bottom edge.
CProgressDlg::CProgressDlg(int cx, int cy, unsigned iconId, const QString& text, bool withCancel,
                           std::function<void()> onCancel)
    : CPlainDialog(cx, withCancel ? cy + 14 : cy, QString()), onCancel_(std::move(onCancel)) {
    AddIcon(iconId, 8, 7);
    AddText(text, 53, 8, 124, 10, true);
    bar_ = new CProgressBarFrame(this);
    bar_->setGeometry(Units().Rect(41, 20, 152, 8));
    Register(IdBar, bar_);
    timeLeft_ = AddText(QString(), 177, 8, 46, 10);
    timeLeft_->setObjectName(QStringLiteral("timeLeft"));
    timeLeft_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    timeLeft_->setWordWrap(false);
    if (withCancel)
        cancel_ = AddButton(QStringLiteral("Cancel"), IdCancel, (cx - 50) / 2, cy - 2, 50, 12, true);
    CentreOnDesktop(this);
    // Comes last because it paints the window at once: controls added later would miss that paint.
    ShowAndPaintNow(this);
}

// Does not repaint; a new maximum counts from the next SetPos(), and even then the bar cannot
// shrink.
void CProgressDlg::SetRange(int32_t minimum, int32_t maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

void CProgressDlg::SetPos(int32_t position) {
    position_ = position;
    bar_->FillTo(ProgressFillWidth(bar_->InnerRect().width(), position, maximum_));
}

void CProgressDlg::SetTimeLeft(const QString& text) {
    // An unchanged text returns early, which spares a synchronous repaint when the caller reports
    // more often than the text changes.
    if (timeLeft_->text() == text)
        return;
    timeLeft_->setText(text);
    if (isVisible())
        timeLeft_->repaint();
}

void CProgressDlg::OnCommand(int id) {
    // Only the Cancel button (or Escape when there is one) does anything:
    // the window itself is closed by the transfer that opened it.
    if (id != IdCancel || cancel_ == nullptr || cancelPressed_)
        return;
    // Set before the callback runs, so CancelPressed() is already true inside it and a second
    // command arriving meanwhile is ignored.
    cancelPressed_ = true;
    cancel_->setEnabled(false);
    if (onCancel_)
        onCancel_();
}

CSendProgressDlg::CSendProgressDlg(bool withCancel, std::function<void()> onCancel)
    : CProgressDlg(227, 36, resid::IconSending, QStringLiteral("Now sending the bulk data..."), withCancel,
                   std::move(onCancel)) {}

CReceiveProgressDlg::CReceiveProgressDlg(bool withCancel, std::function<void()> onCancel)
    : CProgressDlg(227, 39, resid::IconReceiving, QStringLiteral("Now receiving the bulk data..."), withCancel,
                   std::move(onCancel)) {}

CSafetyCopyProgressDlg::CSafetyCopyProgressDlg(bool withCancel, std::function<void()> onCancel)
    : CProgressDlg(227, 39, resid::IconReceiving, QStringLiteral("Saving a safety copy..."), withCancel,
                   std::move(onCancel)) {}

CConnectStatusDlg::CConnectStatusDlg() : CPlainDialog(253, 47, QString()) {
    AddIcon(resid::IconSequencer, 23, 13);
    AddIcon(resid::IconComputer, 205, 12);
    AddText(QStringLiteral("Now confirming the connection..."), 60, 19, 134, 10, true);
    CentreOnDesktop(this);
    ShowAndPaintNow(this);
}

CConvertingDlg::CConvertingDlg() : CPlainDialog(253, 47, QString()) {
    AddIcon(resid::IconMidiFile, 23, 13);
    AddText(QStringLiteral("Now converting..."), 71, 19, 113, 10, true);
    CentreOnDesktop(this);
    ShowAndPaintNow(this);
}

// The order matters: the window must be shown before the pending events can map it, and mapped
// before repaint() can reach the screen.
void ShowAndPaintNow(QWidget* window) {
    window->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) // it has no stacking
        window->raise();
    // Mapping a window is asynchronous on most window systems: let the
    // window system's answer in (without letting the user in), then paint
    // the whole window before the caller blocks.
    ProcessEventsGated(nullptr);
    window->repaint();
}

} // namespace ui
