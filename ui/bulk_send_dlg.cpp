/*
 * Runs the dialogs through which the user sends bulk file data to the device: a choice of scope, a
 * warning with an optional look at the file's contents, and a two-list dialog that puts one song
 * or pattern into a chosen device slot. Rows, names and sizes come from the shared device session,
 * which holds one set of tables for the file and one for the device. Button ids arrive in
 * OnCommand, and those a dialog does not finish itself go on to its base class. A single send runs
 * in a fixed order: size checks, confirmation, safety copy, transfer, then a fresh device list.
 */
#include "ui/bulk_send_dlg.h"

#include "bulkfile/bulk_file.h"
#include "devicelink/device_session.h"
#include "devicelink/protocol.h"
#include "devicelink/safety_copy.h"
#include "devicelink/transfer.h"
#include "platform/messagebox.h"
#include "ui/confirm_dlg.h"
#include "ui/prompt_dlg.h"
#include "ui/resources.h"
#include "ui/skin.h"

#include <QPainter>

#include <algorithm>

using bulkfile::ListEntry;
using bulkfile::PatternEntry;
using bulkfile::SongEntry;
using bulkfile::kPatternCount;
using bulkfile::kSongCount;

namespace ui {

namespace {
// The fallback is built once, on the first call, even if listFont is already set. The pointer is
// tested on each call, so a font set later takes over from the fallback.
const QFont& Font() {
    static QFont fallback = MakeListFont();
    return listFont ? *listFont : fallback;
}
QString NameOf(const uint8_t* entry) { return QString::fromStdString(ListEntry::NameOf(entry)); }
// Picks one of four tables by item kind and side. The index is not checked here, so callers must
// keep n within the count of the chosen kind.
const uint8_t* Entry(const devicelink::DeviceSession& session, bool isPattern, bool ofDevice, int n) {
    if (isPattern)
        return PatternEntry(ofDevice ? session.devicePatternList.data() : session.filePatternList.data(), n);
    return SongEntry(ofDevice ? session.deviceSongList.data() : session.fileSongList.data(), n);
}
} // namespace

// --- CSendChoiceDlg ----------------------------------------------------------

CSendChoiceDlg::CSendChoiceDlg(QWidget* parent) : CPlainDialog(175, 138, QString(), parent) {
    AddIcon(resid::IconBulkFile, 8, 14);
    AddText(QStringLiteral("Will send the Novo bulk data to NovoX."), 45, 15, 123, 20);
    AddGroupBox(QStringLiteral("Novo bulk data"), 23, 45, 137, 53);
    AddRadio(QStringLiteral("ALL(All data in the Novo bulk file)"), IdAll, 33, 57, 121, 10, true);
    AddRadio(QStringLiteral("One Song"), IdOneSong, 33, 69, 100, 10, false);
    AddRadio(QStringLiteral("One Pattern"), IdOnePattern, 33, 81, 101, 10, false);
    AddButton(QStringLiteral("OK"), IdOk, 68, 113, 50, 12, true);
    CheckRadio(IdAll, choice);
    CentreOnDesktop(this);
}

void CSendChoiceDlg::OnCommand(int id) {
    // Read before the base class handles OK, so choice already holds the picked button, in the
    // form CheckRadio takes, when that handler runs.
    if (id == IdOk)
        choice = CheckedRadio(IdAll);
    CPlainDialog::OnCommand(id);
}

// --- CSendAllWarningDlg ------------------------------------------------------

CSendAllWarningDlg::CSendAllWarningDlg(devicelink::DeviceSession& session, QWidget* parent)
    : CPlainDialog(268, 83, QString(), parent), session_(session) {
    AddIcon(resid::IconBulkFile, 15, 12);
    AddText(QStringLiteral("All data stored in NovoX will be replaced and erased after sending the Novobulk data. "
                           "Show list?"),
            59, 12, 193, 34);
    AddButton(QStringLiteral("Show list"), IdShowList, 39, 59, 79, 12);
    AddButton(QStringLiteral("Return"), IdReturn, 127, 59, 44, 12);
    AddButton(QStringLiteral("Don't show"), IdDontShow, 180, 59, 56, 12, true);
    CentreOnDesktop(this);
}

void CSendAllWarningDlg::OnCommand(int id) {
    if (id == IdShowList) {
        // The list is only a look; the warning waits for its answer again.
        CBulkFileListDlg list(session_, this);
        RunModalDialog(list);
        return;
    }
    CPlainDialog::OnCommand(id);
}

// --- CBulkFileListDlg --------------------------------------------------------

CBulkFileListDlg::CBulkFileListDlg(devicelink::DeviceSession& session, QWidget* parent)
    : CListDialog(resid::FileListBack, QStringLiteral("NovoX BULK ALL"), parent), session_(session) {}

void CBulkFileListDlg::CreateLists() {
    list_.Create(5, 48, this, IdList);
    selection_ = 0;
    // 0 means songs and 1 means patterns. FillFileList takes the same coding, so this flag keeps
    // rows, name and icon on the same table.
    patternFlag_ = 0;
    FillFileList(session_, list_, 0, 0);
}

void CBulkFileListDlg::CreateButtons() {
    AddButton(QStringLiteral("Return..."), 240, 258, 320, 283, IdReturn, true);
    // The caption names the list the button leads to, not the one on show; songs come first, so it
    // starts as the style caption.
    AddButton(QStringLiteral("USER STYLE"), 100, 258, 220, 283, IdSwitch);
}

void CBulkFileListDlg::PaintOverlays(QPainter& dc) {
    DrawName();
    DrawBitmapAt(dc, QPoint(8, 8), patternFlag_ ? resid::PatternIcon : resid::SongIcon);
}

void CBulkFileListDlg::OnListNotify(int controlId) {
    // A negative selection means no row is chosen; the previous row and its name then stay.
    if (controlId != IdList || list_.GetCurSel() < 0)
        return;
    selection_ = list_.GetCurSel();
    DrawName();
}

void CBulkFileListDlg::DrawName() {
    // The limit follows the list on show, because the two tables differ in length and Entry does
    // no check of its own.
    if (selection_ < 0 || selection_ >= (patternFlag_ ? kPatternCount : kSongCount))
        return;
    const QString name = NameOf(Entry(session_, patternFlag_ != 0, false, selection_));
    DrawNow([&](QPainter& dc) { DrawNamePanel(dc, Font(), QPoint(47, 10), name); });
}

void CBulkFileListDlg::OnCommand(int id) {
    if (id == IdSwitch) {
        patternFlag_ = patternFlag_ ? 0 : 1;
        if (patternFlag_) {
            // Song n selects pattern n.
            SetButtonCaption(IdSwitch, QStringLiteral("SONG"));
        } else {
            // Going back to songs keeps the row if a song has that number. Pattern row 2 returns
            // to song row 2, but a row at or beyond kSongCount has no song and falls back to row
            // 0.
            SetButtonCaption(IdSwitch, QStringLiteral("USER STYLE"));
            if (selection_ >= kSongCount)
                selection_ = 0;
        }
        DrawNow([this](QPainter& dc) {
            DrawBitmapAt(dc, QPoint(8, 8), patternFlag_ ? resid::PatternIcon : resid::SongIcon);
        });
        FillFileList(session_, list_, selection_, patternFlag_);
        return;
    }
    CListDialog::OnCommand(id);
}

// --- CSendSongDlg / CSendPatternDlg -------------------------------------------

CSendItemDlg::CSendItemDlg(devicelink::DeviceSession& session, bool isPattern, QWidget* parent)
    : CListDialog(isPattern ? resid::SendPatternBack : resid::SendSongBack,
                  isPattern ? QStringLiteral("Novo BULK PATTERN") : QStringLiteral("Novo BULK SONG"), parent),
      session_(session), isPattern_(isPattern) {}

int CSendItemDlg::RunWithPath(const std::string& path) {
    // Stored before the modal loop starts, because Send passes this path to the session while the
    // dialog is running.
    path_ = path;
    return RunModalDialog(*this);
}

void CSendItemDlg::CreateLists() {
    deviceList_.Create(320, 48, this, IdDeviceList);
    fileList_.Create(0, 48, this, IdFileList);
    deviceIndex_ = 0;
    FillDeviceList(session_, deviceList_, 0, isPattern_ ? 1 : 0);
    // Forces the requested row into the table: -1 becomes 0, and a value equal to the count
    // becomes the last row. The name and size lookups rely on this.
    fileIndex_ = std::clamp(preselected_, 0, (isPattern_ ? kPatternCount : kSongCount) - 1);
    FillFileList(session_, fileList_, fileIndex_, isPattern_ ? 1 : 0);
    // Known before the first paint, so that a send never checks against a
    // room that was never measured.
    freeMemory_ = session_.FreeMemory();
}

void CSendItemDlg::CreateButtons() {
    AddButton(QStringLiteral("Exit"), 400, 258, 480, 283, IdExit, true);
    AddButton(isPattern_ ? QStringLiteral("Send >>") : QStringLiteral("Send ->"), 270, 258, 390, 283, IdSend);
}

void CSendItemDlg::PaintOverlays(QPainter&) {
    DrawDeviceName();
    DrawFileName();
    // Measured again on each paint, so the size check in Send works with the latest figure taken.
    freeMemory_ = session_.FreeMemory();
}

void CSendItemDlg::OnListNotify(int controlId) {
    // Each list keeps its own index: the device row is the slot to be replaced, the file row is
    // the item to send.
    if (controlId == IdDeviceList && deviceList_.GetCurSel() >= 0) {
        deviceIndex_ = deviceList_.GetCurSel();
        DrawDeviceName();
    } else if (controlId == IdFileList && fileList_.GetCurSel() >= 0) {
        fileIndex_ = fileList_.GetCurSel();
        DrawFileName();
    }
}

void CSendItemDlg::DrawDeviceName() {
    const QString name = NameOf(Entry(session_, isPattern_, true, deviceIndex_));
    DrawNow([&](QPainter& dc) { DrawNamePanel(dc, Font(), QPoint(375, 10), name); });
}

void CSendItemDlg::DrawFileName() {
    const QString name = NameOf(Entry(session_, isPattern_, false, fileIndex_));
    DrawNow([&](QPainter& dc) { DrawNamePanel(dc, Font(), QPoint(47, 10), name); });
}

void CSendItemDlg::OnCommand(int id) {
    if (id == IdSend) {
        Send();
        return;
    }
    CListDialog::OnCommand(id);
}

// Every early return before the transfer leaves the device slot as it was. The file item and the
// device slot are independent, so file song 4 can go into device song 0.
void CSendItemDlg::Send() {
    const int replaced = ListEntry::SizeOf(Entry(session_, isPattern_, true, deviceIndex_));
    const int size = ListEntry::SizeOf(Entry(session_, isPattern_, false, fileIndex_));
    if (size == 0) {
        platform::ShowMessage(Owner(), kMsgNoDataToSend, "!?", platform::MbOk);
        return;
    }
    // The room is the free memory plus what the send replaces.
    if (size > freeMemory_ + replaced) {
        // With 100 free and 50 held by the target slot, an item of 150 goes on and one of 151
        // stops here.
        platform::ShowMessage(Owner(), kMsgDataTooLarge, "!?", platform::MbOk);
        return;
    }
    {
        // The inner block destroys the confirmation dialog before the repaint below. Any result
        // but IdStart ends the send before the safety copy is begun.
        CReadySendDlg ready;
        if (RunModalDialog(ready) != CReadySendDlg::IdStart)
            return;
    }
    RepaintNow();
    // What the send replaces is saved first; a copy that failed or was
    // cancelled (told with its receive's message) sends nothing.
    const devicelink::SafetyCopyOutcome copy = devicelink::TakeSafetyCopy(
        session_,
        {isPattern_ ? devicelink::Replacement::Kind::OnePattern : devicelink::Replacement::Kind::OneSong, deviceIndex_});
    if (!Tell(session_, Owner(), copy.result))
        return;
    // The result is kept in a variable so that the arrow cursor returns after success and failure
    // alike, and before the closing dialog opens.
    SetProgramCursor(waitCursor);
    const bool sent =
        Tell(session_, Owner(), session_.SendBulkItem(path_, isPattern_, fileIndex_, deviceIndex_)).Succeeded();
    SetProgramCursor(arrowCursor);
    if (sent) {
        CSendDoneDlg done;
        RunModalDialog(done);
    }
    // Shown even when the transfer failed, since the saved copy exists either way; an empty path
    // means there is no copy to report.
    if (!copy.path.empty())
        platform::ShowMessage(Owner(), devicelink::SafetyCopyNote(copy.path));
    // Requested after a failed transfer too, so the rows do not rest on the assumption that the
    // slot is unchanged.
    const bool listed =
        Tell(session_, Owner(), isPattern_ ? session_.RequestPatternList() : session_.RequestSongList()).Succeeded();
    if (listed) {
        // Refills only from a list that arrived, keeping the same slot selected. Otherwise the old
        // rows and free memory figure stay in place.
        FillDeviceList(session_, deviceList_, deviceIndex_, isPattern_ ? 1 : 0);
        freeMemory_ = session_.FreeMemory();
    }
}

} // namespace ui
