/*
 * Keeps a fixed array of text lines and shows a two-column window of it that clicks, keys, the
 * wheel and the scroll bar move through. Painting reads count_, selection_ and scrollPos_, so
 * these have to change before a repaint is asked for. A click goes straight to SelectVisible,
 * while a key first scrolls its target into view and then goes through SetCurSel, as program calls
 * do. The scroll bar merely mirrors scrollPos_: its actions become codes for OnHScroll. The fill
 * functions replace the whole content, and CListDialog takes the posted notifications on the
 * parent's side.
 */
#include "ui/entry_list_ctrl.h"

#include "bulkfile/bulk_file.h"
#include "devicelink/device_session.h"
#include "ui/skin.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

using bulkfile::FormatListLine;
using bulkfile::PatternEntry;
using bulkfile::SongEntry;
using bulkfile::kPatternCount;
using bulkfile::kSongCount;

namespace ui {

QEvent::Type ListNotifyEvent::EventType() {
    // Qt hands out a new number at each registration; the static keeps the first one, so sender
    // and receiver compare the same type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

namespace {
constexpr int kScrollBarHeight = 17;
constexpr int kColumnLeft[2] = {3, 163};
constexpr int kTop = 3;
} // namespace

CEntryListCtrl::CEntryListCtrl() : QWidget(nullptr) {
    // No background of its own: the parent's picture shows between the rows.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    scrollBar_ = new QScrollBar(Qt::Horizontal, this);
    scrollBar_->setGeometry(0, kHeight - kScrollBarHeight, kWidth, kScrollBarHeight);
    scrollBar_->setRange(0, kMaxScroll);
    scrollBar_->setSingleStep(1);
    scrollBar_->setPageStep(2);
    ShowScrollBar(false);
    // The bar's own stepping is replaced by the scroll codes' table.
    connect(scrollBar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
        int code = -1;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: code = LineLeft; break;
        case QAbstractSlider::SliderSingleStepAdd: code = LineRight; break;
        case QAbstractSlider::SliderPageStepSub: code = PageLeft; break;
        case QAbstractSlider::SliderPageStepAdd: code = PageRight; break;
        case QAbstractSlider::SliderMove: code = ThumbTrack; break;
        default: break;
        }
        // Qt has already moved the slider position by its own step when this signal comes, but not
        // yet the value. For a drag this is the position dragged to.
        const int thumb = scrollBar_->sliderPosition();
        if (code >= 0)
            OnHScroll(code, thumb);
        // Qt takes the slider position over as the value once the handler returns, so it is set
        // back to scrollPos_, the position the painting goes by.
        scrollBar_->setSliderPosition(scrollPos_);
    });
}

CEntryListCtrl::~CEntryListCtrl() = default;

int CEntryListCtrl::Create(int left, int top, QWidget* parent, int controlId) {
    controlId_ = controlId;
    if (parent == nullptr)
        return 0;
    setParent(parent);
    setGeometry(left, top, kWidth, kHeight);
    setFocusPolicy(Qt::StrongFocus);
    {
        const QSignalBlocker block(scrollBar_);
        scrollBar_->setRange(0, kMaxScroll);
        scrollBar_->setValue(0);
    }
    scrollPos_ = 0;
    ShowScrollBar(false);
    show();
    created_ = true;
    return 1;
}

void CEntryListCtrl::ResetContent() {
    count_ = 0;
    selection_ = -1;
    for (QString& line : lines_)
        line.clear();
    {
        const QSignalBlocker block(scrollBar_);
        scrollBar_->setValue(0);
    }
    scrollPos_ = 0;
    ShowScrollBar(false);
    update();
}

int CEntryListCtrl::AddString(int index, const QString& text) {
    if (index != -1 || count_ >= kMaxLines)
        return -1;
    lines_[static_cast<size_t>(count_)] = text;
    ++count_;
    if (count_ > kSlots)
        ShowScrollBar(true);
    update();
    return 0;
}

QString CEntryListCtrl::GetText(int line) const {
    // Checked against the capacity, not count_: a line not filled since the last reset gives an
    // empty string.
    if (line < 0 || line >= kMaxLines)
        return {};
    return lines_[static_cast<size_t>(line)];
}

void CEntryListCtrl::ShowScrollBar(bool canScroll) {
    // A list that fits its 20 slots has nothing to scroll: its bar is not
    // shown at all rather than shown dead.
    scrollBar_->setEnabled(canScroll);
    scrollBar_->setVisible(canScroll);
}

bool CEntryListCtrl::ArrowsEnabled() const { return scrollBar_->isEnabled(); }

// Slot 13 is row 3 of the right column: left edge 163, top edge 3 * 18 + 3 = 57.
QRect CEntryListCtrl::SlotRect(int slot) {
    const int column = slot < kRows ? 0 : 1;
    return QRect(kColumnLeft[column], (slot % kRows) * kRowHeight + kTop, kSlotWidth, kRowHeight);
}

bool CEntryListCtrl::IsVisibleLine(int line) const {
    return line >= scrollPos_ * kRows && line < scrollPos_ * kRows + kSlots;
}

QRect CEntryListCtrl::LineRect(int line) const { return SlotRect(line - scrollPos_ * kRows); }

int CEntryListCtrl::SetCurSel(int index) {
    if (index < 0 || index >= count_)
        return -1;
    if (index == selection_)
        return 0;
    if (!IsVisibleLine(index)) {
        if (count_ > kSlots)
            SetScroll(index / kRows);
        selection_ = static_cast<int16_t>(index);
        update();
        Notify();
        return 0;
    }
    SelectVisible(index);
    return 0;
}

void CEntryListCtrl::SelectVisible(int line) {
    const int old = selection_;
    // Set before the repaints, because paintEvent runs within them and picks the colours by
    // comparing with selection_.
    selection_ = static_cast<int16_t>(line);
    // The old and the new line are redrawn at once, nothing else.
    if (old >= 0 && IsVisibleLine(old))
        repaint(LineRect(old));
    repaint(LineRect(line));
    Notify();
}

void CEntryListCtrl::Notify() {
    // Qt owns the event once it is posted and deletes it after delivery. A control without a
    // parent posts nothing.
    if (QWidget* parent = parentWidget())
        QCoreApplication::postEvent(parent, new ListNotifyEvent(controlId_, kSelectionNotification, this));
}

// Moves the position and the bar only; the caller has to ask for the repaint.
void CEntryListCtrl::SetScroll(int position) {
    scrollPos_ = std::clamp(position, 0, kMaxScroll);
    const QSignalBlocker block(scrollBar_);
    scrollBar_->setValue(scrollPos_);
}

int CEntryListCtrl::ScrollTarget(int code, int current, int thumb) {
    int next = current;
    switch (code) {
    case LineLeft: next = current - 1; break;
    case LineRight: next = current + 1; break;
    case PageLeft: next = current - 2; break;
    case PageRight: next = current + 2; break;
    case ThumbPosition:
    case ThumbTrack: next = thumb; break;
    default: break;
    }
    // Two columns right from 4 gives 6, which is held at 5. A code without a case keeps the
    // current position.
    return std::clamp(next, 0, kMaxScroll);
}

void CEntryListCtrl::OnHScroll(int code, int thumb) {
    const int next = ScrollTarget(code, scrollPos_, thumb);
    // Scrolling against either end stops here and spares the full repaint.
    if (next == scrollPos_)
        return;
    SetScroll(next);
    repaint();
}

bool CEntryListCtrl::OnLButtonDown(QPoint point) {
    int column = -1;
    for (int c = 0; c < 2; ++c) {
        // A QRect built from two corner points includes both, hence the - 1: the left column takes
        // x 3 to 154, and the rows take y 3 to 182.
        const QRect area(QPoint(kColumnLeft[c], kTop), QPoint(kColumnLeft[c] + kSlotWidth - 1, kTop + kRows * kRowHeight - 1));
        if (area.contains(point))
            column = c;
    }
    if (column < 0)
        return false;
    const int row = (point.y() - kTop) / kRowHeight;
    const int line = column * kRows + row + scrollPos_ * kRows;
    // A slot beyond the last line holds nothing to select.
    if (line >= kMaxLines || line >= count_)
        return true;
    // A click on the line already selected is taken but posts no notification.
    if (line != selection_)
        SelectVisible(line);
    return true;
}

void CEntryListCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnLButtonDown(event->position().toPoint())) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool CEntryListCtrl::OnKey(int key) {
    if (count_ == 0)
        return false;
    const int from = selection_ < 0 ? 0 : selection_;
    int to;
    switch (key) {
    case Qt::Key_Up: to = from - 1; break;
    case Qt::Key_Down: to = from + 1; break;
    case Qt::Key_Left: to = from - kRows; break;
    case Qt::Key_Right: to = from + kRows; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = count_ - 1; break;
    default: return false;
    }
    to = std::clamp(to, 0, count_ - 1);
    // A line out of view is scrolled in by as little as one column.
    if (!IsVisibleLine(to) && count_ > kSlots) {
        const int column = to / kRows;
        SetScroll(column < scrollPos_ ? column : column - 1);
        // SelectVisible redraws two lines at most, and SetCurSel redraws nothing when the line is
        // already selected, so the scrolled page needs its own update.
        update();
    }
    SetCurSel(to);
    return true;
}

void CEntryListCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier && OnKey(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CEntryListCtrl::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    const int step = delta.y() != 0 ? delta.y() : -delta.x();
    if (step != 0 && ArrowsEnabled())
        OnHScroll(step < 0 ? LineRight : LineLeft, 0);
    // Accepted even when nothing scrolls, so that the wheel does not go on to the parent.
    event->accept();
}

void CEntryListCtrl::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    // Each slot less its bottom row: the picture's row shows as the line
    // between rows.
    for (int s = 0; s < kSlots; ++s)
        dc.fillRect(SlotRect(s).adjusted(0, 0, 0, -1), skin::ListBackground);
    dc.setFont(listFont ? *listFont : MakeListFont());
    for (int line = 0; line < count_; ++line) {
        if (!IsVisibleLine(line))
            continue;
        const bool selected = line == selection_;
        const QRect slot = LineRect(line).adjusted(0, 0, 0, -1);
        dc.fillRect(slot, selected ? skin::ListSelectedBackground : skin::ListBackground);
        dc.setPen(selected ? skin::ListSelectedText : skin::ListText);
        // Plain text: an ampersand shows as itself.
        dc.drawText(slot.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    lines_[static_cast<size_t>(line)]);
    }
}

namespace {
int Fill(CEntryListCtrl& list, int index, int isPattern, const uint8_t* songArea, const uint8_t* patternArea) {
    // The reset drops the selection too, so SetCurSel below sees a change and notifies even when
    // the index is the same as before.
    list.ResetContent();
    const int count = isPattern ? kPatternCount : kSongCount;
    for (int n = 1; n <= count; ++n) {
        const uint8_t* entry = isPattern ? PatternEntry(patternArea, n - 1) : SongEntry(songArea, n - 1);
        list.AddString(-1, QString::fromLatin1(FormatListLine(entry, n, isPattern != 0)));
    }
    return list.SetCurSel(index);
}
} // namespace

int FillDeviceList(const devicelink::DeviceSession& session, CEntryListCtrl& list, int index, int isPattern) {
    return Fill(list, index, isPattern, session.deviceSongList.data(), session.devicePatternList.data());
}

int FillFileList(const devicelink::DeviceSession& session, CEntryListCtrl& list, int index, int isPattern) {
    return Fill(list, index, isPattern, session.fileSongList.data(), session.filePatternList.data());
}

bool CListDialog::event(QEvent* event) {
    if (event->type() == ListNotifyEvent::EventType()) {
        auto* notify = static_cast<ListNotifyEvent*>(event);
        if (notify->code == CEntryListCtrl::kSelectionNotification)
            OnListNotify(notify->controlId);
        // Notifications with another code end here as well and do not reach the base dialog.
        return true;
    }
    return CSkinnedDialog::event(event);
}

} // namespace ui
