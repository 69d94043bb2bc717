/*
 * Converts a MIDI file to a song, shows its size against the sequencer's free memory and sends it
 * over a chosen song slot. Initialisation fills the list and converts the file; choosing another
 * file repeats the conversion. Convert leaves its outcome in song_, blockCount_ and fileState_,
 * which the drawing methods and Send read later. Send relies on selection_ and on the freeMemory_
 * last stored by the drawing code, and it saves the song about to be replaced before transmitting.
 */
#include "ui/send_smf_dlg.h"

#include "bulkfile/bulk_file.h"
#include "devicelink/device_session.h"
#include "devicelink/link_ui.h"
#include "devicelink/protocol.h"
#include "devicelink/safety_copy.h"
#include "devicelink/transfer.h"
#include "fromsmf/smf_to_song.h"
#include "platform/messagebox.h"
#include "ui/bulk_send_dlg.h"
#include "ui/confirm_dlg.h"
#include "ui/device_control_dlg.h"
#include "ui/prompt_dlg.h"
#include "ui/resources.h"
#include "ui/skin.h"

#include <QPainter>

using bulkfile::ListEntry;
using bulkfile::SongEntry;
using bulkfile::kMsgCantOpenFile;
using bulkfile::kSongCount;
using fromsmf::ConvertSmfToSong;
using fromsmf::CountSongBlocks;
using fromsmf::KindOfSmfFile;
using fromsmf::SmfFileKind;

namespace ui {

namespace {
// The reference is meant for immediate use: CreateListFont and ReleaseListFont delete the font
// behind it.
const QFont& Font() {
    static QFont fallback = MakeListFont();
    return listFont ? *listFont : fallback;
}
} // namespace

// "/tmp/a.mid" has its last separator at 4, so the name starts at 5: "a.mid". A path that ends in
// a separator gives an empty name.
QString DisplayFileName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return QString::fromStdString(cut == std::string::npos ? path : path.substr(cut + 1));
}

CSendSmfDlg::CSendSmfDlg(devicelink::DeviceSession& session, QWidget* mainWindow, QWidget* parent)
    : CListDialog(resid::SendSmfBack, QStringLiteral("SONG SELECT"), parent), session_(session), mainWindow_(mainWindow) {}

int CSendSmfDlg::RunWithPath(const std::string& path) {
    // The path has to be stored before the dialog initialises, because AfterSizing converts it.
    path_ = path;
    return RunModalDialog(*this);
}

void CSendSmfDlg::CreateLists() {
    list_.Create(4, 155, this, IdList);
    selection_ = 0;
    FillDeviceList(session_, list_, 0, 0);
}

void CSendSmfDlg::CreateButtons() {
    AddButton(QStringLiteral("Send >>"), 104, 83, 224, 108, IdSend, true);
    AddButton(QStringLiteral("Novo Control"), 6, 370, 161, 395, IdNovoControl);
    AddButton(QStringLiteral("Exit"), 221, 370, 321, 395, IdExit);
    AddButton(QStringLiteral("File select..."), 204, 9, 324, 34, IdFileSelect);
}

void CSendSmfDlg::AfterSizing() {
    // The area the file dialog left on the main window is drawn before the
    // conversion blocks the program.
    if (mainWindow_)
        mainWindow_->repaint();
    freeMemory_ = session_.FreeMemory();
    Convert();
    // The status window of the conversion lets pending events in, among
    // them the list's first selection, whose drawing renders the whole
    // surface with the file not yet converted: draw the file's line again.
    DrawNow([this](QPainter& dc) { DrawFileInfo(dc); });
}

void CSendSmfDlg::Convert() {
    devicelink::LinkUi& ui = session_.GetLinkUi();
    ui.ShowStatus(devicelink::StatusWindow::Converting);
    // A file that cannot be converted leaves an image without track data:
    // "Send >>" refuses it, and the file panel says why there is no size.
    const SmfFileKind kind = KindOfSmfFile(path_);
    // The conversion result alone does not tell an unreadable file from an unsuitable one, hence
    // the separate kind. Converted needs both a MIDI kind and a result of 1.
    const bool converted = ConvertSmfToSong(path_, song_) == 1;
    // Counted whatever the outcome, so the count always belongs to the present song_ and not to
    // the file before it.
    blockCount_ = CountSongBlocks(song_);
    if (kind == SmfFileKind::Unreadable)
        fileState_ = FileState::Unreadable;
    else
        fileState_ = kind == SmfFileKind::Midi && converted ? FileState::Converted : FileState::NotConverted;
    ui.HideStatus(devicelink::StatusWindow::Converting);
}

void CSendSmfDlg::DrawFileInfo(QPainter& dc) {
    const QFont previousFont = dc.font();
    const QPen previousPen = dc.pen();
    dc.setFont(Font());
    // The patch goes down first to cover the previous name: text is drawn with a transparent
    // background and would otherwise pile up on the old letters.
    DrawBitmapAt(dc, QPoint(50, 45), resid::NamePanel);
    dc.setPen(skin::NameText);
    DrawTextTopLeft(dc, QPoint(50, 45), DisplayFileName(path_));
    DrawTextTopLeft(dc, QPoint(50, 65), FileSizeText());
    // Read again at each drawing, so that the figure on screen is also the one Send checks
    // against.
    freeMemory_ = session_.FreeMemory();
    DrawFreeMemory(dc, freeMemory_);
    dc.setPen(previousPen);
    dc.setFont(previousFont);
}

QString CSendSmfDlg::FileSizeText() const {
    switch (fileState_) {
    // One block counts as a tenth of a percent: 13 blocks give "File Size 1.3%".
    case FileState::Converted: return QString::asprintf("File Size %.1f%%", double(blockCount_) * 0.1);
    case FileState::Unreadable: return QString::fromLatin1(kMsgCantOpenFile);
    case FileState::NotConverted: break;
    }
    return QString::fromLatin1(kMsgCannotConvert);
}

void CSendSmfDlg::DrawDestination(QPainter& dc) {
    // The selection indexes the device's song list, so a value outside 0 to kSongCount - 1 must
    // not reach SongEntry. The file panel is drawn in either case.
    if (selection_ >= 0 && selection_ < kSongCount)
        DrawNamePanel(dc, Font(), QPoint(45, 120),
                      QString::fromStdString(ListEntry::NameOf(SongEntry(session_.deviceSongList.data(), selection_))));
    DrawFileInfo(dc);
}

void CSendSmfDlg::PaintOverlays(QPainter& dc) {
    DrawDestination(dc);
    DrawFileInfo(dc);
}

void CSendSmfDlg::OnListNotify(int controlId) {
    // With nothing selected in the list, selection_ keeps its last value and Send still has a
    // target.
    if (controlId != IdList || list_.GetCurSel() < 0)
        return;
    selection_ = list_.GetCurSel();
    DrawNow([this](QPainter& dc) { DrawDestination(dc); });
}

void CSendSmfDlg::OnCommand(int id) {
    switch (id) {
    case IdSend: Send(); break;
    case IdFileSelect: FileSelect(); break;
    case IdNovoControl: NovoControl(); break;
    case IdExit: done(IdOk); break;
    // Other ids, such as the IdCancel sent by reject(), are left to the base class.
    default: CListDialog::OnCommand(id); break;
    }
}

void CSendSmfDlg::Send() {
    // Zero blocks covers a failed conversion as well as a MIDI file without notes.
    if (blockCount_ == 0) {
        platform::ShowMessage(Owner(), kMsgNoDataToSend, "!?", platform::MbOk);
        return;
    }
    // The room is the free memory plus the song that will be replaced.
    const int replaced = ListEntry::SizeOf(SongEntry(session_.deviceSongList.data(), selection_));
    // With 20 blocks free and a song of 15 being replaced, a song of 35 still fits and one of 36
    // is refused.
    if (blockCount_ > freeMemory_ + replaced) {
        platform::ShowMessage(Owner(), kMsgFileTooLarge, "!?", platform::MbOk);
        return;
    }
    {
        // The inner block destroys this dialog before the repaint and the transfer. Any result
        // other than IdStart leaves the device untouched.
        CReadySendSmfDlg ready;
        if (RunModalDialog(ready) != CReadySendSmfDlg::IdStart)
            return;
    }
    RepaintNow();
    // The song it replaces is saved first; a copy that failed or was
    // cancelled (told with its receive's message) sends nothing.
    const devicelink::SafetyCopyOutcome copy =
        devicelink::TakeSafetyCopy(session_, {devicelink::Replacement::Kind::OneSong, selection_});
    if (!Tell(session_, Owner(), copy.result))
        return;
    // "Transmission complete." only for a song that did go out.
    if (Tell(session_, Owner(), session_.SendConvertedSong(song_, selection_))) {
        CSmfSendDoneDlg done;
        RunModalDialog(done);
    }
    // Told even when the sending failed, since the copy has been written by then and the user
    // should know where it is.
    if (!copy.path.empty())
        platform::ShowMessage(Owner(), devicelink::SafetyCopyNote(copy.path));
    // The list is fetched again after a failed transfer too, because the slot may have changed;
    // the selection stays on the same song.
    if (Tell(session_, Owner(), session_.RequestSongList()))
        FillDeviceList(session_, list_, selection_, 0);
}

void CSendSmfDlg::FileSelect() {
    FileDialogRequest request;
    request.save = false;
    request.owner = this;
    request.defaultExtension = QStringLiteral("MID");
    request.initialName = QStringLiteral("*.MID");
    request.filter = QStringLiteral("MIDI Files (*.mid)|*.mid||");
    request.hideReadOnly = true;
    QString chosen;
    // Leaving the prompt without a file keeps the present path, song and size.
    if (!PromptForFile(request, chosen))
        return;
    path_ = chosen.toStdString();
    RepaintNow();
    if (mainWindow_)
        mainWindow_->repaint();
    Convert();
    // Only the file panel is redrawn, as the destination song has not changed.
    DrawNow([this](QPainter& dc) { DrawFileInfo(dc); });
}

void CSendSmfDlg::NovoControl() {
    if (!Tell(session_, Owner(), session_.RequestSongList()))
        return;
    {
        CDeviceControlDlg control(session_);
        RunModalDialog(control);
    }
    // The control dialog may have altered the songs, so the list is read again and the selection
    // returns to the first one. If the request fails, the old list and selection remain.
    if (Tell(session_, Owner(), session_.RequestSongList())) {
        selection_ = 0;
        FillDeviceList(session_, list_, 0, 0);
    }
}

} // namespace ui
