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
using devicelink::CommandLock;

namespace app {

namespace {
using devicelink::Tell;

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
// wrong room, so both are asked for. False when a list request failed (told
// here; the command then ends without leaving bulk mode).
bool RunSendItemDialog(devicelink::DeviceSession& session, const void* owner, const std::string& path, bool isPattern,
                       int fileIndex) {
    if (isPattern) {
        if (!Tell(session, owner, session.RequestPatternList()) || !Tell(session, owner, session.RequestSongList()))
            return false;
        CSendPatternDlg dialog(session);
        dialog.PreselectFileItem(fileIndex);
        dialog.RunWithPath(path);
    } else {
        if (!Tell(session, owner, session.RequestSongList()) || !Tell(session, owner, session.RequestPatternList()))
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
    if (!Tell(session, owner, lock.Take()))
        return;
    if (!Tell(session, owner, session.EnterBulkMode()))
        return;
    if (!Tell(session, owner, session.RequestSongList()) || !Tell(session, owner, session.RequestPatternList()))
        return; // the sequencer stays in bulk mode until the next command
    {
        CDeviceControlDlg dialog(session);
        RunModalDialog(dialog);
    }
    Tell(session, owner, session.LeaveBulkMode());
}

void SaveNovoDataFlow(devicelink::DeviceSession& session, QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock(session);
    if (!Tell(session, owner, lock.Take()))
        return;
    if (!Tell(session, owner, session.EnterBulkMode()))
        return;
    int result = 0;
    uint32_t others = 0;
    std::string path;
    if (AskForFile(BulkFileRequest(true), path)) {
        CReadyReceiveDlg ready;
        if (RunModalDialog(ready) == CReadyReceiveDlg::IdStart) {
            RepaintNow(view);
            result = Tell(session, owner, session.ReceiveBulkFile(path, &others)).Code();
        }
    }
    const bool left = Tell(session, owner, session.LeaveBulkMode()).Succeeded();
    if (left && result) {
        CBulkSavedDlg saved;
        RunModalDialog(saved);
        // What arrived besides the sequencer's data was left out: said after
        // the completion.
        if (others)
            platform::ShowMessage(owner, devicelink::OtherMessagesNote(others));
    }
}

void SendNovoDataFlow(devicelink::DeviceSession& session, QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock(session);
    if (!Tell(session, owner, lock.Take()))
        return;
    if (!Tell(session, owner, session.EnterBulkMode()))
        return;
    std::string path;
    // The whole file is checked as a send checks it, before the first
    // question: which part of it goes is only chosen later, so one item of
    // a file damaged elsewhere is not sent from here (novox can).
    if (!AskForFile(BulkFileRequest(false), path) || !Tell(session, owner, ValidateBulkFile(path)) ||
        !Tell(session, owner, session.ReadBulkFileLists(path)) ||
        !Tell(session, owner, CheckBulkFileForSend(path, nullptr))) {
        Tell(session, owner, session.LeaveBulkMode());
        return;
    }
    CSendChoiceDlg choice;
    if (RunModalDialog(choice) != CSendChoiceDlg::IdOk) {
        Tell(session, owner, session.LeaveBulkMode());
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
        // cancelled (told here with its receive's message) ends the command
        // with the memory as it was.
        const devicelink::SafetyCopyOutcome copy = devicelink::TakeSafetyCopy(
            session, {devicelink::Replacement::Kind::WholeMemory, 0}, devicelink::SafetyCopyLists::Ask);
        if (!Tell(session, owner, copy.result)) {
            if (!copy.listFailed) // a failed list request ends a command in bulk mode
                Tell(session, owner, session.LeaveBulkMode());
            return;
        }
        devicelink::SendAllProgress progress;
        const bool sent = Tell(session, owner, session.SendBulkFile(path, &progress)).Succeeded();
        if (sent) {
            CSendDoneDlg done;
            RunModalDialog(done);
        }
        const bool left = Tell(session, owner, session.LeaveBulkMode()).Succeeded();
        // An erased memory that was not filled again completely and
        // confirmed (a cancel, a failed send, a device that did not answer
        // afterwards): which songs and patterns went out whole, and how to
        // recover.
        if (progress.erased && !(sent && left))
            platform::ShowMessage(owner, devicelink::PartialRestoreNote(path, progress));
        if (!copy.path.empty())
            platform::ShowMessage(owner, devicelink::SafetyCopyNote(copy.path));
        return;
    }
    }
    Tell(session, owner, session.LeaveBulkMode());
}

void SendLibraryItemFlow(devicelink::DeviceSession& session, QWidget* view, const std::string& path, BulkItem item) {
    const void* owner = Owner(view);
    CommandLock lock(session);
    if (!Tell(session, owner, lock.Take()))
        return;
    if (!Tell(session, owner, session.EnterBulkMode()))
        return;
    // The file may have changed since the library window read it: it is
    // read and checked again here, as Send Novo Data does after its file
    // dialog.
    if (!Tell(session, owner, ValidateBulkFile(path)) || !Tell(session, owner, session.ReadBulkFileLists(path)) ||
        !Tell(session, owner, CheckBulkFileForSend(path, &item))) {
        Tell(session, owner, session.LeaveBulkMode());
        return;
    }
    if (!RunSendItemDialog(session, owner, path, item.isPattern, item.number))
        return;
    Tell(session, owner, session.LeaveBulkMode());
}

void ConvertToSmfFlow(devicelink::DeviceSession& session, QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock(session);
    if (!Tell(session, owner, lock.Take()))
        return;
    if (!Tell(session, owner, session.EnterBulkMode()))
        return;
    if (!Tell(session, owner, session.RequestSongList()))
        return;
    int song = 0;
    {
        // "Exit" (OK) ends the command; "Convert..." (cancel) goes on.
        CConvertDlg select(session);
        if (RunModalDialog(select) == CConvertDlg::IdExit) {
            Tell(session, owner, session.LeaveBulkMode());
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
        Tell(session, owner, session.LeaveBulkMode());
        return;
    }
    {
        CReadyReceiveDlg ready;
        if (RunModalDialog(ready) != CReadyReceiveDlg::IdStart) {
            Tell(session, owner, session.LeaveBulkMode());
            return;
        }
    }
    RepaintNow(view);
    if (Tell(session, owner, session.ConvertSongToFile(path, song, session.addAmbitHeader))) {
        CSmfCreatedDlg created;
        RunModalDialog(created);
    }
    Tell(session, owner, session.LeaveBulkMode());
}

void SendSmfFlow(devicelink::DeviceSession& session, QWidget* view) {
    const void* owner = Owner(view);
    CommandLock lock(session);
    if (!Tell(session, owner, lock.Take()))
        return;
    if (!Tell(session, owner, session.EnterBulkMode()))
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
        Tell(session, owner, session.LeaveBulkMode());
        return;
    }
    if (!Tell(session, owner, session.RequestSongList()) || !Tell(session, owner, session.RequestPatternList()))
        return;
    {
        CSendSmfDlg dialog(session, view);
        dialog.RunWithPath(path);
    }
    Tell(session, owner, session.LeaveBulkMode());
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

} // namespace app
