// Plain dialogs laid out from a template: control places in dialog units,
// radio groups, commands.

#include "ui/plain_dialog.h"
#include "ui_test_support.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

using ui::CPlainDialog;
using ui::DialogUnits;

namespace {

// The send choice's template: three radio buttons in one group, then a
// second group of two, and OK.
class ChoiceDialog : public CPlainDialog {
public:
    ChoiceDialog() : CPlainDialog(175, 138, QString()) {
        AddRadio(QStringLiteral("ALL(All data in the Novo bulk file)"), 101, 33, 57, 121, 10, true);
        AddRadio(QStringLiteral("One Song"), 102, 33, 69, 100, 10, false);
        AddRadio(QStringLiteral("One Pattern"), 1002, 33, 81, 101, 10, false);
        AddRadio(QStringLiteral("Add to SMF."), 350, 59, 100, 74, 8, true);
        AddRadio(QStringLiteral("Don't add to SMF."), 351, 59, 110, 83, 8, false);
        AddButton(QStringLiteral("OK"), IdOk, 68, 113, 50, 12, true);
    }
    using CPlainDialog::CheckedRadio;
    using CPlainDialog::CheckRadio;
};

class PlainDialog : public ::testing::Test {
protected:
    void SetUp() override { uitest::App(); }
};

TEST_F(PlainDialog, RadioButtonsFormOneGroupFromTheButtonThatStartsIt) {
    ChoiceDialog dialog;
    EXPECT_EQ(dialog.CheckedRadio(101), -1);
    dialog.CheckRadio(101, 0);
    dialog.CheckRadio(350, 1);
    static_cast<QRadioButton*>(dialog.Control(1002))->click();
    EXPECT_EQ(dialog.CheckedRadio(101), 2);
    EXPECT_FALSE(static_cast<QRadioButton*>(dialog.Control(101))->isChecked());
    EXPECT_EQ(dialog.CheckedRadio(350), 1); // the other group kept its choice
    EXPECT_EQ(dialog.CheckedRadio(102), -1); // not the start of a group
}

TEST_F(PlainDialog, ControlsSitAtTheirTemplatePlacesInPixels) {
    ChoiceDialog dialog;
    const DialogUnits& u = dialog.Units();
    EXPECT_EQ(dialog.size(), u.Size(175, 138));
    EXPECT_EQ(dialog.Control(CPlainDialog::IdOk)->geometry(), u.Rect(68, 113, 50, 12));
    EXPECT_EQ(dialog.Control(102)->geometry(), u.Rect(33, 69, 100, 10));
    EXPECT_FALSE(dialog.HasCaption());
}

TEST_F(PlainDialog, OkAndEscapeEndTheDialogWithTheirResults) {
    for (int id : {CPlainDialog::IdOk, CPlainDialog::IdCancel}) {
        ChoiceDialog dialog;
        QTimer::singleShot(0, &dialog, [&dialog, id] {
            if (id == CPlainDialog::IdOk)
                static_cast<QPushButton*>(dialog.Control(CPlainDialog::IdOk))->click();
            else
                dialog.reject();
        });
        EXPECT_EQ(dialog.exec(), id);
    }
}

} // namespace
