#include "app/qt_message_box.h"

#include "ui/dialog_units.h"
#include "ui/skin.h"

#include <QApplication>
#include <QWidget>

using ui::TemplateFont;
namespace skin = ui::skin;

namespace app {

QMessageBox::StandardButtons ButtonsForFlags(unsigned flags) {
    switch (flags & 0xF) {
    case platform::MbOkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case platform::MbYesNo: return QMessageBox::Yes | QMessageBox::No;
    case platform::MbYesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconForFlags(unsigned flags) {
    switch (flags & 0xF0) {
    case platform::MbIconStop: return QMessageBox::Critical;
    case platform::MbIconQuestion: return QMessageBox::Question;
    case platform::MbIconExclamation: return QMessageBox::Warning;
    case platform::MbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

int AnswerForButton(QMessageBox::StandardButton pressed, unsigned flags) {
    switch (pressed) {
    case QMessageBox::Ok: return platform::IdOk;
    case QMessageBox::Cancel: return platform::IdCancel;
    case QMessageBox::Yes: return platform::IdYes;
    case QMessageBox::No: return platform::IdNo;
    default: break;
    }
    // Closed by Escape or the window's close button.
    switch (flags & 0xF) {
    case platform::MbOkCancel:
    case platform::MbYesNoCancel: return platform::IdCancel;
    case platform::MbYesNo: return platform::IdNo;
    default: return platform::IdOk;
    }
}

int QtMessageBox::Show(const void* owner, const std::string& text, const std::string& caption, unsigned flags) {
    // The owner is only ever a widget of ours (see the header).
    auto* parent = const_cast<QWidget*>(static_cast<const QWidget*>(owner));
    QMessageBox box(IconForFlags(flags), QString::fromStdString(caption), QString::fromStdString(text),
                    ButtonsForFlags(flags), parent);
    box.setTextFormat(Qt::PlainText);
    // The same look and font as the plain dialogs that report successes.
    box.setObjectName(QStringLiteral("messageBox"));
    box.setFont(TemplateFont());
    skin::ApplyDialogLook(&box);
    // The first button is the default, as in the boxes these flags come from.
    if ((flags & 0xF) == platform::MbYesNo || (flags & 0xF) == platform::MbYesNoCancel)
        box.setDefaultButton(QMessageBox::Yes);
    else
        box.setDefaultButton(QMessageBox::Ok);
    if ((flags & 0xF) == platform::MbYesNo) box.setEscapeButton(QMessageBox::No);
    box.exec();
    return AnswerForButton(box.standardButton(box.clickedButton()), flags);
}

} // namespace app
