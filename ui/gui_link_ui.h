#pragma once
// The GUI's side of the device exchanges (devicelink/link_ui.h): the status
// and progress windows, the wait cursor, and what happens during every wait.
//
// During a wait the program processes its pending events so that every
// window stays painted and the desktop sees a responsive program, while an
// input gate swallows the user's input (mouse, keys, close requests) for
// every window except the progress window's Cancel button - no second
// command can start and the main window does not close mid-transfer.

#include "devicelink/link_ui.h"
#include "ui/input_gate.h"

#include <memory>

class QWidget;

namespace ui {

class CPlainDialog;
class CProgressDlg;

class GuiLinkUi final : public devicelink::LinkUi {
public:
    GuiLinkUi();
    ~GuiLinkUi() override;

    void ShowStatus(devicelink::StatusWindow which) override;
    void HideStatus(devicelink::StatusWindow which) override;
    void OpenProgress(devicelink::ProgressWindow which) override;
    void SetRange(int32_t minimum, int32_t maximum) override;
    void SetPos(int32_t position) override;
    void SetPace(devicelink::ProgressPace pace) override;
    void CloseProgress() override;
    void SetWaitCursor(bool wait) override;
    void DuringWait() override;
    int RepaintIntervalMs() const override { return kRepaintIntervalMs; }
    bool CancelRequested() override;

    // The program is ending (a signal): the running exchange and every one
    // after it are cancelled at their first wait.
    void EndEveryExchange();

    // True while a status or progress window is up or the wait cursor shows:
    // the main window refuses to close then.
    bool Busy() const;
    CPlainDialog* StatusDialog() const { return status_.get(); }
    CProgressDlg* ProgressDialog() const { return progress_.get(); }

    static constexpr int kRepaintIntervalMs = 50;

private:
    std::unique_ptr<CPlainDialog> status_;
    std::unique_ptr<CProgressDlg> progress_;
    std::unique_ptr<InputGate> gate_;
    bool waitCursor_ = false;
    int32_t maximum_ = 0;
    devicelink::ProgressPace pace_;
    // Set by the progress window's Cancel button; it cancels the transfer
    // whose window it is (and the waits left of it), cleared when the next
    // transfer opens its window or the next command begins.
    bool cancelled_ = false;
    bool ending_ = false;
};

} // namespace ui
