#pragma once
// The port selection dialog: a MIDI IN and a MIDI OUT drop-down list of the
// devices by product name. It is laid out in Japanese; only the cancel
// button's text changes on other systems. Part of the dialog module
// (portlib/port_dialog_module.h): it shows the lists it is given and never
// asks the MIDI device layer itself.

#include "portlib/port_dialog_module.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

namespace portlib {

// 1 when the system's language is not Japanese, 0 when it is: the language
// flag, taken once when the dialog module is first used.
int SystemLanguageFlag();

class CPortSelectDlg : public QDialog {
public:
    // Empty strings keep the dialog's own caption and labels.
    CPortSelectDlg(const QString& caption, const QString& inputLabel, const QString& outputLabel,
                   PortDialogPort& input, PortDialogPort& output, int languageFlag, QWidget* parent = nullptr);

    // Runs the dialog; on OK the two ports' deviceNumber take the chosen
    // device numbers and the result is true.
    bool RunModal();

    // Each entry carries its device number (a device whose capabilities
    // could not be read is not in the lists and shifts no number).
    int ChosenInput() const { return chosenInput_; }
    int ChosenOutput() const { return chosenOutput_; }

    QComboBox* inputList() const { return inputList_; }
    QComboBox* outputList() const { return outputList_; }
    QLabel* inputLabel() const { return inputLabel_; }
    QLabel* outputLabel() const { return outputLabel_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;

private:
    PortDialogPort& input_;
    PortDialogPort& output_;
    QComboBox* inputList_;
    QComboBox* outputList_;
    QLabel* inputLabel_;
    QLabel* outputLabel_;
    QPushButton* ok_;
    QPushButton* cancel_;
    int chosenInput_ = 0;
    int chosenOutput_ = 0;
};

} // namespace portlib
