#pragma once
// The GUI's message box: platform::ShowMessage's presenter in novodesk.
// Every failure and question of the device and file operations reaches the
// user through it. In novodesk an operation's `owner` is always the widget
// (QWidget*) whose window owns the box, or null for none.

#include "platform/messagebox.h"

#include <QMessageBox>

namespace app {

class QtMessageBox final : public platform::MessagePresenter {
public:
    int Show(const void* owner, const std::string& text, const std::string& caption, unsigned flags) override;
};

// The buttons and icon a set of message-box flags asks for.
QMessageBox::StandardButtons ButtonsForFlags(unsigned flags);
QMessageBox::Icon IconForFlags(unsigned flags);
// The answer (platform::IdOk, IdCancel, IdYes, IdNo) for the button pressed;
// a box closed without a button answers as its Cancel (or No when it has no
// Cancel, or OK when it has only OK).
int AnswerForButton(QMessageBox::StandardButton pressed, unsigned flags);

} // namespace app
