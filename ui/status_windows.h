#pragma once
// The four windows that stand on the screen while the program talks to the
// sequencer or converts a song. Each is created visible, without parent,
// centred on the desktop, from its template:
//
//   template 191  CConnectStatusDlg    253 x 47  "Now confirming the connection..."
//   template 103  CSendProgressDlg     227 x 36  "Now sending the bulk data..."
//   template 220  CReceiveProgressDlg  227 x 39  "Now receiving the bulk data..."
//   template 222  CConvertingDlg       253 x 47  "Now converting..."
//   (no template) CSafetyCopyProgressDlg 227 x 39 "Saving a safety copy..."
//                 the receive window's layout, for the copy made before a
//                 command replaces anything
//
// The transfers block the user-interface thread, so the progress bar is
// painted at once by SetPos, before the next message goes out.

#include "ui/plain_dialog.h"

#include <QFrame>

#include <cstdint>
#include <functional>

namespace ui {

// Width of the blue fill in a bar of `innerWidth` pixels: innerWidth x
// position / maximum in 64-bit integer arithmetic, between 0 and innerWidth.
// A maximum of 0 or below means a full bar.
int ProgressFillWidth(int innerWidth, int32_t position, int32_t maximum);

// Control 111: a black frame whose inside fills with blue. The fill only
// grows: a smaller position leaves the wider fill that is already shown.
class CProgressBarFrame : public QFrame {
    Q_OBJECT
public:
    explicit CProgressBarFrame(QWidget* parent);
    // The inside: the frame's client rectangle less 1 pixel on every side.
    QRect InnerRect() const;
    // Paints the fill of `width` pixels from the inner left edge at once.
    void FillTo(int width);
    int FilledWidth() const { return filled_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int filled_ = 0;
};

class CProgressDlg : public CPlainDialog {
    Q_OBJECT
public:
    static constexpr int IdBar = 111;

    // Stores both; only the maximum decides the fill.
    void SetRange(int32_t minimum, int32_t maximum);
    // Stores the position and paints the bar at once.
    void SetPos(int32_t position);
    int32_t Minimum() const { return minimum_; }
    int32_t Maximum() const { return maximum_; }
    int32_t Position() const { return position_; }
    CProgressBarFrame* Bar() const { return bar_; }
    // The time still to go ("0:12 left"), right of the window's text; empty
    // hides it. Painted at once, like the bar.
    void SetTimeLeft(const QString& text);
    QLabel* TimeLeftLabel() const { return timeLeft_; }

    // The Cancel button (null when the window has none) and what it calls.
    QPushButton* CancelButton() const { return cancel_; }
    bool CancelPressed() const { return cancelPressed_; }
    void OnCommand(int id) override;

protected:
    // `withCancel` adds a Cancel button under the bar (the window grows by
    // the button's row); `onCancel` is called when it is pressed.
    CProgressDlg(int cx, int cy, unsigned iconId, const QString& text, bool withCancel,
                 std::function<void()> onCancel);

private:
    int32_t minimum_ = 0;
    int32_t maximum_ = 100;
    int32_t position_ = 0;
    CProgressBarFrame* bar_ = nullptr;
    QLabel* timeLeft_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancelPressed_ = false;
    std::function<void()> onCancel_;
};

class CSendProgressDlg : public CProgressDlg {
    Q_OBJECT
public:
    explicit CSendProgressDlg(bool withCancel = false, std::function<void()> onCancel = {});
};

class CReceiveProgressDlg : public CProgressDlg {
    Q_OBJECT
public:
    explicit CReceiveProgressDlg(bool withCancel = false, std::function<void()> onCancel = {});
};

class CSafetyCopyProgressDlg : public CProgressDlg {
    Q_OBJECT
public:
    explicit CSafetyCopyProgressDlg(bool withCancel = false, std::function<void()> onCancel = {});
};

class CConnectStatusDlg : public CPlainDialog {
    Q_OBJECT
public:
    CConnectStatusDlg();
    void OnCommand(int) override {} // nothing ends it but its user
};

class CConvertingDlg : public CPlainDialog {
    Q_OBJECT
public:
    CConvertingDlg();
    void OnCommand(int) override {}
};

// Makes a just-created window visible and painted before the caller goes
// on blocking the user-interface thread.
void ShowAndPaintNow(QWidget* window);

} // namespace ui
