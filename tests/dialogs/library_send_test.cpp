// Send to NovoX from a library window, end to end against the simulator: the
// window of the program's main frame, its send button, Send Novo Data's
// dialog for one item opened at the chosen song or pattern, and the memory of
// the simulator afterwards.

#include "app/command_flows.h"
#include "app/main_frame.h"
#include "app/novol_view.h"
#include "bulkfile/bulk_file.h"
#include "gui_script.h"
#include "library/bulk_library.h"
#include "sim_fixture.h"
#include "ui/bulk_send_dlg.h"
#include "ui/entry_list_ctrl.h"
#include "ui/library_window.h"

#include <QDialog>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

using bulkfile::BulkItem;
using bulkfile::ListEntry;
using bulkfile::SongEntry;
using bulkfile::SongListArea;
using ui::CEntryListCtrl;
using ui::CSendItemDlg;
using ui::LibraryWindow;

namespace guitest {
namespace {

using Seen = std::vector<std::string>;
constexpr size_t kHeader = 1376, kRecord = 208;

class LibrarySendTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        // The device holds songs 01-03 and patterns 01-02 of the demo
        // memory; the backup a different memory, so that what arrives is
        // the backup's.
        file_ = WriteBulk("backup.blk", FileMemory());
    }
    static simulator::Memory FileMemory() {
        simulator::Memory m = simulator::DefaultMemory();
        m.songs[0] = SongOfBlocks(0, 9, "FIRST");
        m.patterns[1] = PatternOfBlocks(1, 3, "GROOVE");
        return m;
    }
    // The program's frame with the backup open in its library.
    LibraryWindow* OpenInFrame(const std::string& path) {
        const QList<LibraryWindow*> opened = frame_.Library()->Open({QString::fromStdString(path)});
        return opened.size() == 1 ? opened[0] : nullptr;
    }
    // The device's memory as a backup, opened as the library opens one.
    library::BulkLibrary DeviceBackup() {
        const std::string path = dir.File("device-now.blk");
        platform::ScopedMessageRecorder messages;
        EXPECT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
        EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path)).Code(), 1);
        EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
        return library::OpenBulkLibrary(path);
    }

    std::string file_;
    QPixmap background_{328, 290};
    app::CMainFrame frame_{new app::CNovoLView(session, &background_)};
};

// The line of the dialog's list that is selected, checked while it is open.
std::function<void(QDialog&)> SelectedLine(int listId, int line, const std::string& text) {
    return [=](QDialog& d) {
        CEntryListCtrl* list = FindList(d, listId);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetCurSel(), line);
        EXPECT_EQ(list->GetText(line).toStdString(), text);
    };
}

TEST_F(LibrarySendTest, the_selected_song_or_pattern_goes_into_the_slot_chosen_in_the_one_item_dialog) {
    struct Case {
        const char* what;
        int row;             // in the library's table
        const char* dialog;  // Send Novo Data's dialog for one item
        int fileLine;        // where it opens
        const char* fileText;
        int slot;            // chosen there
        BulkItem item, target;
    };
    const Case cases[] = {
        {"song 03 into song 05", 2, "CSendSongDlg", 2, "song03  WALTZ       1.4%", 4, {false, 2}, {false, 4}},
        {"pattern 02 into pattern 41", 21, "CSendPatternDlg", 1, "ptrn02  GROOVE      0.3%", 40, {true, 1}, {true, 40}},
    };
    LibraryWindow* w = OpenInFrame(file_);
    ASSERT_NE(w, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->Table()->selectRow(c.row);
        ASSERT_TRUE(w->SendButton()->isEnabled());
        GuiScript script;
        script.Dialog(c.dialog)
            .Do(SelectedLine(CSendItemDlg::IdFileList, c.fileLine, c.fileText))
            .Select(CSendItemDlg::IdDeviceList, c.slot)
            .Press(CSendItemDlg::IdSend)
            .Press(CSendItemDlg::IdExit);
        script.Dialog("CReadySendDlg").Press(1);
        script.Dialog("CSendDoneDlg").Press(1);
        w->SendButton()->click();
        script.ExpectDone();
        EXPECT_EQ(script.seen, (Seen{std::string("dialog ") + c.dialog, "dialog CReadySendDlg", "dialog CSendDoneDlg"}));
        EXPECT_FALSE(DeviceInBulkMode());
    }

    // The device holds the backup's items in the chosen slots, block for
    // block as decoded, and the rest as it was.
    const library::BulkLibrary device = DeviceBackup();
    const library::BulkLibrary backup = library::OpenBulkLibrary(file_);
    ASSERT_TRUE(device.Usable());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const library::LibraryItem& got = device.Item(c.target);
        const library::LibraryItem& sent = backup.Item(c.item);
        EXPECT_EQ(got.name, sent.name);
        EXPECT_EQ(got.blocks, sent.blocks);
        EXPECT_EQ(got.State(), library::ItemState::Whole);
    }
    const library::LibraryItem& waltz = device.Item({false, 4});
    EXPECT_EQ(waltz.song.tempo, 1500);
    EXPECT_EQ(waltz.song.measures, 12);
    EXPECT_EQ(waltz.song.notes, backup.Item({false, 2}).song.notes);
    EXPECT_EQ(device.Item({false, 0}).name, "WELCOME") << "the device's own song 01 stays";
    EXPECT_EQ(device.Item({true, 1}).name, "SHUFFLE") << "the device's own pattern 02 stays";
}

TEST_F(LibrarySendTest, exit_or_a_cancelled_ready_question_sends_nothing_and_leaves_bulk_mode) {
    LibraryWindow* w = OpenInFrame(file_);
    ASSERT_NE(w, nullptr);
    w->Table()->selectRow(2);
    struct Case {
        const char* what;
        std::function<void(GuiScript&)> answer;
        Seen seen;
    } cases[] = {
        {"exit in the slot dialog",
         [](GuiScript& s) { s.Dialog("CSendSongDlg").Select(CSendItemDlg::IdDeviceList, 4).Press(CSendItemDlg::IdExit); },
         {"dialog CSendSongDlg"}},
        {"escape in the slot dialog", [](GuiScript& s) { s.Dialog("CSendSongDlg").Escape(); }, {"dialog CSendSongDlg"}},
        {"cancel at the ready question",
         [](GuiScript& s) {
             s.Dialog("CSendSongDlg").Select(CSendItemDlg::IdDeviceList, 4).Press(CSendItemDlg::IdSend).Press(CSendItemDlg::IdExit);
             s.Dialog("CReadySendDlg").Press(2);
         },
         {"dialog CSendSongDlg", "dialog CReadySendDlg"}},
    };
    for (const Case& c : cases) {
        GuiScript script;
        c.answer(script);
        w->SendSelected();
        script.ExpectDone();
        EXPECT_EQ(script.seen, c.seen) << c.what;
        EXPECT_FALSE(DeviceInBulkMode()) << c.what;
    }
    RefreshLists();
    EXPECT_EQ(ListEntry::SizeOf(SongEntry(session.deviceSongList.data(), 4)), 0) << "nothing was sent";
}

TEST_F(LibrarySendTest, a_damaged_item_is_refused_with_the_checks_message_and_its_sound_neighbours_still_go) {
    // Song 02's fourth block with a flipped data byte.
    std::vector<uint8_t> bytes = testsupport::ReadBytes(file_);
    const size_t evening = FileMemory().songs[0].size() + 3;
    bytes[kHeader + kRecord * evening + 40] ^= 0x01;
    const std::string damaged = dir.File("damaged.blk");
    testsupport::WriteBytes(damaged, bytes);

    LibraryWindow* w = OpenInFrame(damaged);
    ASSERT_NE(w, nullptr);
    w->Table()->selectRow(1);
    EXPECT_FALSE(w->SendButton()->isEnabled()) << "the window offers no send of a damaged song";

    // Sent all the same (a file damaged after the window read it): the
    // check before the first dialog refuses it with the send's message.
    RefreshLists();
    const SongListArea before = session.deviceSongList;
    {
        GuiScript script;
        script.Message("An error found in the bulk file.");
        app::SendLibraryItemFlow(session, frame_.View(), damaged, {false, 1});
        script.ExpectDone();
        EXPECT_FALSE(DeviceInBulkMode());
        RefreshLists();
        EXPECT_EQ(session.deviceSongList, before) << "nothing was sent";
    }

    // Song 03 of the same file is whole and goes.
    w->Table()->selectRow(2);
    ASSERT_TRUE(w->SendButton()->isEnabled());
    GuiScript script;
    script.Dialog("CSendSongDlg").Select(CSendItemDlg::IdDeviceList, 6).Press(CSendItemDlg::IdSend).Press(CSendItemDlg::IdExit);
    script.Dialog("CReadySendDlg").Press(1);
    script.Dialog("CSendDoneDlg").Press(1);
    w->SendSelected();
    script.ExpectDone();
    RefreshLists();
    EXPECT_EQ(ListEntry::NameOf(SongEntry(session.deviceSongList.data(), 6)), "WALTZ   ");
}

} // namespace
} // namespace guitest
