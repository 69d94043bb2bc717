#pragma once
// While the program blocks its user-interface thread (an exchange with the
// sequencer, a conversion) it still lets its windows repaint and answer the
// window system. InputGate is the event filter that keeps the user out
// meanwhile: no click or key can start a second command, and no window
// closes.

#include <QObject>

class QWidget;

namespace ui {

// While it is installed, user input reaches only the widgets below `allowed`
// (none when null); every other input event and every close request of a
// window is dropped.
class InputGate : public QObject {
    Q_OBJECT
public:
    InputGate();
    ~InputGate() override;
    void SetAllowed(QWidget* allowed) { allowed_ = allowed; }
    static bool IsUserInput(int eventType);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* allowed_ = nullptr;
};

// Processes pending events with an InputGate installed on the application:
// repaints and window-system traffic go through; user input reaches only
// `allowed` (and its children), everything else is dropped.
void ProcessEventsGated(InputGate& gate);
void ProcessEventsGated(QWidget* allowed = nullptr);

} // namespace ui
