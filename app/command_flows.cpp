#include "app/command_flows.h"

#include "app/novol_view.h"

#include "bulkfile/bulk_check.h"
#include "bulkfile/bulk_file.h"
#include "devicelink/command_lock.h"
#include "devicelink/device_session.h"
#include "devicelink/port_binding.h"
#include "devicelink/protocol.h"
#include "devicelink/safety_copy.h"
#include "devicelink/transfer.h"
#include "devicelink/transfer_log.h"
#include "platform/file.h"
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
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using bulkfile::BulkItem;
using bulkfile::CheckBulkFileForSend;
using bulkfile::ValidateBulkFile;
using ui::CBulkSavedDlg;
using ui::CConvertDlg;
using ui::CDeviceControlDlg;
using ui::CPortSetupDlg;
using ui::CReadyReceiveDlg;
using ui::CReadySendDlg;
using ui::CSendAllWarningDlg;
using ui::CSendChoiceDlg;
using ui::CSendDoneDlg;
using ui::CSendPatternDlg;
using ui::CSendSmfDlg;
using ui::CSendSongDlg;
using ui::CSmfCreatedDlg;
using ui::CVoiceHeaderDlg;
using ui::FileDialogRequest;
using ui::PromptForFile;
using ui::RunModalDialog;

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

// One command's transfer log, from its start to its outcome: a new file in
// the state folder (the oldest beyond 20 removed), attached to the session
// and taking every message box of the command.
class LoggedCommand {
public:
    LoggedCommand(devicelink::DeviceSession& session, const char* command) : session_(session) {
        const std::string folder = devicelink::TransferLogFolder();
        const std::string path = devicelink::NewTransferLogPath(folder, command);
        if (path.empty()) return;
        log_ = std::make_unique<devicelink::TransferLog>(path);
        if (!log_->Opened()) {
            log_.reset();
            return;
        }
        devicelink::PruneTransferLogs(folder);
        log_->Start(session.NowMs(), std::string("novodesk ") + command, std::time(nullptr));
        messages_ = std::make_unique<devicelink::LoggedMessages>(*log_, session.GetClock());
        session.SetTransferLog(log_.get());
    }
    ~LoggedCommand() {
        if (!log_) return;
        messages_.reset();
        session_.SetTransferLog(nullptr);
        log_->Outcome(session_.NowMs());
    }
    LoggedCommand(const LoggedCommand&) = delete;
    LoggedCommand& operator=(const LoggedCommand&) = delete;

private:
    devicelink::DeviceSession& session_;
    std::unique_ptr<devicelink::TransferLog> log_;
    std::unique_ptr<devicelink::LoggedMessages> messages_;
};

bool AskForFile(const FileDialogRequest& request, std::string& path) {
    QString chosen;
    if (!PromptForFile(request, chosen))
        return false;
    path = chosen.toStdString();
    return true;
}

// The dialog that sends one song or pattern of the file `path` (its lists
// read into the session) into a slot of the sequencer, opening at the file's
// item `fileIndex`. The dialog checks the room against the free memory,
// which both lists make up: a list left from an earlier command would give a
// wrong room, so both are asked for. False when a list request failed (it has
// said so; the command then ends without leaving bulk mode).
bool RunSendItemDialog(devicelink::DeviceSession& session, const void* owner, const std::string& path, bool isPattern,
                       int fileIndex) {
    if (isPattern) {
        if (!session.RequestPatternList(owner) || !session.RequestSongList(owner))
            return false;
        CSendPatternDlg dialog(session);
        dialog.PreselectFileItem(fileIndex);
        dialog.RunWithPath(path);
    } else {
        if (!session.RequestSongList(owner) || !session.RequestPatternList(owner))
            return false;
        CSendSongDlg dialog(session);
        dialog.PreselectFileItem(fileIndex);
        dialog.RunWithPath(path);
    }
    return true;
}
} // namespace

void DeviceSetupFlow(devicelink::DeviceSession& session, QWidget*) {
    CPortSetupDlg dialog(session);
    if (RunModalDialog(dialog) != CPortSetupDlg::IdOk)
        return;
    session.inDeviceNumber = dialog.inNumber;
    session.inDeviceName = dialog.inName;
    session.outDeviceNumber = dialog.outNumber;
    session.outDeviceName = dialog.outName;
    session.makeSafetyCopies = dialog.safetyCopies;
}

void NovoControlFlow(devicelink::DeviceSession& session, QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock(session);
    if (!lock.Take(owner))
        return;
    if (!session.EnterBulkMode(owner))
        return;
    if (!session.RequestSongList(owner) || !session.RequestPatternList(owner))
        return; // the sequencer stays in bulk mode until the next command
    {
        CDeviceControlDlg dialog(session);
        RunModalDialog(dialog);
    }
    session.LeaveBulkMode(owner);
}

void SaveNovoDataFlow(devicelink::DeviceSession& session, QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock(session);
    if (!lock.Take(owner))
        return;
    if (!session.EnterBulkMode(owner))
        return;
    int result = 0;
    uint32_t others = 0;
    std::string path;
    if (AskForFile(BulkFileRequest(true), path)) {
        CReadyReceiveDlg ready;
        if (RunModalDialog(ready) == CReadyReceiveDlg::IdStart) {
            RepaintNow(view);
            result = session.ReceiveBulkFile(owner, path, &others).Code();
        }
    }
    const bool left = session.LeaveBulkMode(owner).Succeeded();
    if (left && result) {
        CBulkSavedDlg saved;
        RunModalDialog(saved);
        // What arrived besides the sequencer's data was left out: said after
        // the completion.
        if (others)
            platform::ShowMessage(owner, OtherMessagesNote(others));
    }
}

void SendNovoDataFlow(devicelink::DeviceSession& session, QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock(session);
    if (!lock.Take(owner))
        return;
    if (!session.EnterBulkMode(owner))
        return;
    std::string path;
    // The whole file is checked as a send checks it, before the first
    // question: which part of it goes is only chosen later, so one item of
    // a file damaged elsewhere is not sent from here (novox can).
    if (!AskForFile(BulkFileRequest(false), path) || !ValidateBulkFile(owner, path) ||
        !session.ReadBulkFileLists(owner, path) || !CheckBulkFileForSend(owner, path, nullptr)) {
        session.LeaveBulkMode(owner);
        return;
    }
    CSendChoiceDlg choice;
    if (RunModalDialog(choice) != CSendChoiceDlg::IdOk) {
        session.LeaveBulkMode(owner);
        return;
    }
    switch (choice.choice) {
    case CSendChoiceDlg::OneSong:
    case CSendChoiceDlg::OnePattern:
        if (!RunSendItemDialog(session, owner, path, choice.choice == CSendChoiceDlg::OnePattern, 0))
            return;
        break;
    default: {
        CSendAllWarningDlg warning(session);
        if (RunModalDialog(warning) != CSendAllWarningDlg::IdDontShow)
            break;
        CReadySendDlg ready;
        if (RunModalDialog(ready) != CReadySendDlg::IdStart)
            break;
        RepaintNow(view);
        // What the send erases is saved first; a copy that failed or was
        // cancelled (its receive has said so) ends the command with the
        // memory as it was.
        const devicelink::SafetyCopyOutcome copy = devicelink::TakeSafetyCopy(
            session, owner, {devicelink::Replacement::Kind::WholeMemory, 0}, devicelink::SafetyCopyLists::Ask);
        if (!copy.result) {
            if (!copy.listFailed) // a failed list request ends a command in bulk mode
                session.LeaveBulkMode(owner);
            return;
        }
        SendAllProgress progress;
        const bool sent = session.SendBulkFile(owner, path, &progress).Succeeded();
        if (sent) {
            CSendDoneDlg done;
            RunModalDialog(done);
        }
        const bool left = session.LeaveBulkMode(owner).Succeeded();
        // An erased memory that was not filled again completely and
        // confirmed (a cancel, a failed send, a device that did not answer
        // afterwards): which songs and patterns went out whole, and how to
        // recover.
        if (progress.erased && !(sent && left))
            platform::ShowMessage(owner, PartialRestoreNote(path, progress));
        if (!copy.path.empty())
            platform::ShowMessage(owner, devicelink::SafetyCopyNote(copy.path));
        return;
    }
    }
    session.LeaveBulkMode(owner);
}

void SendLibraryItemFlow(devicelink::DeviceSession& session, QWidget* view, const std::string& path, BulkItem item) {
    const void* owner = Owner(view);
    CommandLock lock(session);
    if (!lock.Take(owner))
        return;
    if (!session.EnterBulkMode(owner))
        return;
    // The file may have changed since the library window read it: it is
    // read and checked again here, as Send Novo Data does after its file
    // dialog.
    if (!ValidateBulkFile(owner, path) || !session.ReadBulkFileLists(owner, path) ||
        !CheckBulkFileForSend(owner, path, &item)) {
        session.LeaveBulkMode(owner);
        return;
    }
    if (!RunSendItemDialog(session, owner, path, item.isPattern, item.number))
        return;
    session.LeaveBulkMode(owner);
}

void ConvertToSmfFlow(devicelink::DeviceSession& session, QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock(session);
    if (!lock.Take(owner))
        return;
    if (!session.EnterBulkMode(owner))
        return;
    if (!session.RequestSongList(owner))
        return;
    int song = 0;
    {
        // "Exit" (OK) ends the command; "Convert..." (cancel) goes on.
        CConvertDlg select(session);
        if (RunModalDialog(select) == CConvertDlg::IdExit) {
            session.LeaveBulkMode(owner);
            return;
        }
        song = select.SelectedSong();
    }
    {
        CVoiceHeaderDlg header;
        // Confirmed, the choice counts; closed any other way, the header is
        // added.
        if (RunModalDialog(header) == CVoiceHeaderDlg::IdOk)
            session.addAmbitHeader = header.choice == 0 ? 1 : 0;
        else
            session.addAmbitHeader = 1;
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
        session.LeaveBulkMode(owner);
        return;
    }
    {
        CReadyReceiveDlg ready;
        if (RunModalDialog(ready) != CReadyReceiveDlg::IdStart) {
            session.LeaveBulkMode(owner);
            return;
        }
    }
    RepaintNow(view);
    if (session.ConvertSongToFile(owner, path, song, session.addAmbitHeader)) {
        CSmfCreatedDlg created;
        RunModalDialog(created);
    }
    session.LeaveBulkMode(owner);
}

void SendSmfFlow(devicelink::DeviceSession& session, QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock(session);
    if (!lock.Take(owner))
        return;
    if (!session.EnterBulkMode(owner))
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
        session.LeaveBulkMode(owner);
        return;
    }
    if (!session.RequestSongList(owner) || !session.RequestPatternList(owner))
        return;
    {
        CSendSmfDlg dialog(session, view);
        dialog.RunWithPath(path);
    }
    session.LeaveBulkMode(owner);
}

// The view's command handlers: each runs its flow with the view as the owner
// of the operations' messages.
namespace {
// A command that talks to the NovoX, with its transfer log named `command`.
void RunLogged(devicelink::DeviceSession& session, QWidget* view, const char* command,
               void (*flow)(devicelink::DeviceSession&, QWidget*)) {
    LoggedCommand log(session, command);
    flow(session, view);
}
} // namespace

void CNovoLView::OnDeviceSetup() { DeviceSetupFlow(session_, this); }
void CNovoLView::OnNovoControl() { RunLogged(session_, this, "novo-control", NovoControlFlow); }
void CNovoLView::OnSaveNovoData() { RunLogged(session_, this, "save-novo-data", SaveNovoDataFlow); }
void CNovoLView::OnSendNovoData() { RunLogged(session_, this, "send-novo-data", SendNovoDataFlow); }
void CNovoLView::OnConvertToSmf() { RunLogged(session_, this, "convert-to-smf", ConvertToSmfFlow); }
void CNovoLView::OnSendSmf() { RunLogged(session_, this, "send-smf", SendSmfFlow); }

void SaveTransferLogFlow(QWidget* owner) {
    const std::string folder = devicelink::TransferLogFolder();
    const std::vector<std::string> logs = devicelink::KeptTransferLogs(folder);
    if (logs.empty()) {
        platform::ShowMessage(owner, kMsgNoTransferLog);
        return;
    }
    FileDialogRequest request;
    request.save = true;
    request.owner = owner;
    request.defaultExtension = QStringLiteral("log");
    request.initialName = QString::fromStdString(logs.back());
    request.filter = QString::fromLatin1(kTransferLogFilter);
    request.overwritePrompt = true;
    std::string path;
    if (!AskForFile(request, path))
        return;
    std::vector<uint8_t> text;
    if (!platform::ReadWholeFile(folder + "/" + logs.back(), text)) {
        platform::ShowMessage(owner, kMsgTransferLogNotSaved);
        return;
    }
    // Written beside the target and put in place whole.
    platform::ReplaceFile out(path);
    if (!out.Open() || !out.Write(text.data(), text.size()) || !out.Commit()) {
        // The system's reason in brackets after the message.
        const std::string reason = out.Error().Text();
        std::string message(kMsgTransferLogNotSaved);
        message.append(" (").append(reason).append(")");
        platform::ShowMessage(owner, message);
        return;
    }
}

void CNovoLView::SendLibraryItem(const std::string& path, BulkItem item) {
    if (running_)
        return;
    running_ = true;
    {
        LoggedCommand log(session_, "send-from-library");
        SendLibraryItemFlow(session_, this, path, item);
    }
    running_ = false;
}
