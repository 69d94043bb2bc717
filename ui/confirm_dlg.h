#pragma once
// The plain dialogs answered around a transfer: the voice data header
// question of Convert to SMF, the "Ready for data transfer" questions before
// a transfer and the messages after it. Laid out by their templates, without
// caption, centred on the desktop.
//
//   183  CVoiceHeaderDlg    "Will convert to SMF." Add / Don't add the header
//   105  CReadyReceiveDlg   Start (1) / Cancel (2) before a receive
//   215  CReadySendDlg      Start (1) / Cancel (2) before a bulk send
//   221  CReadySendSmfDlg   Start (1) / Cancel (2) before a MIDI file send
//   102  CBulkSavedDlg      "The Novo bulk file has been created."
//   216  CSendDoneDlg       "Transmission complete."
//   217  CSmfCreatedDlg     "The Standard MIDI File has been created."
//   218  CSmfSendDoneDlg    "Transmission complete."

#include "ui/plain_dialog.h"

namespace ui {

class CVoiceHeaderDlg : public CPlainDialog {
    Q_OBJECT
public:
    static constexpr int IdAdd = 350;
    static constexpr int IdDontAdd = 351;
    CVoiceHeaderDlg(QWidget* parent = nullptr);
    // 0 = "Add to SMF.", 1 = "Don't add to SMF."; taken from the radio
    // buttons only when OK ends the dialog.
    int choice = 0;
    void OnCommand(int id) override;
};

// The three "Ready for data transfer" questions.
class CReadyDlg : public CPlainDialog {
    Q_OBJECT
public:
    static constexpr int IdStart = 1;
    CReadyDlg(int cx, int cy, const QString& text, int textX, int textY, int textCx, int textCy, int startX,
              int startY, int cancelX, int cancelY, QWidget* parent);
};
class CReadyReceiveDlg : public CReadyDlg {
    Q_OBJECT
public:
    CReadyReceiveDlg(QWidget* parent = nullptr);
};
class CReadySendDlg : public CReadyDlg {
    Q_OBJECT
public:
    CReadySendDlg(QWidget* parent = nullptr);
};
class CReadySendSmfDlg : public CReadyDlg {
    Q_OBJECT
public:
    CReadySendSmfDlg(QWidget* parent = nullptr);
};

// The completion messages: one centred text and OK.
class CDoneDlg : public CPlainDialog {
    Q_OBJECT
public:
    CDoneDlg(int cx, int cy, const QString& text, int textX, int textY, int textCx, int textCy, int okX, int okY,
             QWidget* parent);
};
class CBulkSavedDlg : public CDoneDlg {
    Q_OBJECT
public:
    CBulkSavedDlg(QWidget* parent = nullptr);
};
class CSendDoneDlg : public CDoneDlg {
    Q_OBJECT
public:
    CSendDoneDlg(QWidget* parent = nullptr);
};
class CSmfCreatedDlg : public CDoneDlg {
    Q_OBJECT
public:
    CSmfCreatedDlg(QWidget* parent = nullptr);
};
class CSmfSendDoneDlg : public CDoneDlg {
    Q_OBJECT
public:
    CSmfSendDoneDlg(QWidget* parent = nullptr);
};

} // namespace ui
