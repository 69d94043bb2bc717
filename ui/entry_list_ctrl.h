#pragma once
// CEntryListCtrl: the song and pattern list of the skinned dialogs. A child
// window that draws its own lines: up to 64 lines, shown 20 at a time in two
// columns of ten 18-pixel rows, scrolled sideways one column of ten at a time
// by a horizontal scroll bar (positions 0..5), with one selected line.
//
// Geometry (pixels, in the control): the window is 318 x 204 with the
// scroll bar along its bottom. Slot s (0-19) of the visible page has its
// left edge at 3 (s < 10) or 163, its top edge at (s % 10) * 18 + 3, and is
// 152 x 18. At scroll position p, line i shows in slot i - 10p when
// 10p <= i < 10p + 20.
//
// The control paints only its slots, each less its bottom pixel row; the
// parent's picture shows through everywhere else (the lines between rows).
//
// A change of the selection by a click or by SetCurSel is announced to the
// parent by a ListNotifyEvent that is posted, never sent: the parent sees it
// only after the operation that caused it has returned.

#include "ui/skinned_dialog.h"

namespace devicelink {
class DeviceSession;
}

#include <QEvent>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

class QScrollBar;

namespace ui {

// The posted command message: control id, notification code 1, the control.
class ListNotifyEvent : public QEvent {
public:
    static QEvent::Type EventType();
    ListNotifyEvent(int controlId, int code, QWidget* control)
        : QEvent(EventType()), controlId(controlId), code(code), control(control) {}
    int controlId;
    int code;
    QWidget* control;
};

class CEntryListCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 64;
    static constexpr int kWidth = 318;
    static constexpr int kHeight = 204;
    static constexpr int kRows = 10;
    static constexpr int kSlots = 20;
    static constexpr int kRowHeight = 18;
    static constexpr int kSlotWidth = 152;
    static constexpr int kMaxScroll = 5;
    static constexpr int kSelectionNotification = 1;

    // Horizontal scroll codes, as the scroll bar reports them.
    enum ScrollCode : int {
        LineLeft = 0,
        LineRight = 1,
        PageLeft = 2,
        PageRight = 3,
        ThumbPosition = 4,
        ThumbTrack = 5,
        Left = 6,
        Right = 7,
        EndScroll = 8,
    };

    CEntryListCtrl();
    ~CEntryListCtrl() override;

    // Makes the control a visible child of `parent` at (left, top), 318 x
    // 204, with its scroll bar at range 0..5, position 0, arrows disabled.
    // The control id is kept in any case. Nonzero on success.
    int Create(int left, int top, QWidget* parent, int controlId);

    void ResetContent();
    // index must be -1 (append); -1 when refused (other index, 64 lines held).
    int AddString(int index, const QString& text);
    // 0, or -1 when index is not below the line count.
    int SetCurSel(int index);
    int GetCurSel() const { return selection_; }
    int GetCount() const { return count_; }
    QString GetText(int line) const;
    int ControlId() const { return controlId_; }
    int ScrollPos() const { return scrollPos_; }
    // Whether the scroll bar's arrows can be used (more than 20 lines).
    bool ArrowsEnabled() const;
    QScrollBar* ScrollBar() const { return scrollBar_; }

    // Slot s of the visible page (0-19).
    static QRect SlotRect(int slot);
    // The new position a scroll code gives from `current`, clamped to 0..5.
    static int ScrollTarget(int code, int current, int thumb);

    // The message handlers: a left click at `point` (false when it fell
    // outside both columns and was left to the default handling), and a
    // horizontal scroll.
    bool OnLButtonDown(QPoint point);
    void OnHScroll(int code, int thumb);
    // Keyboard: Up / Down move the selection one line, Left / Right one
    // column of ten, Home / End to the first and last line; false for any
    // other key (left to the dialog: Enter, Escape, Tab).
    bool OnKey(int key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The wheel scrolls one column a step.
    void wheelEvent(QWheelEvent* event) override;

private:
    // Enables and shows the scroll bar, or disables and hides it.
    void ShowScrollBar(bool canScroll);
    bool IsVisibleLine(int line) const;
    QRect LineRect(int line) const;
    void SelectVisible(int line);
    void Notify();
    void SetScroll(int position);
    void UpdateArrows();

    int16_t count_ = 0;
    int16_t selection_ = -1;
    std::array<QString, kMaxLines> lines_;
    int controlId_ = 0;
    int scrollPos_ = 0;
    QScrollBar* scrollBar_ = nullptr;
    bool created_ = false;
};

// Fill the list with the 20 songs (isPattern 0) or the 64 patterns (1) of
// the sequencer's lists (deviceSongList / devicePatternList) or of the bulk
// file read last (fileSongList / filePatternList), one line per entry as
// FormatListLine writes it, then SetCurSel(index); its result is returned.
int FillDeviceList(const devicelink::DeviceSession& session, CEntryListCtrl& list, int index, int isPattern);
int FillFileList(const devicelink::DeviceSession& session, CEntryListCtrl& list, int index, int isPattern);

// A skinned dialog with lists: it turns the lists' posted notifications into
// OnListNotify calls.
class CListDialog : public CSkinnedDialog {
    Q_OBJECT
public:
    using CSkinnedDialog::CSkinnedDialog;

protected:
    virtual void OnListNotify(int /*controlId*/) {}
    bool event(QEvent* event) override;
    // The owner handed to the device and file operations for their messages.
    const void* Owner() const { return static_cast<const QWidget*>(this); }
};

} // namespace ui
