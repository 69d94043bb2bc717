#include "ui/confirm_dlg.h"

#include "ui/resources.h"
#include "ui/skinned_dialog.h"

namespace ui {

CVoiceHeaderDlg::CVoiceHeaderDlg(QWidget* parent) : CPlainDialog(206, 120, QString(), parent) {
    AddIcon(resid::IconMidiFile, 7, 13);
    AddText(QStringLiteral("Will convert to SMF."), 55, 17, 129, 18);
    AddGroupBox(QStringLiteral("Ambit voice data header"), 47, 51, 119, 36);
    AddRadio(QStringLiteral("Add to SMF."), IdAdd, 59, 63, 74, 8, true);
    AddRadio(QStringLiteral("Don't add to SMF."), IdDontAdd, 59, 75, 83, 8, false);
    AddButton(QStringLiteral("OK"), IdOk, 110, 97, 50, 12, true);
    // The member initialiser has already set choice to 0 here, so the dialog opens at the first
    // radio button, "Add to SMF.".
    CheckRadio(IdAdd, choice);
    CentreOnDesktop(this);
}

void CVoiceHeaderDlg::OnCommand(int id) {
    // The choice is taken over only when OK confirms it.
    if (id == IdOk)
        choice = CheckedRadio(IdAdd);
    // Runs last, since the base class may end the dialog on this id and the caller then reads
    // choice. With another id, choice keeps its earlier value.
    CPlainDialog::OnCommand(id);
}

// The icon position and the 50 x 12 button size are fixed here; the text box and button corners
// are parameters because the receive layout differs from the two send layouts.
CReadyDlg::CReadyDlg(int cx, int cy, const QString& text, int textX, int textY, int textCx, int textCy, int startX,
                     int startY, int cancelX, int cancelY, QWidget* parent)
    : CPlainDialog(cx, cy, QString(), parent) {
    AddIcon(resid::IconTransfer, 8, 8);
    AddText(text, textX, textY, textCx, textCy);
    AddButton(QStringLiteral("Start"), IdStart, startX, startY, 50, 12, true);
    AddButton(QStringLiteral("Cancel"), IdCancel, cancelX, cancelY, 50, 12);
    CentreOnDesktop(this);
}

CReadyReceiveDlg::CReadyReceiveDlg(QWidget* parent)
    : CReadyDlg(258, 62, QStringLiteral("Ready for data transfer. Click \"Start\" to receive the bulk data."), 43, 12,
                205, 20, 142, 43, 73, 44, parent) {}

CReadySendDlg::CReadySendDlg(QWidget* parent)
    : CReadyDlg(250, 60, QStringLiteral("Ready for data transfer. Click \"Start\" to send the bulk data."), 43, 11,
                196, 27, 141, 44, 73, 44, parent) {}

CReadySendSmfDlg::CReadySendSmfDlg(QWidget* parent)
    : CReadyDlg(250, 60, QStringLiteral("Ready for data transfer. Click \"Start\" to send the SMF data."), 43, 11,
                196, 27, 141, 44, 73, 44, parent) {}

CDoneDlg::CDoneDlg(int cx, int cy, const QString& text, int textX, int textY, int textCx, int textCy, int okX,
                   int okY, QWidget* parent)
    : CPlainDialog(cx, cy, QString(), parent) {
    AddText(text, textX, textY, textCx, textCy, true)->setObjectName(QStringLiteral("doneMessage"));
    AddButton(QStringLiteral("OK"), IdOk, okX, okY, 50, 12, true)->setObjectName(QStringLiteral("doneOk"));
    CentreOnDesktop(this);
}

CBulkSavedDlg::CBulkSavedDlg(QWidget* parent)
    : CDoneDlg(250, 64, QStringLiteral("The Novo bulk file has been created."), 45, 21, 153, 9, 98, 45, parent) {}

CSendDoneDlg::CSendDoneDlg(QWidget* parent)
    : CDoneDlg(251, 64, QStringLiteral("Transmission complete."), 49, 21, 148, 11, 101, 43, parent) {}

CSmfCreatedDlg::CSmfCreatedDlg(QWidget* parent)
    : CDoneDlg(251, 64, QStringLiteral("The Standard MIDI File has been created."), 45, 19, 172, 12, 98, 45, parent) {}

CSmfSendDoneDlg::CSmfSendDoneDlg(QWidget* parent)
    : CDoneDlg(248, 64, QStringLiteral("Transmission complete."), 51, 19, 146, 10, 97, 45, parent) {}

} // namespace ui
