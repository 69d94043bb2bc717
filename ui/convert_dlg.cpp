#include "ui/convert_dlg.h"

#include "bulkfile/bulk_file.h"
#include "devicelink/device_session.h"
#include "platform/messagebox.h"
#include "ui/resources.h"
#include "ui/skin.h"

#include <QPainter>

using bulkfile::ListEntry;
using bulkfile::SongEntry;

namespace ui {

CConvertDlg::CConvertDlg(devicelink::DeviceSession& session, QWidget* parent)
    : CListDialog(resid::FileListBack, QStringLiteral("SONG SELECT"), parent), session_(session) {}

void CConvertDlg::CreateLists() {
    list_.Create(5, 48, this, IdList);
    selection_ = 0;
    FillDeviceList(session_, list_, 0, 0);
}

void CConvertDlg::CreateButtons() {
    AddButton(QStringLiteral("Convert..."), 100, 258, 220, 283, IdConvert, true);
    AddButton(QStringLiteral("Exit"), 240, 258, 320, 283, IdExit);
}

void CConvertDlg::OnListNotify(int controlId) {
    if (controlId != IdList)
        return;
    selection_ = list_.GetCurSel();
    // selection_ stays negative when no line is selected, so Convert has to test it before using
    // it as an index.
    if (selection_ < 0)
        return;
    const QString name = QString::fromStdString(ListEntry::NameOf(SongEntry(session_.deviceSongList.data(), selection_)));
    DrawNow([&](QPainter& dc) { DrawNamePanel(dc, listFont ? *listFont : MakeListFont(), QPoint(47, 10), name); });
}

void CConvertDlg::OnCommand(int id) {
    if (id == IdConvert) {
        // "Convert..." (and Escape) go on only with a song that holds data.
        if (selection_ < 0 || ListEntry::SizeOf(SongEntry(session_.deviceSongList.data(), selection_)) == 0) {
            platform::ShowMessage(Owner(), kMsgNoDataToConvert, "Error", platform::MbOk);
            return;
        }
        // The cancel result means "go on with this song" here, and OK means the user left.
        done(IdCancel);
        return;
    }
    if (id == IdExit)
        done(IdOk);
}

} // namespace ui
