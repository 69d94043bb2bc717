#include "ui/gui_link_ui.h"

#include "ui/skin.h"
#include "ui/status_windows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

using devicelink::ProgressWindow;
using devicelink::StatusWindow;
using devicelink::TimeLeftMs;
using devicelink::TimeLeftText;

namespace ui {

GuiLinkUi::GuiLinkUi() : gate_(std::make_unique<InputGate>()) {}

GuiLinkUi::~GuiLinkUi() {
    if (waitCursor_)
        SetProgramCursor(arrowCursor);
}

void GuiLinkUi::ShowStatus(StatusWindow which) {
    if (which == StatusWindow::Connect)
        cancelled_ = false; // a new command begins
    status_.reset();
    if (which == StatusWindow::Connect)
        status_ = std::make_unique<CConnectStatusDlg>();
    else
        status_ = std::make_unique<CConvertingDlg>();
}

void GuiLinkUi::HideStatus(StatusWindow) { status_.reset(); }

void GuiLinkUi::OpenProgress(ProgressWindow which) {
    // A new transfer, a new Cancel button: a cancel of an earlier transfer
    // (in the same dialog, for one) does not reach this one.
    cancelled_ = false;
    progress_.reset();
    maximum_ = 0;
    pace_ = {};
    auto onCancel = [this] { cancelled_ = true; };
    switch (which) {
    case ProgressWindow::Send: progress_ = std::make_unique<CSendProgressDlg>(true, onCancel); break;
    case ProgressWindow::Receive: progress_ = std::make_unique<CReceiveProgressDlg>(true, onCancel); break;
    case ProgressWindow::SafetyCopy: progress_ = std::make_unique<CSafetyCopyProgressDlg>(true, onCancel); break;
    }
    gate_->SetAllowed(progress_.get());
}

void GuiLinkUi::SetRange(int32_t minimum, int32_t maximum) {
    maximum_ = maximum;
    if (progress_)
        progress_->SetRange(minimum, maximum);
}

void GuiLinkUi::SetPos(int32_t position) {
    if (!progress_)
        return;
    progress_->SetPos(position);
    progress_->SetTimeLeft(QString::fromStdString(TimeLeftText(TimeLeftMs(pace_, position, maximum_))));
}

void GuiLinkUi::SetPace(devicelink::ProgressPace pace) { pace_ = pace; }

void GuiLinkUi::CloseProgress() {
    gate_->SetAllowed(nullptr);
    progress_.reset();
}

void GuiLinkUi::SetWaitCursor(bool wait) {
    if (waitCursor == nullptr || arrowCursor == nullptr)
        LoadCursors();
    waitCursor_ = wait;
    SetProgramCursor(wait ? waitCursor : arrowCursor);
}

void GuiLinkUi::DuringWait() {
    // Repaints, window-system traffic and the Cancel button get through;
    // every other input and every close request is dropped by the gate.
    ProcessEventsGated(*gate_);
}

bool GuiLinkUi::CancelRequested() { return cancelled_ || ending_; }

void GuiLinkUi::EndEveryExchange() { ending_ = true; }

bool GuiLinkUi::Busy() const { return status_ != nullptr || progress_ != nullptr || waitCursor_; }

} // namespace ui
