#include "ui/device_control_dlg.h"

#include "bulkfile/bulk_file.h"
#include "devicelink/device_session.h"
#include "devicelink/protocol.h"
#include "devicelink/safety_copy.h"
#include "platform/messagebox.h"
#include "ui/resources.h"
#include "ui/skin.h"

#include <QPainter>

using bulkfile::ListEntry;
using bulkfile::PatternEntry;
using bulkfile::SongEntry;
using bulkfile::kPatternCount;
using bulkfile::kSongCount;

namespace ui {

namespace {
const QFont& Font() {
    // The fallback is static because the function returns a reference; a local font would be gone
    // by the time the caller used it.
    static QFont fallback = MakeListFont();
    return listFont ? *listFont : fallback;
}
} // namespace

CDeviceControlDlg::CDeviceControlDlg(devicelink::DeviceSession& session, QWidget* parent)
    : CListDialog(resid::DeviceControlBack, QStringLiteral("NovoX Control"), parent), session_(session) {}

void CDeviceControlDlg::CreateLists() {
    list_.Create(5, 88, this, IdList);
    selection_ = 0;
    patternFlag_ = 0;
    FillDeviceList(session_, list_, 0, 0);
}

void CDeviceControlDlg::CreateButtons() {
    AddButton(QStringLiteral("Exit"), 213, 330, 310, 355, IdExit, true);
    AddButton(QStringLiteral("SONG CLEAR"), 25, 300, 145, 325, IdClear);
    AddButton(QStringLiteral("ALL SONG CLEAR"), 155, 300, 310, 325, IdClearAll);
    AddButton(QStringLiteral("USER STYLE"), 200, 15, 320, 40, IdSwitch);
}

void CDeviceControlDlg::PaintOverlays(QPainter& dc) {
    ShowSelected();
    DrawFreeMemory(dc, session_.FreeMemory());
    DrawBitmapAt(dc, QPoint(8, 48), patternFlag_ ? resid::PatternIcon : resid::SongIcon);
}

void CDeviceControlDlg::OnListNotify(int controlId) {
    if (controlId == IdList)
        ShowSelected();
}

// Takes over the list's current line as selection_, then redraws its name and the free memory.
// With no line selected it returns early, so selection_ keeps its last usable number and ClearOne
// can index with it.
void CDeviceControlDlg::ShowSelected() {
    const int line = list_.GetCurSel();
    if (line < 0)
        return;
    selection_ = line;
    const uint8_t* entry = patternFlag_ ? PatternEntry(session_.devicePatternList.data(), selection_)
                                        : SongEntry(session_.deviceSongList.data(), selection_);
    const QString name = QString::fromStdString(ListEntry::NameOf(entry));
    DrawNow([&](QPainter& dc) {
        DrawNamePanel(dc, Font(), QPoint(47, 50), name);
        DrawFreeMemory(dc, session_.FreeMemory());
    });
}

void CDeviceControlDlg::DrawFree() {
    DrawNow([this](QPainter& dc) { DrawFreeMemory(dc, session_.FreeMemory()); });
}

void CDeviceControlDlg::DrawModeIcon() {
    DrawNow([this](QPainter& dc) { DrawBitmapAt(dc, QPoint(8, 48), patternFlag_ ? resid::PatternIcon : resid::SongIcon); });
}

void CDeviceControlDlg::OnCommand(int id) {
    switch (id) {
    case IdSwitch: Switch(); break;
    case IdClear: ClearOne(); break;
    case IdClearAll: ClearAll(); break;
    case IdExit: done(IdOk); break;
    default: CListDialog::OnCommand(id); break; // Escape ends the dialog
    }
}

void CDeviceControlDlg::Switch() {
    // Changes first, because the captions, the icon and the refill below read the new value.
    patternFlag_ = patternFlag_ ? 0 : 1;
    // The old number belongs to the other kind. Pattern index 50, for example, would lie beyond
    // the 20 songs, whereas 0 exists in both lists.
    selection_ = 0;
    // The switch button names the kind it switches to.
    SetButtonCaption(IdSwitch, patternFlag_ ? QStringLiteral("SONG") : QStringLiteral("USER STYLE"));
    SetButtonCaption(IdClear, patternFlag_ ? QStringLiteral("USER STYLE CLEAR") : QStringLiteral("SONG CLEAR"));
    SetButtonCaption(IdClearAll,
                     patternFlag_ ? QStringLiteral("ALL USER STYLE CLEAR") : QStringLiteral("ALL SONG CLEAR"));
    DrawModeIcon();
    FillDeviceList(session_, list_, 0, patternFlag_);
    DrawFree();
}

void CDeviceControlDlg::ClearOne() {
    const uint8_t* entry = patternFlag_ ? PatternEntry(session_.devicePatternList.data(), selection_)
                                        : SongEntry(session_.deviceSongList.data(), selection_);
    if (ListEntry::SizeOf(entry) == 0) {
        platform::ShowMessage(Owner(), kMsgNoDataToClear, "!?", platform::MbOk);
        return;
    }
    // The item is saved first; a copy that failed or was cancelled (told
    // with its receive's message) clears nothing.
    const devicelink::SafetyCopyOutcome copy = devicelink::TakeSafetyCopy(
        session_,
        {patternFlag_ ? devicelink::Replacement::Kind::OnePattern : devicelink::Replacement::Kind::OneSong, selection_});
    if (!Tell(session_, Owner(), copy.result))
        return;
    SetProgramCursor(waitCursor);
    int ok;
    if (patternFlag_) {
        session_.ClearPattern(selection_);
        ok = Tell(session_, Owner(), session_.RequestPatternList()).Code();
    } else {
        session_.ClearSong(selection_);
        ok = Tell(session_, Owner(), session_.RequestSongList()).Code();
    }
    if (ok) {
        FillDeviceList(session_, list_, selection_, patternFlag_);
        DrawFree();
    }
    SetProgramCursor(arrowCursor);
    if (!copy.path.empty())
        platform::ShowMessage(Owner(), devicelink::SafetyCopyNote(copy.path));
}

void CDeviceControlDlg::ClearAll() {
    const int count = patternFlag_ ? kPatternCount : kSongCount;
    int sum = 0;
    for (int n = 0; n < count; ++n)
        sum += ListEntry::SizeOf(patternFlag_ ? PatternEntry(session_.devicePatternList.data(), n)
                                              : SongEntry(session_.deviceSongList.data(), n));
    if (sum == 0) {
        platform::ShowMessage(Owner(), kMsgNoDataToClear, "!?", platform::MbOk);
        return;
    }
    const devicelink::SafetyCopyOutcome copy = devicelink::TakeSafetyCopy(
        session_,
        {patternFlag_ ? devicelink::Replacement::Kind::AllPatterns : devicelink::Replacement::Kind::AllSongs, 0});
    if (!Tell(session_, Owner(), copy.result))
        return;
    SetProgramCursor(waitCursor);
    // Every number is cleared, empty or not.
    for (int n = 0; n < count; ++n) {
        if (patternFlag_)
            session_.ClearPattern(n);
        else
            session_.ClearSong(n);
    }
    const bool ok =
        Tell(session_, Owner(), patternFlag_ ? session_.RequestPatternList() : session_.RequestSongList()).Succeeded();
    if (ok) {
        FillDeviceList(session_, list_, selection_, patternFlag_);
        DrawFree();
    }
    SetProgramCursor(arrowCursor);
    if (!copy.path.empty())
        platform::ShowMessage(Owner(), devicelink::SafetyCopyNote(copy.path));
}

} // namespace ui
