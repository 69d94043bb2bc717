#pragma once
// The plain dialogs: laid out from their templates in dialog units
// (ui/dialog_units.h) in the template font, in the program's dialog look
// (skin::ApplyDialogLook, shared with the message boxes). A template without caption makes a window
// without title bar, drawn with a raised border.

#include "ui/dialog_units.h"

#include <QDialog>
#include <QString>

#include <map>

class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace ui {

class CPlainDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int IdOk = 1;
    static constexpr int IdCancel = 2;

    // A template of cx x cy dialog units; an empty caption means none.
    CPlainDialog(int cx, int cy, const QString& caption, QWidget* parent = nullptr);
    ~CPlainDialog() override;

    const DialogUnits& Units() const { return units_; }
    // The control with id `id`, null when there is none.
    QWidget* Control(int id) const;
    bool HasCaption() const { return hasCaption_; }

    // A command from a button (its id), or 2 from the Escape key / close box.
    // The default ends the dialog with the id for 1 and 2.
    virtual void OnCommand(int id);
    // Escape (and a close request): command 2.
    void reject() override;

protected:
    // Controls, positions in dialog units (x, y, width, height).
    QLabel* AddIcon(unsigned iconId, int x, int y, int id = -1);
    // Static text: left-aligned and word-wrapped, or centred.
    QLabel* AddText(const QString& text, int x, int y, int cx, int cy, bool centred = false, int id = -1);
    QPushButton* AddButton(const QString& caption, int id, int x, int y, int cx, int cy, bool isDefault = false);
    QGroupBox* AddGroupBox(const QString& caption, int x, int y, int cx, int cy);
    // Automatic radio buttons; `startsGroup` opens a new exclusive group.
    QRadioButton* AddRadio(const QString& caption, int id, int x, int y, int cx, int cy, bool startsGroup);
    // A drop-down list (its height in the template includes the open list).
    QComboBox* AddDropList(int id, int x, int y, int cx, int cy);
    // A black frame.
    QFrame* AddBlackFrame(int id, int x, int y, int cx, int cy);

    // Index of the checked radio button of the group started by control
    // `firstId` (0 for the first), -1 when none is checked; and the reverse.
    int CheckedRadio(int firstId) const;
    void CheckRadio(int firstId, int index);

    void paintEvent(QPaintEvent* event) override;
    // Makes `w` reachable as Control(id).
    void Register(int id, QWidget* w);

private:
    DialogUnits units_;
    bool hasCaption_;
    std::map<int, QWidget*> controls_;
    std::map<int, QButtonGroup*> radioGroups_; // by first control id
    QButtonGroup* currentGroup_ = nullptr;
    int currentGroupFirst_ = -1;
};

} // namespace ui
