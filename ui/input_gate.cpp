/*
 * Filters the application's events for the length of one processEvents call, dropping close
 * requests and any user input not meant for the allowed widget. One form uses a gate the caller
 * keeps, the other builds one for a single round.
 */
#include "ui/input_gate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace ui {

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
    // Only input can be let through: a close request is refused even for the allowed window.
    if (allowed_ != nullptr && input) {
        // Qt delivers input to the native window object first and to the widget after that, so
        // both have to pass.
        if (watched == allowed_->windowHandle())
            return false;
        if (auto* w = qobject_cast<QWidget*>(watched); w != nullptr && (w == allowed_ || allowed_->isAncestorOf(w)))
            return false;
    }
    // Swallowing the event alone would leave it accepted, and the window would close; ignoring it
    // refuses the request.
    if (event->type() == QEvent::Close)
        event->ignore();
    return true;
}

void ProcessEventsGated(InputGate& gate) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    app->installEventFilter(&gate);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app->removeEventFilter(&gate);
}

void ProcessEventsGated(QWidget* allowed) {
    InputGate gate;
    gate.SetAllowed(allowed);
    ProcessEventsGated(gate);
}

} // namespace ui
