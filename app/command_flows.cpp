#include "app/command_flows.h"

#include "app/novol_view.h"

#include "bulkfile/bulk_check.h"
#include "bulkfile/bulk_file.h"
#include "devicelink/command_lock.h"
#include "devicelink/port_binding.h"
#include "devicelink/protocol.h"
#include "devicelink/transfer.h"
#include "platform/messagebox.h"
#include "tosmf/song_to_smf.h"
#include "ui/bulk_send_dlg.h"
#include "ui/confirm_dlg.h"
#include "ui/convert_dlg.h"
#include "ui/device_control_dlg.h"
#include "ui/port_setup_dlg.h"
#include "ui/prompt_dlg.h"
#include "ui/send_smf_dlg.h"

#include <QWidget>

#include <cstdint>
#include <string>

namespace {
const void* Owner(QWidget* view) { return static_cast<const QWidget*>(view); }

// The area of a dialog that has just closed is drawn again before a long
// transfer blocks the program.
void RepaintNow(QWidget* view) {
    if (view)
        view->repaint();
}

FileDialogRequest BulkFileRequest(bool save) {
    FileDialogRequest r;
    r.save = save;
    r.owner = nullptr;
    r.defaultExtension = QStringLiteral("BLK");
    r.initialName = QStringLiteral("*.BLK");
    r.filter = QString::fromLatin1(kBulkFileFilter);
    r.hideReadOnly = save;
    r.overwritePrompt = save;
    return r;
}

bool AskForFile(const FileDialogRequest& request, std::string& path) {
    QString chosen;
    if (!PromptForFile(request, chosen))
        return false;
    path = chosen.toStdString();
    return true;
}
} // namespace

void DeviceSetupFlow(QWidget*) {
    CPortSetupDlg dialog;
    if (RunModalDialog(dialog) != CPortSetupDlg::IdOk)
        return;
    inDeviceNumber = dialog.inNumber;
    inDeviceName = dialog.inName;
    outDeviceNumber = dialog.outNumber;
    outDeviceName = dialog.outName;
}

void NovoControlFlow(QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock;
    if (!lock.Take(owner))
        return;
    if (!EnterBulkMode(owner))
        return;
    if (!RequestSongList(owner) || !RequestPatternList(owner))
        return; // the sequencer stays in bulk mode until the next command
    {
        CDeviceControlDlg dialog;
        RunModalDialog(dialog);
    }
    LeaveBulkMode(owner);
}

void SaveNovoDataFlow(QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock;
    if (!lock.Take(owner))
        return;
    if (!EnterBulkMode(owner))
        return;
    int result = 0;
    uint32_t others = 0;
    std::string path;
    if (AskForFile(BulkFileRequest(true), path)) {
        CReadyReceiveDlg ready;
        if (RunModalDialog(ready) == CReadyReceiveDlg::IdStart) {
            RepaintNow(view);
            result = ReceiveBulkFile(owner, path, &others);
        }
    }
    const int left = LeaveBulkMode(owner);
    if (left && result) {
        CBulkSavedDlg saved;
        RunModalDialog(saved);
        // What arrived besides the sequencer's data was left out: said after
        // the completion.
        if (others)
            platform::ShowMessage(owner, OtherMessagesNote(others));
    }
}

void SendNovoDataFlow(QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock;
    if (!lock.Take(owner))
        return;
    if (!EnterBulkMode(owner))
        return;
    std::string path;
    // The whole file is checked as a send checks it, before the first
    // question: which part of it goes is only chosen later, so one item of
    // a file damaged elsewhere is not sent from here (novox can).
    if (!AskForFile(BulkFileRequest(false), path) || !ValidateBulkFile(owner, path) ||
        !ReadBulkFileLists(owner, path) || !CheckBulkFileForSend(owner, path, nullptr)) {
        LeaveBulkMode(owner);
        return;
    }
    CSendChoiceDlg choice;
    if (RunModalDialog(choice) != CSendChoiceDlg::IdOk) {
        LeaveBulkMode(owner);
        return;
    }
    switch (choice.choice) {
    // The send dialogs check the room against the free memory, which both
    // lists make up: a list left from an earlier command would give a wrong
    // room, so both are asked for.
    case CSendChoiceDlg::OneSong: {
        if (!RequestSongList(owner) || !RequestPatternList(owner))
            return;
        CSendSongDlg dialog;
        dialog.RunWithPath(path);
        break;
    }
    case CSendChoiceDlg::OnePattern: {
        if (!RequestPatternList(owner) || !RequestSongList(owner))
            return;
        CSendPatternDlg dialog;
        dialog.RunWithPath(path);
        break;
    }
    default: {
        CSendAllWarningDlg warning;
        if (RunModalDialog(warning) != CSendAllWarningDlg::IdDontShow)
            break;
        CReadySendDlg ready;
        if (RunModalDialog(ready) != CReadySendDlg::IdStart)
            break;
        RepaintNow(view);
        SendAllProgress progress;
        const int sent = SendBulkFile(owner, path, &progress);
        if (sent) {
            CSendDoneDlg done;
            RunModalDialog(done);
        }
        const int left = LeaveBulkMode(owner);
        // An erased memory that was not filled again completely and
        // confirmed (a cancel, a failed send, a device that did not answer
        // afterwards): which songs and patterns went out whole, and how to
        // recover.
        if (progress.erased && !(sent && left))
            platform::ShowMessage(owner, PartialRestoreNote(path, progress));
        return;
    }
    }
    LeaveBulkMode(owner);
}

void ConvertToSmfFlow(QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock;
    if (!lock.Take(owner))
        return;
    if (!EnterBulkMode(owner))
        return;
    if (!RequestSongList(owner))
        return;
    int song = 0;
    {
        // "Exit" (OK) ends the command; "Convert..." (cancel) goes on.
        CConvertDlg select;
        if (RunModalDialog(select) == CConvertDlg::IdExit) {
            LeaveBulkMode(owner);
            return;
        }
        song = select.SelectedSong();
    }
    {
        CVoiceHeaderDlg header;
        // Confirmed, the choice counts; closed any other way, the header is
        // added.
        if (RunModalDialog(header) == CVoiceHeaderDlg::IdOk)
            addAmbitHeader = header.choice == 0 ? 1 : 0;
        else
            addAmbitHeader = 1;
    }
    FileDialogRequest request;
    request.save = true;
    request.defaultExtension = QStringLiteral("MID");
    request.initialName = QStringLiteral("*.MID");
    request.filter = QString::fromLatin1(kMidiFileFilter);
    request.hideReadOnly = true;
    request.overwritePrompt = true;
    std::string path;
    if (!AskForFile(request, path)) {
        LeaveBulkMode(owner);
        return;
    }
    {
        CReadyReceiveDlg ready;
        if (RunModalDialog(ready) != CReadyReceiveDlg::IdStart) {
            LeaveBulkMode(owner);
            return;
        }
    }
    RepaintNow(view);
    if (ConvertSongToFile(owner, path, song)) {
        CSmfCreatedDlg created;
        RunModalDialog(created);
    }
    LeaveBulkMode(owner);
}

void SendSmfFlow(QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock;
    if (!lock.Take(owner))
        return;
    if (!EnterBulkMode(owner))
        return;
    FileDialogRequest request;
    request.save = false;
    request.owner = view;
    request.defaultExtension = QStringLiteral("MID");
    request.initialName = QStringLiteral("*.MID");
    request.filter = QString::fromLatin1(kMidiFileOpenFilter);
    request.hideReadOnly = true;
    std::string path;
    if (!AskForFile(request, path)) {
        LeaveBulkMode(owner);
        return;
    }
    if (!RequestSongList(owner) || !RequestPatternList(owner))
        return;
    {
        CSendSmfDlg dialog(view);
        dialog.RunWithPath(path);
    }
    LeaveBulkMode(owner);
}

// The view's command handlers: each runs its flow with the view as the owner
// of the operations' messages.
void CNovoLView::OnDeviceSetup() { DeviceSetupFlow(this); }
void CNovoLView::OnNovoControl() { NovoControlFlow(this); }
void CNovoLView::OnSaveNovoData() { SaveNovoDataFlow(this); }
void CNovoLView::OnSendNovoData() { SendNovoDataFlow(this); }
void CNovoLView::OnConvertToSmf() { ConvertToSmfFlow(this); }
void CNovoLView::OnSendSmf() { SendSmfFlow(this); }
