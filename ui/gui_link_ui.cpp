#include "ui/gui_link_ui.h"

#include "ui/skin.h"
#include "ui/status_windows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

InputGate::InputGate() = default;
InputGate::~InputGate() = default;

bool InputGate::IsUserInput(int type) {
    switch (QEvent::Type(type)) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return true;
    default:
        return false;
    }
}

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
    const bool input = IsUserInput(event->type());
    if (!input && event->type() != QEvent::Close)
        return false;
    if (allowed_ != nullptr && input) {
        if (watched == allowed_->windowHandle())
            return false;
        if (auto* w = qobject_cast<QWidget*>(watched); w != nullptr && (w == allowed_ || allowed_->isAncestorOf(w)))
            return false;
    }
    if (event->type() == QEvent::Close)
        event->ignore();
    return true;
}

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
    progress_.reset();
    auto onCancel = [this] { cancelled_ = true; };
    if (which == ProgressWindow::Send)
        progress_ = std::make_unique<CSendProgressDlg>(true, onCancel);
    else
        progress_ = std::make_unique<CReceiveProgressDlg>(true, onCancel);
    gate_->SetAllowed(progress_.get());
}

void GuiLinkUi::SetRange(int32_t minimum, int32_t maximum) {
    if (progress_)
        progress_->SetRange(minimum, maximum);
}

void GuiLinkUi::SetPos(int32_t position) {
    if (progress_)
        progress_->SetPos(position);
}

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
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    // Repaints, window-system traffic and the Cancel button get through;
    // every other input and every close request is dropped by the gate.
    app->installEventFilter(gate_.get());
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app->removeEventFilter(gate_.get());
}

bool GuiLinkUi::CancelRequested() { return cancelled_; }

bool GuiLinkUi::Busy() const { return status_ != nullptr || progress_ != nullptr || waitCursor_; }
