// The six commands end to end against the simulator: their main paths, their
// refusals and their cancel paths, answered by a scripted user.

#include "app/command_flows.h"
#include "app/commands.h"
#include "app/novol_view.h"
#include "devicelink/transfer_log.h"
#include "bulkfile/bulk_file.h"
#include "devicelink/command_lock.h"
#include "devicelink/link_ui.h"
#include "devicelink/port_binding.h"
#include "devicelink/protocol.h"
#include "fromsmf/smf_to_song.h"
#include "gui_script.h"
#include "sim_fixture.h"
#include "song/song_image.h"
#include "support/run_process.h"
#include "support/smf_generator.h"
#include "tosmf/song_to_smf.h"
#include "ui/bulk_send_dlg.h"
#include "ui/convert_dlg.h"
#include "ui/device_control_dlg.h"
#include "ui/entry_list_ctrl.h"
#include "ui/gui_link_ui.h"
#include "ui/send_smf_dlg.h"
#include "ui/status_windows.h"

#include <QDialog>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

using song::SongImage;
using bulkfile::ListEntry;
using bulkfile::PatternEntry;
using bulkfile::PatternListArea;
using bulkfile::SongEntry;
using bulkfile::SongListArea;
using bulkfile::kBulkHeaderSize;
using bulkfile::kBulkRecordSize;
using bulkfile::kSongCount;
using fromsmf::ConvertSmfToSong;
using fromsmf::CountSongBlocks;
using ui::CDeviceControlDlg;
using ui::CEntryListCtrl;
using ui::CSendAllWarningDlg;
using ui::CSendItemDlg;
using ui::CSendSmfDlg;
using ui::FileDialogRequest;
using ui::GuiLinkUi;
using devicelink::LinkUi;
using devicelink::ProgressWindow;
using devicelink::StatusWindow;
using app::ConvertToSmfFlow;
using app::NovoControlFlow;
using app::SaveNovoDataFlow;
using app::SaveTransferLogFlow;
using app::SendNovoDataFlow;
using app::SendSmfFlow;

namespace guitest {
namespace {

namespace fs = std::filesystem;
using Seen = std::vector<std::string>;

// Installs a front end for the device exchanges for one scope.
struct ScopedLinkUi {
    // Registers the front end with the session for as long as this object lives. The tests declare
    // the front end before this object, so it is destroyed after it and the session does not keep
    // a pointer to a dead front end.
    ScopedLinkUi(devicelink::DeviceSession& session, LinkUi* ui) : session(session) { session.SetLinkUi(ui); }
    // Sets the front end back to none rather than to the one installed before, so scopes of this
    // kind must not be nested: the end of the inner one would leave the outer scope without its
    // front end.
    ~ScopedLinkUi() { session.SetLinkUi(nullptr); }
    devicelink::DeviceSession& session;
};

// Reads the size in blocks from the session's copy of the song list, not from the device. After a
// change the lists have to be received again, with RefreshLists or by a flow, or the old size
// comes back. The index counts from 0, so song 8 is n = 7.
int SongSize(const devicelink::DeviceSession& session, int n) {
    return ListEntry::SizeOf(SongEntry(session.deviceSongList.data(), n));
}
int PatternSize(const devicelink::DeviceSession& session, int n) {
    return ListEntry::SizeOf(PatternEntry(session.devicePatternList.data(), n));
}
// Names come back at their full width of eight characters, padded with blanks. That is why the
// tests compare with "FIRST   " and not with "FIRST".
std::string SongName(const devicelink::DeviceSession& session, int n) {
    return ListEntry::NameOf(SongEntry(session.deviceSongList.data(), n));
}
std::string PatternName(const devicelink::DeviceSession& session, int n) {
    return ListEntry::NameOf(PatternEntry(session.devicePatternList.data(), n));
}

// A check run inside a dialog while it is open.
std::function<void(QDialog&)> ListLine(int listId, int line, const std::string& text) {
    // The parameters are captured by value because the check runs later, when the script reaches
    // this step inside the open dialog. By then the caller's temporary string for the text is
    // gone.
    return [=](QDialog& d) {
        CEntryListCtrl* list = FindList(d, listId);
        // The assertion returns from this lambda only. The dialog's remaining steps and the test
        // itself still run, but the null list is not used.
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetText(line).toStdString(), text);
        // The line has to be the selected one as well, so a step that uses this also checks what a
        // send or a switch of lists did to the selection.
        EXPECT_EQ(list->GetCurSel(), line);
    };
}

using DeviceSetupFlowTest = SimFixture;

// Runs the set-up dialog from a session that knows no devices. After OK both numbers and both
// names must be the simulator's, and after Cancel the invented values must still be there.
TEST_F(DeviceSetupFlowTest, ok_takes_the_chosen_devices_and_cancel_keeps_the_old_ones) {
    struct Case {
        const char* what;
        bool ok;
    } cases[] = {{"OK", true}, {"Cancel", false}};
    for (const Case& c : cases) {
        // The simulator's numbers are read from the session on every pass, so OK has to come
        // before Cancel. Cancel leaves -1 in the session, and a pass after it would take -1 for
        // the simulator's numbers.
        const int32_t simIn = session.inDeviceNumber, simOut = session.outDeviceNumber;
        // These values and the two names below differ from what the dialog offers. Without them a
        // flow that stored nothing after OK, or stored the choice after Cancel, could still pass.
        session.inDeviceNumber = session.outDeviceNumber = -1;
        session.inDeviceName = "gone";
        session.outDeviceName = "gone too";
        GuiScript script;
        auto& step = script.Dialog("CPortSetupDlg").Combo(1000, simIn).Combo(1001, simOut);
        step.Press(c.ok ? 1 : 2);
        app::DeviceSetupFlow(session, &view);
        script.ExpectDone();
        EXPECT_EQ(session.inDeviceNumber, c.ok ? simIn : -1) << c.what;
        EXPECT_EQ(session.inDeviceName, c.ok ? "NovoX Simulator" : "gone") << c.what;
        EXPECT_EQ(session.outDeviceNumber, c.ok ? simOut : -1) << c.what;
        EXPECT_EQ(session.outDeviceName, c.ok ? "NovoX Simulator" : "gone too") << c.what;
        EXPECT_FALSE(DeviceInBulkMode()) << "no port is opened or tested";
    }
}

using SaveNovoDataFlowTest = SimFixture;

// Saves the simulator's memory through the flow and again through the novox program, then compares
// the two files byte by byte. novox works on the same simulated memory, so any difference comes
// from the way the file is written.
TEST_F(SaveNovoDataFlowTest, writes_the_same_bulk_file_as_novox_backup) {
    // With the program's own status and progress windows, which handle the
    // pending events during every wait.
    GuiLinkUi ui;
    ScopedLinkUi installed(session, &ui);
    GuiScript script;
    script.File(dir.File("backup")); // typed without extension
    script.Dialog("CReadyReceiveDlg").Press(1);
    script.Dialog("CBulkSavedDlg").Press(1);
    SaveNovoDataFlow(session, &view);
    script.ExpectDone();
    // After the flow no status window, progress window or wait cursor of the front end may be left
    // behind, so Busy has to be false again.
    EXPECT_FALSE(ui.Busy());
    ASSERT_EQ(script.fileRequests.size(), 1u);
    const FileDialogRequest& r = script.fileRequests[0];
    EXPECT_TRUE(r.save);
    EXPECT_TRUE(r.overwritePrompt);
    EXPECT_EQ(r.defaultExtension, QStringLiteral("BLK"));
    EXPECT_EQ(r.filter, QStringLiteral("Bulk Files (*.blk)|*.BLK|"));
    EXPECT_FALSE(DeviceInBulkMode());

    const std::string saved = dir.File("backup.BLK");
    ASSERT_TRUE(fs::exists(saved));
    // Runs as a separate process after the flow has ended and left bulk mode, when the device is
    // free for another program.
    const auto novox = testsupport::RunProgram("novox", {"backup", "--simulator", dir.File("novox.blk")});
    ASSERT_EQ(novox.status, 0) << novox.err;
    const auto ours = testsupport::ReadBytes(saved);
    // Two files that held nothing but a header would also be equal, so the saved file must be
    // longer than the header for the comparison below to mean something.
    EXPECT_GT(ours.size(), kBulkHeaderSize);
    EXPECT_EQ(ours, testsupport::ReadBytes(dir.File("novox.blk")));
}

// Stops the save at the file dialog or at the ready question. Escape at the ready question must
// act like its Cancel button, which is Press(2).
TEST_F(SaveNovoDataFlowTest, a_cancelled_file_or_ready_dialog_writes_nothing_and_leaves_bulk_mode) {
    struct Case {
        const char* what;
        // The path is passed in because the table is built before the loop makes it, so these
        // lambdas have nothing to capture.
        std::function<void(GuiScript&, const std::string&)> answer;
        Seen seen;
    } cases[] = {
        {"file dialog cancelled", [](GuiScript& s, const std::string&) { s.CancelFile(); }, {"file save BLK"}},
        {"ready cancelled",
         [](GuiScript& s, const std::string& p) {
             s.File(p);
             s.Dialog("CReadyReceiveDlg").Press(2);
         },
         {"file save BLK", "dialog CReadyReceiveDlg"}},
        {"ready escaped",
         [](GuiScript& s, const std::string& p) {
             s.File(p);
             s.Dialog("CReadyReceiveDlg").Escape();
         },
         {"file save BLK", "dialog CReadyReceiveDlg"}},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("never.BLK");
        GuiScript script;
        // The answers are queued before the flow starts, since the flow does not return until its
        // last dialog is closed. The script hands them out as the windows open.
        c.answer(script, path);
        SaveNovoDataFlow(session, &view);
        script.ExpectDone();
        // Compares the whole sequence of windows, so a window too many, a missing one or a
        // different order fails, even where the file and the bulk mode look right.
        EXPECT_EQ(script.seen, c.seen) << c.what;
        EXPECT_FALSE(fs::exists(path)) << c.what;
        EXPECT_FALSE(DeviceInBulkMode()) << c.what;
    }
}

using SendNovoDataFlowTest = SimFixture;

// The memory the send tests write to a file: song 1 with 9 blocks, song 8 with 12 and pattern 6
// with 3, the rest empty. That is 24 blocks, which leave 976 of 1000 free. The number given to the
// block builders repeats the array index.
simulator::Memory OtherMemory() {
    simulator::Memory m;
    m.songs[0] = SongOfBlocks(0, 9, "FIRST");
    m.songs[7] = SongOfBlocks(7, 12, "EIGHTH");
    m.patterns[5] = PatternOfBlocks(5, 3, "GROOVE");
    return m;
}

// Sends a whole file over the demo memory. The songs and patterns the file leaves empty must be
// empty on the device afterwards, so the send replaces the memory and does not merge into it.
TEST_F(SendNovoDataFlowTest, all_data_replaces_the_memory_after_a_look_at_the_file_list) {
    const std::string path = WriteBulk("other.blk", OtherMemory());
    GuiScript script;
    script.File(path);
    script.Dialog("CSendChoiceDlg").Press(1); // ALL is chosen at first
    // Press(104) opens the file list on top of the warning, and the steps queued next answer it.
    // The warning's own Press(1), which goes on with the send, runs after the list is closed.
    script.Dialog("CSendAllWarningDlg").Press(104).Press(1);
    script.Dialog("CBulkFileListDlg")
        .Do(ListLine(1011, 0, "song01  FIRST       0.9%"))
        .Select(1011, 7)
        .Press(1043)
        .Do(ListLine(1011, 7, "ptrn08              0.0%"))
        .Press(1);
    script.Dialog("CReadySendDlg").Press(1);
    script.Dialog("CSendDoneDlg").Press(1);
    SendNovoDataFlow(session, &view);
    script.ExpectDone();
    EXPECT_FALSE(DeviceInBulkMode());

    // What the session holds after the flow may date from before the send. The lists are received
    // again so that the checks below see the device's memory.
    RefreshLists();
    EXPECT_EQ(SongName(session, 0), "FIRST   ");
    EXPECT_EQ(SongSize(session, 7), 12);
    EXPECT_EQ(SongSize(session, 1), 0) << "the demo songs are gone";
    EXPECT_EQ(PatternName(session, 5), "GROOVE  ");
    EXPECT_EQ(PatternSize(session, 0), 0);
    EXPECT_EQ(session.FreeMemory(), 1000 - 9 - 12 - 3);
}

// Tries the limit from both sides. The destination's present blocks count as room because the send
// replaces them: 1000 - 950 - 8 = 42 free, plus 8, gives 50. A song of 51 blocks is refused and
// one of 50 goes out.
TEST_F(SendNovoDataFlowTest, one_song_is_refused_one_block_over_the_room_and_sent_when_it_just_fits) {
    // Device: 950 blocks of filler and an 8-block song 2: free memory 42,
    // so song 2 can take 42 + 8 = 50 blocks.
    simulator::Memory device;
    device.songs[0] = SongOfBlocks(0, 950, "FILLER");
    device.songs[1] = SongOfBlocks(1, 8, "TARGET");
    LoadDevice(device);
    simulator::Memory file;
    file.songs[0] = SongOfBlocks(0, 51, "TOO BIG");
    file.songs[1] = SongOfBlocks(1, 50, "FITS");
    const std::string path = WriteBulk("songs.blk", file);
    // Lists left from an earlier command must not decide the room.
    session.devicePatternList.fill(0x7F);

    // The windows of one send open while the send dialog is still up. The queue therefore names
    // the dialog first and then what its three sends bring: two refusals, and for the third the
    // ready question and the completion.
    GuiScript script;
    script.File(path);
    script.Dialog("CSendChoiceDlg").Radio(102).Press(1);
    // List 1003 holds the destinations on the device and list 1009 the songs in the file. The
    // destination is chosen once and must survive both refusals, because the last send still has
    // to reach song 2.
    script.Dialog("CSendSongDlg")
        .Select(1003, 1)
        .Select(1009, 2)
        .Press(300) // an empty song of the file
        .Select(1009, 0)
        .Press(300)
        .Select(1009, 1)
        .Press(300)
        .Do(ListLine(1003, 1, "song02  FITS        5.0%"))
        .Press(1);
    script.Message("No data to be sent.", "!?");
    script.Message("Data size is too large.", "!?");
    script.Dialog("CReadySendDlg").Press(1);
    script.Dialog("CSendDoneDlg").Press(1);
    SendNovoDataFlow(session, &view);
    script.ExpectDone();
    EXPECT_FALSE(DeviceInBulkMode());

    RefreshLists();
    EXPECT_EQ(SongName(session, 1), "FITS    ");
    EXPECT_EQ(SongSize(session, 1), 50);
    // 950 blocks of filler and 50 of the new song use up the 1000 blocks, with the old 8 blocks of
    // song 2 released.
    EXPECT_EQ(session.FreeMemory(), 0);
}

TEST_F(SendNovoDataFlowTest, one_pattern_goes_to_the_chosen_pattern_number) {
    const std::string path = WriteBulk("other.blk", OtherMemory());
    GuiScript script;
    script.File(path);
    script.Dialog("CSendChoiceDlg").Radio(1002).Press(1);
    script.Dialog("CSendPatternDlg")
        .Select(1009, 5)
        .Select(1003, 40)
        .Press(300)
        .Do(ListLine(1003, 40, "ptrn41  GROOVE      0.3%"))
        .Press(1);
    script.Dialog("CReadySendDlg").Press(1);
    script.Dialog("CSendDoneDlg").Press(1);
    SendNovoDataFlow(session, &view);
    script.ExpectDone();

    RefreshLists();
    EXPECT_EQ(PatternName(session, 40), "GROOVE  ");
    EXPECT_EQ(PatternName(session, 0), "BASIC 8 ") << "the other patterns stay";
}

// The file passes the check and fills the dialog's list, and is deleted before the send. The send
// opens it again after the ready question, so the error comes at that point. No completion dialog
// is queued, and one that opened would fail the test.
TEST_F(SendNovoDataFlowTest, a_file_gone_before_the_send_says_so_and_reports_no_completion) {
    const std::string path = WriteBulk("other.blk", OtherMemory());
    GuiScript script;
    script.File(path);
    script.Dialog("CSendChoiceDlg").Radio(102).Press(1);
    // The deletion is a step of the script because it has to happen while the dialog is open. Done
    // any earlier, the flow would stop at the file dialog with the same message and the send would
    // not be reached.
    script.Dialog("CSendSongDlg")
        .Select(1009, 7)
        .Select(1003, 9)
        .Do([&](QDialog&) { fs::remove(path); })
        .Press(300)
        .Do([](QDialog& d) { EXPECT_EQ(FindList(d, 1003)->GetCurSel(), 9) << "the list is read again"; })
        .Press(1);
    script.Dialog("CReadySendDlg").Press(1);
    script.Message("Can't open the file.");
    SendNovoDataFlow(session, &view);
    script.ExpectDone();
    EXPECT_FALSE(DeviceInBulkMode());
    RefreshLists();
    EXPECT_EQ(SongSize(session, 9), 0);
}

// Ends the command at each stage in turn: at the file dialog, at the check of the file, at the
// choice, at the warning and at the ready question. The sequence in each row shows how far the
// command may get.
TEST_F(SendNovoDataFlowTest, every_cancel_and_every_refused_file_ends_the_command_outside_bulk_mode) {
    const std::string good = WriteBulk("other.blk", OtherMemory());
    // 100 zero bytes are too short for a bulk file and give the general error. A longer run of
    // zeros is refused with another message, as the 3 KB case of the next test shows.
    testsupport::WriteBytes(dir.File("short.blk"), std::vector<uint8_t>(100, 0));
    // A valid header followed by a dump block of another memory map
    // (address high byte 0x20).
    std::vector<uint8_t> foreign(kBulkHeaderSize, 0);
    const std::vector<uint8_t> block = {0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, 0x20, 0x00, 0xF7};
    foreign.insert(foreign.end(), block.begin(), block.end());
    // Padded with zeros to one full record, so the length is right and the address in the block is
    // what gets the file refused.
    foreign.resize(kBulkHeaderSize + kBulkRecordSize, 0);
    testsupport::WriteBytes(dir.File("foreign.blk"), foreign);

    struct Case {
        const char* what;
        std::function<void(GuiScript&)> answer;
        Seen seen;
    } cases[] = {
        {"file dialog cancelled", [](GuiScript& s) { s.CancelFile(); }, {"file open BLK"}},
        {"missing file",
         [&](GuiScript& s) {
             s.File(dir.File("missing.blk"));
             s.Message("Can't open the file.");
         },
         {"file open BLK", "message Can't open the file."}},
        {"short file",
         [&](GuiScript& s) {
             s.File(dir.File("short.blk"));
             s.Message("An error found in the bulk file.");
         },
         {"file open BLK", "message An error found in the bulk file."}},
        {"another device's file",
         [&](GuiScript& s) {
             s.File(dir.File("foreign.blk"));
             s.Message("This bulk file is not for NovoX.");
         },
         {"file open BLK", "message This bulk file is not for NovoX."}},
        {"choice escaped",
         [&](GuiScript& s) {
             s.File(good);
             s.Dialog("CSendChoiceDlg").Escape();
         },
         {"file open BLK", "dialog CSendChoiceDlg"}},
        {"warning returned",
         [&](GuiScript& s) {
             s.File(good);
             s.Dialog("CSendChoiceDlg").Press(1);
             s.Dialog("CSendAllWarningDlg").Press(2);
         },
         {"file open BLK", "dialog CSendChoiceDlg", "dialog CSendAllWarningDlg"}},
        {"ready cancelled",
         [&](GuiScript& s) {
             s.File(good);
             s.Dialog("CSendChoiceDlg").Press(1);
             s.Dialog("CSendAllWarningDlg").Press(1);
             s.Dialog("CReadySendDlg").Press(2);
         },
         {"file open BLK", "dialog CSendChoiceDlg", "dialog CSendAllWarningDlg", "dialog CReadySendDlg"}},
    };
    for (const Case& c : cases) {
        GuiScript script;
        c.answer(script);
        SendNovoDataFlow(session, &view);
        script.ExpectDone();
        EXPECT_EQ(script.seen, c.seen) << c.what;
        EXPECT_FALSE(DeviceInBulkMode()) << c.what;
    }
    // One look after the loop is enough for the whole table. A send in any of the cases would have
    // replaced the demo memory, and its first song would no longer be "WELCOME ".
    RefreshLists();
    EXPECT_EQ(SongName(session, 0), "WELCOME ") << "nothing was sent";
}

// Damages a good file in three ways, adds one of zeros, and expects the refusal straight after the
// file dialog. The check has to cover the records as well as the header, since the damage sits in
// the third record.
TEST_F(SendNovoDataFlowTest, a_file_that_fails_the_check_is_refused_before_the_first_dialog_and_sends_nothing) {
    const std::vector<uint8_t> sound = testsupport::ReadBytes(WriteBulk("other.blk", OtherMemory()));
    // Records follow the header without gaps, so the third starts two record lengths behind it.
    // Song 1 has 9 blocks in this file, so this record is one of its own.
    const size_t third = kBulkHeaderSize + 2 * kBulkRecordSize; // song 1's third block
    std::vector<uint8_t> flipped = sound;
    // Changing the lowest bit keeps the byte in the range of MIDI data, below 0x80. The block
    // still looks well formed, and the checksum is the one thing that shows the change.
    flipped[third + 100] ^= 0x01; // a data byte: the checksum no longer adds up
    // The cut falls 100 bytes into the third record. Two whole records come before it, so a check
    // that stopped at the first of them would accept the file.
    std::vector<uint8_t> cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(third + 100));
    std::vector<uint8_t> bulkModeOff = sound;
    const std::vector<uint8_t> off = {0xF0, 0x43, 0x10, 0x5F, 0x10, 0x00, 0x00, 0x00, 0xF7};
    // Puts a complete message where a dump block should be. It is valid MIDI, so it would reach
    // the device and end bulk mode in the middle of a restore if the check did not look at what
    // kind of message a record holds.
    std::copy(off.begin(), off.end(), bulkModeOff.begin() + static_cast<std::ptrdiff_t>(third));
    bulkModeOff[third + 158 - 1] = 0x00; // the old block's F7 behind it is padding now
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"a flipped data byte", flipped, "An error found in the bulk file."},
        {"a backup cut inside a record", cut, "An error found in the bulk file."},
        {"bulk mode off in place of a block", bulkModeOff, "An error found in the bulk file."},
        {"3 KB of zeros", std::vector<uint8_t>(3072, 0), "This bulk file is not for NovoX."},
    };
    // Takes both lists before the first case and compares them whole after each one. A single song
    // or pattern changed by a refused file shows up with the name of that case.
    RefreshLists();
    const SongListArea songsBefore = session.deviceSongList;
    const PatternListArea patternsBefore = session.devicePatternList;
    for (const auto& c : cases) {
        const std::string path = dir.File("damaged.blk");
        testsupport::WriteBytes(path, c.bytes);
        GuiScript script;
        script.File(path);
        script.Message(c.message);
        SendNovoDataFlow(session, &view);
        script.ExpectDone();
        // No choice dialog may appear in the sequence. The file is refused before the user is
        // asked what to send.
        EXPECT_EQ(script.seen, (Seen{"file open BLK", std::string("message ") + c.message})) << c.what;
        EXPECT_FALSE(DeviceInBulkMode()) << c.what;
        RefreshLists();
        EXPECT_EQ(session.deviceSongList, songsBefore) << c.what << ": the memory changed";
        EXPECT_EQ(session.devicePatternList, patternsBefore) << c.what << ": the memory changed";
    }
}

// Runs the same limit once for a song with the memory taken by patterns, and once for a pattern
// with it taken by a song. Each case fails if the flow leaves the other kind out of the sum.
TEST_F(SendNovoDataFlowTest, the_room_for_one_item_counts_the_songs_and_the_patterns) {
    // The free memory is what all songs and patterns leave of the 1000
    // blocks; neither list carries it alone. Here the other kind takes 940
    // blocks and the destination 8: 52 free, room for 60. With lists of an
    // empty memory from the program's start in place of the other list, the
    // room would be 1000 and the 61 blocks would go out, the sequencer
    // keeping what fits.
    struct Case {
        const char* what;
        simulator::Memory device, file;
        int radio;
        const char* dialog;
    } cases[2];
    cases[0] = {"one song", {}, {}, 102, "CSendSongDlg"};
    // Eight patterns of 117 blocks and one of 4 (a pattern's block address
    // low byte counts its blocks and stays below 128).
    for (int p = 0; p < 8; ++p) cases[0].device.patterns[p] = PatternOfBlocks(p, 117, "FILL");
    // 8 times 117 is 936, and these 4 blocks make the 940. With the 8 blocks of the destination
    // 948 are used, and 52 stay free.
    cases[0].device.patterns[8] = PatternOfBlocks(8, 4, "FILL");
    cases[0].device.songs[1] = SongOfBlocks(1, 8, "TARGET");
    cases[0].file.songs[0] = SongOfBlocks(0, 61, "TOO BIG");
    cases[1] = {"one pattern", {}, {}, 1002, "CSendPatternDlg"};
    cases[1].device.songs[0] = SongOfBlocks(0, 940, "FILL");
    cases[1].device.patterns[1] = PatternOfBlocks(1, 8, "TARGET");
    cases[1].file.patterns[0] = PatternOfBlocks(0, 61, "TOO BIG");
    for (const Case& c : cases) {
        LoadDevice(c.device);
        const std::string path = WriteBulk("big.blk", c.file);
        // Both lists are cleared to look like an empty device. The flow gets the right room only
        // if it receives both of them itself before it decides.
        session.deviceSongList.fill(0);
        session.devicePatternList.fill(0);
        GuiScript script;
        script.File(path);
        script.Dialog("CSendChoiceDlg").Radio(c.radio).Press(1);
        // The refusal appears during Press(300), and Press(1) then closes the dialog. No ready
        // question is queued, because a refused item must not get that far.
        script.Dialog(c.dialog).Select(1003, 1).Select(1009, 0).Press(300).Press(1);
        script.Message("Data size is too large.", "!?");
        SendNovoDataFlow(session, &view);
        script.ExpectDone();
        EXPECT_FALSE(DeviceInBulkMode()) << c.what;
        RefreshLists();
        EXPECT_EQ(c.radio == 102 ? SongName(session, 1) : PatternName(session, 1), "TARGET  ") << c.what;
        // Still the 52 blocks from before the command. A partial send over the destination would
        // have changed the number.
        EXPECT_EQ(session.FreeMemory(), 52) << c.what;
    }
}

using ConvertToSmfFlowTest = SimFixture;

// Converts song 2 three times with different answers about the voice data header, and compares the
// sizes of the files. Escape in that dialog does not end the command: it drops the choice made
// there and adds the header.
TEST_F(ConvertToSmfFlowTest, writes_a_midi_file_with_or_without_the_voice_data_header) {
    struct Case {
        const char* what;
        std::function<void(DialogStep&)> answer;
        int32_t header;
    } cases[] = {
        {"confirmed at once", [](DialogStep& d) { d.Press(1); }, 1},
        {"don't add", [](DialogStep& d) { d.Radio(351).Press(1); }, 0},
        {"don't add, then Escape", [](DialogStep& d) { d.Radio(351).Escape(); }, 1},
    };
    std::vector<uintmax_t> sizes;
    for (const Case& c : cases) {
        // The number of sizes collected so far serves as the number of the case, which gives
        // song-0.mid, song-1.mid and song-2.mid. No case writes over the file of another.
        const std::string path = dir.File(std::string("song-") + std::to_string(sizes.size()) + ".mid");
        GuiScript script;
        // The first try is an empty song, which is refused while the dialog stays open. Escape
        // then does the same as Press(2), so this dialog is left without converting through
        // Press(1) alone.
        script.Dialog("CConvertDlg")
            .Select(1003, 5) // an empty song
            .Press(2)
            .Select(1003, 1)
            .Escape(); // Escape is "Convert..."
        script.Message("No data to be converted.", "Error");
        c.answer(script.Dialog("CVoiceHeaderDlg"));
        script.File(path);
        script.Dialog("CReadyReceiveDlg").Press(1);
        script.Dialog("CSmfCreatedDlg").Press(1);
        // Neither of the two valid answers, so the check after the flow fails if the dialog's
        // result was not stored.
        session.addAmbitHeader = -1;
        ConvertToSmfFlow(session, &view);
        script.ExpectDone();
        EXPECT_EQ(session.addAmbitHeader, c.header) << c.what;
        EXPECT_FALSE(DeviceInBulkMode()) << c.what;
        ASSERT_EQ(script.fileRequests.size(), 1u);
        EXPECT_EQ(script.fileRequests[0].filter, QStringLiteral("MIDI Files (*.mid)|*.mid|"));
        EXPECT_TRUE(script.fileRequests[0].save);

        testsupport::MidiFileModel model;
        ASSERT_TRUE(testsupport::ReadSmf(testsupport::ReadBytes(path), model)) << c.what;
        EXPECT_EQ(model.format, 0);
        EXPECT_EQ(model.division, 480);
        EXPECT_EQ(model.tracks.size(), 1u);
        sizes.push_back(fs::file_size(path));
    }
    // The sizes are in the order of the table: with the header, without it, and with it again
    // through Escape. The third must therefore equal the first.
    EXPECT_GT(sizes[0], sizes[1]) << "the header adds the sound module's set-up";
    EXPECT_EQ(sizes[0], sizes[2]);
}

using SaveDialogExtensionTest = SimFixture;

// Types a bare name in two save dialogs and looks up the extension of the file that appears in the
// manual. A change of either one without the other fails here.
TEST_F(SaveDialogExtensionTest, a_name_typed_without_extension_gets_the_one_the_manual_names) {
    struct Case {
        const char* what;
        const char* name; // typed in the file dialog
        std::function<void(GuiScript&)> answer;
        std::function<void()> run;
    } cases[] = {
        {"Save Novo Data", "backup",
         [](GuiScript& s) {
             s.Dialog("CReadyReceiveDlg").Press(1);
             s.Dialog("CBulkSavedDlg").Press(1);
         },
         [&] { SaveNovoDataFlow(session, &view); }},
        {"Convert to SMF", "song",
         [](GuiScript& s) {
             s.Dialog("CReadyReceiveDlg").Press(1);
             s.Dialog("CSmfCreatedDlg").Press(1);
         },
         [&] { ConvertToSmfFlow(session, &view); }},
    };
    std::ifstream in(testsupport::SourceDir() + "/docs/manual/manual.md");
    const std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(manual.empty());
    for (const Case& c : cases) {
        GuiScript script;
        // The conversion has two dialogs before its file dialog and the backup has none. They are
        // queued here, ahead of the file name, since the order of the queue has to match the order
        // in which the windows open.
        if (std::string(c.what) == "Convert to SMF") {
            script.Dialog("CConvertDlg").Select(1003, 1).Escape();
            script.Dialog("CVoiceHeaderDlg").Press(1);
        }
        script.File(dir.File(c.name));
        c.answer(script);
        c.run();
        script.ExpectDone();
        // The one file the command wrote under the typed name.
        std::string extension;
        // The name is matched without its extension, as the extension is what the test wants to
        // find out. The two cases type different names, so the first one's file in the same folder
        // is not mistaken for the second's.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().stem() == c.name) extension = entry.path().extension().string();
        ASSERT_FALSE(extension.empty()) << c.what << ": no " << c.name << ".* was written";
        // The manual has to contain the extension in backquotes followed by "is added", in the
        // same case as on disk: `.BLK` and `.blk` count as different.
        EXPECT_NE(manual.find("`" + extension + "` is added"), std::string::npos)
            << c.what << " adds " << extension << ", which the manual does not say";
    }
}

// Leaves the conversion at its main dialog, at the file dialog and at the ready question. The
// sequences also fix that the header question comes before the file dialog.
TEST_F(ConvertToSmfFlowTest, exit_and_every_cancel_end_the_command_outside_bulk_mode) {
    struct Case {
        const char* what;
        std::function<void(GuiScript&, const std::string&)> answer;
        Seen seen;
    } cases[] = {
        {"exit", [](GuiScript& s, const std::string&) { s.Dialog("CConvertDlg").Press(1); }, {"dialog CConvertDlg"}},
        {"file cancelled",
         [](GuiScript& s, const std::string&) {
             s.Dialog("CConvertDlg").Press(2);
             s.Dialog("CVoiceHeaderDlg").Press(1);
             s.CancelFile();
         },
         {"dialog CConvertDlg", "dialog CVoiceHeaderDlg", "file save MID"}},
        {"ready cancelled",
         [](GuiScript& s, const std::string& p) {
             s.Dialog("CConvertDlg").Press(2);
             s.Dialog("CVoiceHeaderDlg").Press(1);
             s.File(p);
             s.Dialog("CReadyReceiveDlg").Press(2);
         },
         {"dialog CConvertDlg", "dialog CVoiceHeaderDlg", "file save MID", "dialog CReadyReceiveDlg"}},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("never.mid");
        GuiScript script;
        c.answer(script, path);
        ConvertToSmfFlow(session, &view);
        script.ExpectDone();
        EXPECT_EQ(script.seen, c.seen) << c.what;
        EXPECT_FALSE(fs::exists(path)) << c.what;
        EXPECT_FALSE(DeviceInBulkMode()) << c.what;
    }
}

// The path exists but cannot be opened for writing. The failure shows only after the ready
// question, since that is when the file is created, and the flow still has to take the device out
// of bulk mode.
TEST_F(ConvertToSmfFlowTest, a_folder_chosen_as_the_file_is_refused_with_cant_open_the_file) {
    // Named like a MIDI file, so that the dialog's extension leaves it as it is.
    const std::string folder = dir.File("songs.mid");
    fs::create_directories(folder);
    GuiScript script;
    script.Dialog("CConvertDlg").Select(1003, 1).Press(2);
    script.Dialog("CVoiceHeaderDlg").Press(1);
    script.File(folder);
    script.Dialog("CReadyReceiveDlg").Press(1);
    script.Message("Can't open the file.");
    ConvertToSmfFlow(session, &view);
    script.ExpectDone();
    // The MIDI file's own message belongs to no window, as it always has.
    ASSERT_EQ(script.messages.size(), 1u);
    // The message about the list in the tests further down does carry the view as its owner. The
    // two are checked apart because they differ in this.
    EXPECT_EQ(script.messages[0].owner, nullptr);
    EXPECT_TRUE(fs::is_directory(folder));
    // An empty folder shows that the failed command left no file of its own inside it.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(DeviceInBulkMode());
}

// Gives its tests a MIDI file and the exact number of blocks it takes on the device. Rooms can
// then be set one block too small or just right, whatever size the converter produces.
class SendSmfFlowTest : public SimFixture {
protected:
    // A short tune and the blocks it takes as a song.
    void SetUp() override {
        SimFixture::SetUp();
        testsupport::MidiFileModel model;
        model.tracks.resize(1);
        // Sixteen notes start 240 ticks apart and last 200, running twice through the pitches 60
        // to 67. For i = 9 the pitch is 61, from tick 2160 to 2360. Each ends 40 ticks before the
        // next begins, so no two overlap.
        for (uint32_t i = 0; i < 16; ++i) {
            model.tracks[0].push_back(testsupport::NoteOn(i * 240, 0, 60 + int(i % 8), 100));
            model.tracks[0].push_back(testsupport::NoteOff(i * 240 + 200, 0, 60 + int(i % 8)));
        }
        midiPath = dir.File("tune.mid");
        testsupport::WriteBytes(midiPath, testsupport::WriteSmf(model));
        SongImage image;
        ASSERT_EQ(ConvertSmfToSong(midiPath, image), 1);
        blocks = CountSongBlocks(image);
        // The cancel test stops a send of this tune after three blocks and expects a remainder, so
        // the tune has to be clearly longer than that. A failed assertion in SetUp keeps the test
        // body from running.
        ASSERT_GE(blocks, 7);
    }
    // A device whose free memory is `room` blocks, songs 2 and up empty.
    void DeviceWithRoom(int room) {
        // The filler in song 1 takes what the room leaves: for a room of 500 it gets 1000 - 500 =
        // 500 blocks. The rest of the memory is empty, so an empty destination adds no room of its
        // own.
        simulator::Memory m;
        m.songs[0] = SongOfBlocks(0, 1000 - room, "FILLER");
        LoadDevice(m);
    }
    std::string midiPath;
    int blocks = 0;
};

// The destination, song 4, is empty, so its room is just the free memory, one block less than the
// tune needs. The refusal comes before any ready question.
TEST_F(SendSmfFlowTest, a_song_one_block_larger_than_the_room_is_refused) {
    DeviceWithRoom(blocks - 1);
    GuiScript script;
    script.File(midiPath);
    script.Dialog("CSendSmfDlg").Select(1003, 3).Press(105).Press(1);
    script.Message("File size is too large.", "!?");
    SendSmfFlow(session, &view);
    script.ExpectDone();
    EXPECT_FALSE(DeviceInBulkMode());
    ASSERT_EQ(script.fileRequests.size(), 1u);
    EXPECT_EQ(script.fileRequests[0].filter, QStringLiteral("MIDI Files (*.mid)|*.mid||"));
    EXPECT_EQ(script.fileRequests[0].owner, &view);
    RefreshLists();
    EXPECT_EQ(SongSize(session, 3), 0);
}

// The other side of the limit: the room equals the tune. Free memory is checked in the dialog
// before and after the send and again on the device, and has to go from the tune's size to 0.
TEST_F(SendSmfFlowTest, a_song_that_just_fits_is_converted_and_sent) {
    DeviceWithRoom(blocks);
    GuiLinkUi ui;
    ScopedLinkUi installed(session, &ui);
    GuiScript script;
    script.File(midiPath);
    script.Dialog("CSendSmfDlg")
        .Do([&](QDialog& d) {
            // The cast relies on this step running in the dialog named when it was queued, which
            // is a CSendSmfDlg.
            auto& dlg = static_cast<CSendSmfDlg&>(d);
            EXPECT_EQ(dlg.BlockCount(), blocks);
            EXPECT_EQ(dlg.StoredFreeMemory(), blocks);
        })
        .Select(1003, 3)
        .Press(105)
        .Do([&](QDialog& d) {
            EXPECT_EQ(FindList(d, 1003)->GetCurSel(), 3) << "the destination stays selected";
            EXPECT_EQ(static_cast<CSendSmfDlg&>(d).StoredFreeMemory(), 0);
        })
        .Press(1);
    script.Dialog("CReadySendSmfDlg").Press(1);
    script.Dialog("CSmfSendDoneDlg").Press(1);
    SendSmfFlow(session, &view);
    script.ExpectDone();
    EXPECT_FALSE(ui.Busy());
    EXPECT_FALSE(DeviceInBulkMode());
    RefreshLists();
    EXPECT_EQ(SongSize(session, 3), blocks);
    EXPECT_EQ(session.FreeMemory(), 0);
}

// Both ways of declining go back to the send dialog, which the queued Press(1) then closes. No
// completion is expected, and song 5 has to stay empty.
TEST_F(SendSmfFlowTest, cancel_or_escape_at_the_ready_question_sends_nothing) {
    for (bool escape : {false, true}) {
        GuiScript script;
        script.File(midiPath);
        script.Dialog("CSendSmfDlg").Select(1003, 4).Press(105).Press(1);
        auto& ready = script.Dialog("CReadySendSmfDlg");
        escape ? ready.Escape() : ready.Press(2);
        SendSmfFlow(session, &view);
        script.ExpectDone();
        RefreshLists();
        EXPECT_EQ(SongSize(session, 4), 0) << (escape ? "Escape" : "Cancel");
    }
}

// The single entry in the sequence shows that the file is asked for first. Neither the dialog with
// the device's songs nor a message may follow the cancel.
TEST_F(SendSmfFlowTest, a_cancelled_file_dialog_ends_the_command_before_any_list_request) {
    GuiScript script;
    script.CancelFile();
    SendSmfFlow(session, &view);
    script.ExpectDone();
    EXPECT_EQ(script.seen, Seen{"file open MID"});
    EXPECT_FALSE(DeviceInBulkMode());
}

// Opens the control dialog from within the send dialog, clears all songs there and comes back. The
// send dialog must then show the new free memory, and its selection must move from song 3 to song
// 1.
TEST_F(SendSmfFlowTest, novo_control_inside_the_dialog_frees_room_and_selects_the_first_song_again) {
    GuiScript script;
    script.File(midiPath);
    script.Dialog("CSendSmfDlg")
        .Select(1003, 2)
        .Press(107)
        .Do([this](QDialog& d) {
            auto& dlg = static_cast<CSendSmfDlg&>(d);
            EXPECT_EQ(dlg.Selection(), 0);
            EXPECT_EQ(FindList(d, 1003)->GetCurSel(), 0);
            // With the songs gone, the demo memory's two patterns are the only things left in use.
            // Their sizes are read from the lists as they stand after the clear, so the test holds
            // no fixed numbers.
            EXPECT_EQ(dlg.StoredFreeMemory(), 1000 - PatternSize(session, 0) - PatternSize(session, 1));
        })
        .Press(1);
    // This dialog opens during Press(107) of the dialog queued above and is closed before that
    // dialog's next step runs.
    script.Dialog("CDeviceControlDlg").Press(1044).Press(1);
    SendSmfFlow(session, &view);
    script.ExpectDone();
    EXPECT_FALSE(DeviceInBulkMode());
}

// A front end that takes the device out of bulk mode as soon as the
// connection check has put it in, so that the next list request goes
// unanswered; it counts the wait cursors that the bulk-mode switches show
// (one at the entry, one at the exit).
class ListFailureUi final : public LinkUi {
public:
    explicit ListFailureUi(devicelink::DeviceSession& session) : session(session) {}
    // The connection window is hidden once the check has succeeded, which puts this between the
    // entry into bulk mode and the first list request. The flag is cleared before the message goes
    // out, so the device is switched off once per object.
    void HideStatus(StatusWindow which) override {
        if (which == StatusWindow::Connect && armed) {
            armed = false;
            session.SendMessage(devicelink::kBulkModeOff, sizeof devicelink::kBulkModeOff);
        }
    }
    // Counts the cursor being switched on and ignores its return to normal, so one switch of bulk
    // mode adds one and not two.
    void SetWaitCursor(bool wait) override { waitCursors += wait ? 1 : 0; }
    devicelink::DeviceSession& session;
    bool armed = true;
    int waitCursors = 0;
};

using ListFailureFlowTest = SendSmfFlowTest;

// Makes the first list request fail in three commands. The flow must show one message and stop,
// and must not try to leave a mode the device has already left.
TEST_F(ListFailureFlowTest, a_list_that_cannot_be_received_ends_the_command_without_leaving_bulk_mode) {
    struct Case {
        const char* what;
        void (*flow)(devicelink::DeviceSession&, QWidget*);
        bool asksForFile;
    } cases[] = {
        {"Novo Control", NovoControlFlow, false},
        {"Convert to SMF", ConvertToSmfFlow, false},
        {"Send SMF", SendSmfFlow, true},
    };
    for (const Case& c : cases) {
        // A new front end for every case, because its flag works once and its count has to start
        // at 0.
        ListFailureUi ui(session);
        ScopedLinkUi installed(session, &ui);
        GuiScript script;
        Seen expected;
        if (c.asksForFile) {
            script.File(midiPath);
            expected.push_back("file open MID");
        }
        script.Message("The list cannot be properly received.");
        expected.push_back("message The list cannot be properly received.");
        c.flow(session, &view);
        script.ExpectDone();
        EXPECT_EQ(script.seen, expected) << c.what;
        // Entry and exit each show a wait cursor once. A count of 2 would mean that the flow had
        // gone on to switch bulk mode off.
        EXPECT_EQ(ui.waitCursors, 1) << c.what << ": only the entry's";
        // The ports stay open until the next command; this test closes them.
        session.CloseInputPort();
        session.CloseOutputPort();
    }
}

// The operations show nothing themselves: the flow shows what one failed
// with, once, owned by the view.
TEST_F(ListFailureFlowTest, the_flow_shows_a_failed_operations_message_once_owned_by_the_view) {
    // Converted to QWidget first, the type in which the flow receives its owner, so that both
    // sides of the comparison hold the same address.
    const void* viewOwner = static_cast<const QWidget*>(&view);
    {
        ListFailureUi ui(session);
        ScopedLinkUi installed(session, &ui);
        GuiScript script;
        script.Message("The list cannot be properly received.");
        NovoControlFlow(session, &view);
        script.ExpectDone();
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0].owner, viewOwner);
        session.CloseInputPort();
        session.CloseOutputPort();
    }
}

using NovoControlFlowTest = SimFixture;

// Goes through the control dialog in one sitting: clear one song, clear them all, switch to the
// user styles, do the same there and switch back. The lists are checked between the steps, so a
// wrong one shows where it first appears.
TEST_F(NovoControlFlowTest, clears_one_and_all_songs_and_user_styles_and_shows_the_new_lists) {
    GuiScript script;
    // Press(3) clears the selected entry, 1044 clears all entries of the shown kind, and 1043
    // switches between songs and user styles. The second press of 3 and of 1044 on the songs meets
    // nothing to clear, which accounts for the two messages queued below.
    script.Dialog("CDeviceControlDlg")
        .Do([](QDialog& d) {
            CEntryListCtrl* list = FindList(d, 1009);
            EXPECT_EQ(list->GetCount(), 20);
            EXPECT_EQ(list->GetCurSel(), 0);
            // The arrows are off for the 20 songs and on for the 64 user styles, as the check
            // after the switch shows.
            EXPECT_FALSE(list->ArrowsEnabled());
        })
        .Select(1009, 1)
        .Press(3) // song 2, "EVENING"
        .Do([this](QDialog& d) {
            EXPECT_EQ(FindList(d, 1009)->GetText(1).toStdString(), "song02              0.0%");
            EXPECT_EQ(SongSize(session, 1), 0);
            EXPECT_GT(SongSize(session, 0), 0);
        })
        .Press(3) // now empty
        .Press(1044)
        .Do([this](QDialog&) {
            // The lists in the session must already show the result here, inside the dialog. The
            // flow has to receive them again after a clear and not just redraw its lines.
            for (int n = 0; n < kSongCount; ++n)
                EXPECT_EQ(SongSize(session, n), 0) << n;
        })
        .Press(1044) // nothing left
        .Press(1043)
        .Do(ListLine(1009, 0, "ptrn01  BASIC 8     0.3%"))
        .Press(3)
        .Select(1009, 1)
        .Press(1044)
        .Do([this](QDialog& d) {
            EXPECT_EQ(static_cast<CDeviceControlDlg&>(d).PatternFlag(), 1);
            EXPECT_EQ(FindList(d, 1009)->GetCurSel(), 1) << "a clear keeps the selection";
            EXPECT_EQ(session.FreeMemory(), 1000);
            EXPECT_EQ(FindList(d, 1009)->GetCount(), 64);
            EXPECT_TRUE(FindList(d, 1009)->ArrowsEnabled());
        })
        .Press(1043)
        .Do([](QDialog& d) {
            auto& dlg = static_cast<CDeviceControlDlg&>(d);
            EXPECT_EQ(dlg.PatternFlag(), 0);
            EXPECT_EQ(dlg.List().GetCount(), 20);
            EXPECT_EQ(dlg.List().GetCurSel(), 0) << "switching back selects the first song";
            EXPECT_EQ(dlg.Button(1043)->text(), QStringLiteral("USER STYLE"));
            EXPECT_EQ(dlg.Button(3)->text(), QStringLiteral("SONG CLEAR"));
            EXPECT_EQ(dlg.Button(1044)->text(), QStringLiteral("ALL SONG CLEAR"));
        })
        .Press(1);
    script.Message("No data to be cleared.", "!?");
    script.Message("No data to be cleared.", "!?");
    NovoControlFlow(session, &view);
    script.ExpectDone();
    EXPECT_FALSE(DeviceInBulkMode());
    RefreshLists();
    EXPECT_EQ(session.FreeMemory(), 1000);
}

// --- Cancel ------------------------------------------------------------------

// The program's own windows, with the progress window's Cancel button
// clicked during the first transfer that opens a window of `kind`, in a wait
// once its bar has reached `at` (a click is taken in a wait, as the input
// gate lets it through there).
class CancellingUi final : public LinkUi {
public:
    // Passes its calls on to a real GuiLinkUi and adds one click. The kind picks the window, and
    // the position is in that window's own unit: blocks for a single item, bytes of the file for a
    // whole restore.
    CancellingUi(ProgressWindow kind, int32_t at) : kind_(kind), at_(at) {}
    void ShowStatus(StatusWindow w) override { gui_.ShowStatus(w); }
    void HideStatus(StatusWindow w) override { gui_.HideStatus(w); }
    void OpenProgress(ProgressWindow w) override {
        gui_.OpenProgress(w);
        // Counts the windows of the chosen kind, which lets the click be limited to the first and
        // lets a test see how many were opened.
        if (w == kind_) ++transfers;
        // Forgets the position of the window before. Otherwise its last value could already
        // satisfy the limit, and the click would come before the new bar had moved.
        position_ = -1;
    }
    void SetRange(int32_t minimum, int32_t maximum) override { gui_.SetRange(minimum, maximum); }
    void SetPos(int32_t position) override {
        gui_.SetPos(position);
        position_ = position;
    }
    void CloseProgress() override { gui_.CloseProgress(); }
    void SetWaitCursor(bool wait) override { gui_.SetWaitCursor(wait); }
    void DuringWait() override {
        // The real front end handles its pending events first, and the click follows in the same
        // wait. The transfer learns of it afterwards through CancelRequested.
        gui_.DuringWait();
        // Clicks at most once, and only in the first transfer of the kind, so a second send in the
        // same dialog can run to its end.
        if (transfers == 1 && !clicked && position_ >= at_ && gui_.ProgressDialog()) {
            gui_.ProgressDialog()->CancelButton()->click();
            clicked = true;
        }
    }
    int RepaintIntervalMs() const override { return gui_.RepaintIntervalMs(); }
    bool CancelRequested() override { return gui_.CancelRequested(); }
    bool Busy() const { return gui_.Busy(); }
    bool clicked = false;
    int transfers = 0;

private:
    GuiLinkUi gui_;
    ProgressWindow kind_;
    int32_t at_;
    int32_t position_ = -1;
};

// The size a list line shows, in blocks: "song06  LONG        3.0%" is 30.
int LineBlocks(const std::string& line) {
    // Works back from the percent sign to the blank before the number, so names with blanks or
    // digits do not matter. One block is 0.1% of 1000, which makes the tenths the count: "3.0"
    // gives 3 * 10 + 0 = 30, and "10.5" gives 105.
    const size_t end = line.rfind('%');
    const size_t start = line.rfind(' ', end) + 1;
    const std::string number = line.substr(start, end - start);
    const size_t dot = number.find('.');
    return std::stoi(number.substr(0, dot)) * 10 + std::stoi(number.substr(dot + 1));
}

using CancelFlowTest = SendSmfFlowTest;

// Sends the same item twice from one dialog and cancels the first time. It covers a song, a
// pattern and a converted MIDI file, which share the expectation: a partial entry first, then the
// whole one over it.
TEST_F(CancelFlowTest, a_cancel_in_a_send_dialog_ends_that_send_only_and_the_list_shows_what_the_device_holds) {
    // Cancel in the third block of a send; the same dialog then shows the
    // part that arrived, and a second send goes out whole.
    simulator::Memory file;
    file.songs[0] = SongOfBlocks(0, 30, "LONG");
    file.patterns[5] = PatternOfBlocks(5, 20, "LONGPAT");
    const std::string path = WriteBulk("long.blk", file);
    const struct {
        const char* what;
        bool pattern, smf;
        int destination, blocks;
    } cases[] = {
        {"one song", false, false, 5, 30},
        {"one pattern", true, false, 40, 20},
        {"Send SMF", false, true, 6, blocks},
    };
    for (const auto& c : cases) {
        // Each case starts with an empty device, so the size on the destination line comes from
        // this case's sends and from nothing before them.
        EmptyDevice();
        // The bar stands at 2 while the third block goes out. That block is completed before the
        // cancel takes effect, so the list must show 3 blocks.
        CancellingUi ui(ProgressWindow::Send, 2);
        ScopedLinkUi installed(session, &ui);
        GuiScript script;
        int partial = -1, whole = -1;
        const auto line = [&](int& blocksShown) {
            // The variable for the result is captured by reference, because the step fills it
            // during the flow and the test reads it afterwards. The destination is copied.
            return [&, dest = c.destination](QDialog& d) {
                blocksShown = LineBlocks(FindList(d, 1003)->GetText(dest).toStdString());
            };
        };
        const int send = c.smf ? CSendSmfDlg::IdSend : CSendItemDlg::IdSend;
        if (c.smf) {
            script.File(midiPath);
        } else {
            script.File(path);
            script.Dialog("CSendChoiceDlg").Radio(c.pattern ? 1002 : 102).Press(1);
        }
        auto& dialog = script.Dialog(c.smf ? "CSendSmfDlg" : c.pattern ? "CSendPatternDlg" : "CSendSongDlg");
        if (!c.smf) dialog.Select(1009, c.pattern ? 5 : 0);
        dialog.Select(1003, c.destination).Press(send).Do(line(partial)).Press(send).Do(line(whole)).Press(1);
        const char* ready = c.smf ? "CReadySendSmfDlg" : "CReadySendDlg";
        // Two ready questions but one completion: the cancelled send must end without a completion
        // dialog.
        script.Dialog(ready).Press(1);
        script.Dialog(ready).Press(1);
        script.Dialog(c.smf ? "CSmfSendDoneDlg" : "CSendDoneDlg").Press(1);
        c.smf ? SendSmfFlow(session, &view) : SendNovoDataFlow(session, &view);
        script.ExpectDone();
        EXPECT_TRUE(ui.clicked) << c.what;
        EXPECT_FALSE(ui.Busy()) << c.what;
        EXPECT_FALSE(DeviceInBulkMode()) << c.what;
        EXPECT_EQ(partial, 3) << c.what << ": the blocks sent before the cancel";
        EXPECT_EQ(whole, c.blocks) << c.what;
        RefreshLists();
        EXPECT_EQ(c.pattern ? PatternSize(session, c.destination) : SongSize(session, c.destination), c.blocks) << c.what;
    }
}

// Cancels while the second of three entries is on its way. The message must sort them correctly:
// song 1 went out whole, song 2 in part and pattern 6 not at all, and the last two need the file
// again.
TEST_F(CancelFlowTest, a_cancelled_whole_restore_says_which_songs_went_out_whole_and_to_send_the_file_again) {
    // Songs 1 (9 blocks) and 2 (20) and pattern 6 (3) in the file; the
    // cancel comes after the 12th record.
    simulator::Memory file;
    file.songs[0] = SongOfBlocks(0, 9, "FIRST");
    file.songs[1] = SongOfBlocks(1, 20, "SECOND");
    file.patterns[5] = PatternOfBlocks(5, 3, "GROOVE");
    const std::string path = WriteBulk("restore.blk", file);
    // For a whole restore the bar counts bytes of the file. Twelve records are the 9 of song 1 and
    // 3 of the 20 of song 2, which gives the 3 blocks checked at the end.
    CancellingUi ui(ProgressWindow::Send, static_cast<int32_t>(kBulkHeaderSize + 12 * kBulkRecordSize));
    ScopedLinkUi installed(session, &ui);
    GuiScript script;
    script.File(path);
    script.Dialog("CSendChoiceDlg").Press(1);
    // This button also confirms the warning, so no Press(1) follows it.
    script.Dialog("CSendAllWarningDlg").Press(CSendAllWarningDlg::IdDontShow);
    script.Dialog("CReadySendDlg").Press(1);
    script.Message("The NovoX's memory was erased and only part of the bulk file was sent. Sent whole: song 1. "
                   "Missing or incomplete: song 2 and pattern 6. Send the bulk file again to restore the whole "
                   "memory.");
    SendNovoDataFlow(session, &view);
    script.ExpectDone();
    EXPECT_TRUE(ui.clicked);
    EXPECT_FALSE(DeviceInBulkMode());
    RefreshLists();
    EXPECT_EQ(SongSize(session, 0), 9);
    EXPECT_EQ(SongSize(session, 1), 3);
    EXPECT_EQ(PatternSize(session, 5), 0);
    // The memory is erased before the first block goes out. The demo's patterns are therefore
    // missing although the file was not sent to its end.
    EXPECT_EQ(PatternSize(session, 0), 0) << "the demo's patterns are gone";
}

using OneProgramAtATimeTest = SimFixture;

// Holds the device's lock and starts five commands. Each must stop at the refusal, before its
// first dialog, and name the program that holds the lock.
TEST_F(OneProgramAtATimeTest, every_command_is_refused_while_another_program_holds_the_novox_and_sends_nothing) {
    // Another holder of the simulator with this memory, as novox would be.
    platform::DeviceLock other;
    ASSERT_EQ(other.Take(devicelink::DeviceLockName("NovoX Simulator")), platform::DeviceLock::Result::Taken);
    // The lock belongs to this very process, so the expected text is built from the test program's
    // own name and process number. It also shows that a second holder in the same process is
    // refused.
    const std::string refusal = std::string("The NovoX is in use by ") + program_invocation_short_name + " (process " +
                                std::to_string(::getpid()) + ")";
    RefreshLists();
    const auto songs = session.deviceSongList;
    const struct {
        const char* what;
        void (*flow)(devicelink::DeviceSession&, QWidget*);
    } cases[] = {
        {"Novo Control", NovoControlFlow}, {"Save Novo Data", SaveNovoDataFlow}, {"Send Novo Data", SendNovoDataFlow},
        {"Convert to SMF", ConvertToSmfFlow}, {"Send SMF", SendSmfFlow},
    };
    for (const auto& c : cases) {
        GuiScript script;
        script.Message(refusal);
        c.flow(session, &view);
        script.ExpectDone();
        EXPECT_EQ(script.seen, Seen{"message " + refusal}) << c.what;
        EXPECT_FALSE(DeviceInBulkMode()) << c.what;
    }
    other.Release();
    RefreshLists();
    EXPECT_EQ(session.deviceSongList, songs);
}

// Changes the shared memory from two processes in turn. Each has to work on the current state and
// not on its own older copy, or the later change would undo the earlier one.
TEST_F(OneProgramAtATimeTest, novox_and_novodesk_take_turns_on_one_simulated_memory_and_lose_no_change) {
    RefreshLists();
    ASSERT_GT(SongSize(session, 0), 0);
    ASSERT_GT(SongSize(session, 1), 0);
    // novox clears song 1 of the memory this program's simulator also has.
    const auto cleared = testsupport::RunProgram("novox", {"clear", "--song", "1", "--simulator"});
    ASSERT_EQ(cleared.status, 0) << cleared.err;
    RefreshLists();
    EXPECT_EQ(SongSize(session, 0), 0) << "this program sees novox's change";
    // This program clears song 2; novox sees that, and song 1 stays cleared.
    {
        platform::ScopedMessageRecorder messages;
        ASSERT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
        // The index counts from 0 and means song 2, while novox's --song counts from 1. The two
        // programs therefore clear different songs.
        session.ClearSong(1);
        ASSERT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
    }
    const auto listed = testsupport::RunProgram("novox", {"list", "--simulator"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The line break is part of the search, so nothing may follow the size on that line.
    EXPECT_NE(listed.out.find("song01              0.0%\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("song02              0.0%\n"), std::string::npos) << listed.out;
}


// The view's commands each keep a transfer log in the state folder (here the
// test's own), the newest 20 of them; Help > Save Transfer Log... saves the
// latest where the file dialog says.
class TransferLogFlowTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        // Copied into a string at once, since the pointer from getenv need not stay valid when the
        // variable is set below.
        if (const char* old = std::getenv("XDG_STATE_HOME")) oldState_ = old;
        ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("XDG_STATE_HOME", oldState_.c_str(), 1);
        SimFixture::TearDown();
    }
    std::string Folder() const { return dir.File("state") + "/novodesk/logs"; }
    // Read in binary mode so that the comparison of a saved log with its source covers the exact
    // bytes. A file that cannot be opened gives an empty string.
    static std::string Text(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    std::string oldState_;
};

// The state folder is new for this test, so there is nothing to save. The message must come
// instead of the file dialog and not after it.
TEST_F(TransferLogFlowTest, without_a_log_yet_save_transfer_log_says_so_and_asks_for_no_file) {
    GuiScript script;
    script.Message(app::kMsgNoTransferLog);
    SaveTransferLogFlow(&view);
    script.ExpectDone();
    EXPECT_TRUE(script.fileRequests.empty());
}

TEST_F(TransferLogFlowTest, a_place_the_log_cannot_be_saved_in_is_named_with_the_systems_reason_and_gets_no_file) {
    {
        // The log lives in a block of its own, so it is closed before the flow looks for the
        // latest one.
        devicelink::TransferLog log(devicelink::NewTransferLogPath(Folder(), "send-smf"));
        ASSERT_TRUE(log.Opened()) << log.Error();
    }
    GuiScript script;
    // The folder "gone" does not exist, which gives the system error expected in the message. The
    // flow must not create it to get round the error, and the last check looks for that.
    script.File(dir.File("gone/for-the-report.log"));
    script.Message(std::string(app::kMsgTransferLogNotSaved) + " (No such file or directory)");
    SaveTransferLogFlow(&view);
    script.ExpectDone();
    EXPECT_FALSE(std::filesystem::exists(dir.File("gone")));
}

// Goes one command past the number of logs kept, then another. The first shows that the oldest log
// goes, the second that the newest is the one offered and saved.
TEST_F(TransferLogFlowTest, the_view_keeps_the_logs_of_its_last_20_commands_and_saves_the_latest) {
    app::CNovoLView novol(session, nullptr);
    // 21 Send SMF commands, each cancelled at its file dialog: handshake and
    // leave, then 20 logs are left, the first one pruned.
    for (int i = 0; i < 21; ++i) {
        GuiScript script;
        script.CancelFile();
        ASSERT_TRUE(novol.OnCommand(app::ID_SEND_SMF));
        script.ExpectDone();
    }
    const auto logs = devicelink::KeptTransferLogs(Folder());
    ASSERT_EQ(logs.size(), devicelink::kKeptTransferLogs);
    for (const auto& name : logs) EXPECT_NE(name.find("_send-smf.log"), std::string::npos) << name;

    // One more command, a backup: its log is the latest, and the one saved.
    {
        GuiScript script;
        script.File(dir.File("backup.BLK"));
        script.Dialog("CReadyReceiveDlg").Press(1);
        script.Dialog("CBulkSavedDlg").Press(1);
        ASSERT_TRUE(novol.OnCommand(app::ID_SAVE_NOVO_DATA));
        script.ExpectDone();
    }
    const auto now = devicelink::KeptTransferLogs(Folder());
    ASSERT_EQ(now.size(), devicelink::kKeptTransferLogs);
    // The names come back oldest first. The backup pushes out the oldest of the 20, so what was
    // second is now at the front and the new log is at the back.
    EXPECT_EQ(now.front(), logs[1]);
    ASSERT_NE(now.back().find("_save-novo-data.log"), std::string::npos);
    const std::string latest = Text(Folder() + "/" + now.back());
    EXPECT_NE(latest.find("# command: novodesk save-novo-data\n"), std::string::npos);
    // The line gives the direction, the port, the number of bytes and the bytes themselves: here
    // the 6 of the standard MIDI identity request.
    EXPECT_NE(latest.find(" out \"NovoX Simulator\" 6 F0 7E 7F 06 01 F7\n"), std::string::npos);
    EXPECT_NE(latest.find(" end dump-all ok\n"), std::string::npos);
    // Takes the last line: the search starts one character before the closing line break, so it
    // finds the break of the line above. The first seven characters are dropped, and the rest has
    // to match exactly.
    EXPECT_EQ(latest.substr(latest.rfind('\n', latest.size() - 2) + 1).substr(7), " outcome success\n");

    GuiScript script;
    script.File(dir.File("for-the-report.log"));
    SaveTransferLogFlow(&view);
    script.ExpectDone();
    ASSERT_EQ(script.fileRequests.size(), 1u);
    EXPECT_TRUE(script.fileRequests[0].save);
    EXPECT_EQ(script.fileRequests[0].initialName.toStdString(), now.back());
    EXPECT_EQ(Text(dir.File("for-the-report.log")), latest);
}

// Makes the handshake fail and reads the log left behind. A command that gets nowhere must still
// leave one log, with the shown message, the failed step and the outcome in it.
TEST_F(TransferLogFlowTest, a_failed_command_logs_the_message_it_showed_and_its_outcome) {
    // Changes the names and leaves the port numbers alone. The failure shows that the names have
    // to match for the device to be found.
    session.inDeviceName = session.outDeviceName = "No Such Port";
    app::CNovoLView novol(session, nullptr);
    GuiScript script;
    script.Message(devicelink::kMsgNoDevice);
    ASSERT_TRUE(novol.OnCommand(app::ID_NOVO_CONTROL));
    script.ExpectDone();
    const auto logs = devicelink::KeptTransferLogs(Folder());
    ASSERT_EQ(logs.size(), 1u);
    const std::string text = Text(Folder() + "/" + logs[0]);
    EXPECT_NE(text.find(" message \"Can't find the MIDI device. Confirm the MIDI device settings.\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" end handshake error\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" outcome failed\n"), std::string::npos) << text;
}

// --- The safety copy -----------------------------------------------------------

// The copy before every replacing step, into a data folder of the test's own.
class SafetyCopyFlowTest : public SendSmfFlowTest {
protected:
    void SetUp() override {
        // The folder is redirected before the base class sets up, so nothing in the test works
        // with the user's own data folder.
        if (const char* data = std::getenv("XDG_DATA_HOME"))
            savedData_ = data;
        ::setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
        SendSmfFlowTest::SetUp();
        session.makeSafetyCopies = true;
    }
    void TearDown() override {
        // An empty saved value stands for a variable that was not set, and it is removed again
        // rather than left behind empty.
        savedData_.empty() ? ::unsetenv("XDG_DATA_HOME") : ::setenv("XDG_DATA_HOME", savedData_.c_str(), 1);
        SendSmfFlowTest::TearDown();
    }
    std::string Folder() const { return dir.File("data/novodesk/safety-copies"); }
    // The folder's files, hidden ones too.
    std::vector<std::string> Copies() const {
        std::vector<std::string> names;
        std::error_code ec;
        // The error code form is used because the folder does not exist until a first copy is
        // made. The loop then does not run and the result is an empty list, where the other form
        // would throw.
        for (fs::directory_iterator it(Folder(), ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        // The tests take the copies by position, the earliest first. This relies on the names
        // sorting in the order in which the copies were saved.
        std::sort(names.begin(), names.end());
        return names;
    }
    // What a Save Novo Data of the device writes now.
    std::vector<uint8_t> Backup() {
        const std::string path = dir.File("backup.blk");
        // Enters and leaves bulk mode itself, so it is for use outside a flow. The checks do not
        // stop the function because a fatal assertion needs one that returns nothing.
        EXPECT_EQ(Tell(session, nullptr, session.EnterBulkMode()).Code(), 1);
        EXPECT_EQ(Tell(session, nullptr, session.ReceiveBulkFile(path)).Code(), 1);
        EXPECT_EQ(Tell(session, nullptr, session.LeaveBulkMode()).Code(), 1);
        return testsupport::ReadBytes(path);
    }
    const std::string note = "A safety copy of the NovoX's memory as it was before was saved as ";

private:
    std::string savedData_;
};

// Takes a backup, restores another file over the memory and expects the copy to equal that backup.
// A copy made after the erasing or after the first block would differ.
TEST_F(SafetyCopyFlowTest, a_whole_restore_saves_the_memory_first_in_its_own_window_and_names_the_copy_after_the_completion) {
    const std::vector<uint8_t> before = Backup();
    const std::string path = WriteBulk("other.blk", OtherMemory());
    // Counts the safety-copy windows; never clicks.
    CancellingUi ui(ProgressWindow::SafetyCopy, INT32_MAX);
    ScopedLinkUi installed(session, &ui);
    GuiScript script;
    script.File(path);
    script.Dialog("CSendChoiceDlg").Press(1);
    script.Dialog("CSendAllWarningDlg").Press(CSendAllWarningDlg::IdDontShow);
    script.Dialog("CReadySendDlg").Press(1);
    script.Dialog("CSendDoneDlg").Press(1);
    script.MessageStartingWith(note + Folder() + "/safety-copy-");
    SendNovoDataFlow(session, &view);
    script.ExpectDone();
    EXPECT_EQ(ui.transfers, 1) << "one \"Saving a safety copy...\" window";
    EXPECT_FALSE(DeviceInBulkMode());
    const std::vector<std::string> copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    // The hyphen and the extension are both compared, so a copy named for all songs,
    // "-all-songs.BLK", does not pass for one of the whole memory.
    EXPECT_TRUE(copies[0].ends_with("-all.BLK")) << copies[0];
    EXPECT_EQ(testsupport::ReadBytes(Folder() + "/" + copies[0]), before) << "the copy is the backup taken before";
    RefreshLists();
    EXPECT_EQ(SongName(session, 0), "FIRST   ") << "the restore went on after the copy";
}

// Goes through four cases of replacing or clearing with one growing set of copies. Numbers that
// hold data add a copy and a note, and empty ones add neither.
TEST_F(SafetyCopyFlowTest, a_song_sent_or_cleared_over_data_is_saved_first_and_an_empty_number_costs_nothing) {
    DeviceWithRoom(500); // song 1 "FILLER", every other number empty
    // Queues the answers of one whole Send SMF command. The song index counts from 0, so 2 is song
    // 3. The note of a copy comes after the completion, so a caller that expects one queues it
    // afterwards.
    const auto sendSmf = [&](GuiScript& script, int song) {
        script.File(midiPath);
        script.Dialog("CSendSmfDlg").Select(1003, song).Press(CSendSmfDlg::IdSend).Press(1);
        script.Dialog("CReadySendSmfDlg").Press(1);
        script.Dialog("CSmfSendDoneDlg").Press(1);
    };
    {
        GuiScript script;
        sendSmf(script, 2);
        SendSmfFlow(session, &view);
        script.ExpectDone();
        EXPECT_TRUE(Copies().empty()) << "song 3 was empty";
    }
    {
        GuiScript script;
        sendSmf(script, 0);
        script.MessageStartingWith(note);
        SendSmfFlow(session, &view);
        script.ExpectDone();
        ASSERT_EQ(Copies().size(), 1u);
        EXPECT_TRUE(Copies()[0].ends_with("-song-01.BLK")) << Copies()[0];
    }
    {
        // SONG CLEAR of song 3 (the tune sent above), then of the empty
        // song 4 (refused, no copy), then ALL SONG CLEAR.
        GuiScript script;
        // Three clears in one dialog give, in this order, a note, a refusal and a note. The last
        // clear still finds the tune that was sent to song 1, so it too has something to save.
        script.Dialog("CDeviceControlDlg").Select(1009, 2).Press(3).Select(1009, 3).Press(3).Press(1044).Press(1);
        script.MessageStartingWith(note);
        script.Message("No data to be cleared.", "!?");
        script.MessageStartingWith(note);
        NovoControlFlow(session, &view);
        script.ExpectDone();
        const std::vector<std::string> copies = Copies();
        ASSERT_EQ(copies.size(), 3u);
        EXPECT_TRUE(copies[1].ends_with("-song-03.BLK")) << copies[1];
        EXPECT_TRUE(copies[2].ends_with("-all-songs.BLK")) << copies[2];
    }
    EXPECT_FALSE(DeviceInBulkMode());
    RefreshLists();
    for (int n = 0; n < kSongCount; ++n)
        EXPECT_EQ(SongSize(session, n), 0) << n;
}

// The program's windows, with the device's answers cut off (the input port
// closed) when the safety copy's dump is asked for.
class SilentCopyUi final : public LinkUi {
public:
    explicit SilentCopyUi(devicelink::DeviceSession& session) : session_(session) {}
    void ShowStatus(StatusWindow w) override { gui_.ShowStatus(w); }
    void HideStatus(StatusWindow w) override { gui_.HideStatus(w); }
    void OpenProgress(ProgressWindow w) override {
        gui_.OpenProgress(w);
        // Remembered because SetRange does not say which window it belongs to, and the port must
        // be closed for the safety copy alone.
        window_ = w;
    }
    void SetRange(int32_t minimum, int32_t maximum) override {
        gui_.SetRange(minimum, maximum);
        if (window_ == ProgressWindow::SafetyCopy) session_.CloseInputPort(); // just before the dump request
    }
    void SetPos(int32_t position) override { gui_.SetPos(position); }
    void CloseProgress() override { gui_.CloseProgress(); }
    void SetWaitCursor(bool wait) override { gui_.SetWaitCursor(wait); }
    void DuringWait() override { gui_.DuringWait(); }
    int RepaintIntervalMs() const override { return gui_.RepaintIntervalMs(); }
    bool CancelRequested() override { return gui_.CancelRequested(); }

private:
    devicelink::DeviceSession& session_;
    GuiLinkUi gui_;
    ProgressWindow window_ = ProgressWindow::Send;
};

// Cuts the device off while the copy is being made, in three commands that replace data. Without a
// complete copy none of them may go on to erase, clear or send.
TEST_F(SafetyCopyFlowTest, a_safety_copy_that_cannot_be_received_ends_the_command_with_the_receive_error_and_replaces_nothing) {
    RefreshLists();
    const SongListArea songs = session.deviceSongList;
    const PatternListArea patterns = session.devicePatternList;
    // Two of the cases aim at song 1. If it were empty no copy would be made, and the failure
    // under test would not occur.
    ASSERT_GT(SongSize(session, 0), 0);
    const std::string path = WriteBulk("other.blk", OtherMemory());
    const struct {
        const char* what;
        std::function<void(GuiScript&)> script;
        void (*flow)(devicelink::DeviceSession&, QWidget*);
    } cases[] = {
        {"whole restore",
         [&](GuiScript& script) {
             script.File(path);
             script.Dialog("CSendChoiceDlg").Press(1);
             script.Dialog("CSendAllWarningDlg").Press(CSendAllWarningDlg::IdDontShow);
             script.Dialog("CReadySendDlg").Press(1);
         },
         SendNovoDataFlow},
        {"song clear", [](GuiScript& script) { script.Dialog("CDeviceControlDlg").Select(1009, 0).Press(3).Press(1); },
         NovoControlFlow},
        {"Send SMF over song 1",
         [&](GuiScript& script) {
             script.File(midiPath);
             script.Dialog("CSendSmfDlg").Select(1003, 0).Press(CSendSmfDlg::IdSend).Press(1);
             script.Dialog("CReadySendSmfDlg").Press(1);
         },
         SendSmfFlow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SilentCopyUi ui(session);
        ScopedLinkUi installed(session, &ui);
        GuiScript script;
        c.script(script);
        // No completion and no note of a copy; the answers stay lost until
        // the next command opens the port again.
        script.Message("The bulk file cannot be properly received.");
        // The second message comes from leaving bulk mode, which gets no answer either because the
        // port is still closed.
        script.Message("NovoX may not be properly connected. Bulk mode error.");
        c.flow(session, &view);
        script.ExpectDone();
        // The list includes hidden files, so a partly written copy under a temporary name would be
        // found as well.
        EXPECT_TRUE(Copies().empty()) << "no copy and no unfinished file";
        RefreshLists();
        EXPECT_EQ(session.deviceSongList, songs) << "nothing was replaced";
        EXPECT_EQ(session.devicePatternList, patterns);
    }
}

// Cancels in the middle of the copy, after the user has confirmed the send. The erasing waits for
// the finished copy, so the command can still stop here with the memory untouched, and with no
// message at all.
TEST_F(SafetyCopyFlowTest, cancel_in_the_safety_copy_window_ends_the_restore_with_the_memory_as_it_was) {
    RefreshLists();
    const SongListArea songs = session.deviceSongList;
    const PatternListArea patterns = session.devicePatternList;
    const std::string path = WriteBulk("other.blk", OtherMemory());
    CancellingUi ui(ProgressWindow::SafetyCopy, 3);
    ScopedLinkUi installed(session, &ui);
    GuiScript script;
    script.File(path);
    script.Dialog("CSendChoiceDlg").Press(1);
    script.Dialog("CSendAllWarningDlg").Press(CSendAllWarningDlg::IdDontShow);
    script.Dialog("CReadySendDlg").Press(1);
    SendNovoDataFlow(session, &view);
    script.ExpectDone(); // no completion, no note, no partial-restore message
    EXPECT_TRUE(ui.clicked);
    EXPECT_FALSE(ui.Busy());
    EXPECT_FALSE(DeviceInBulkMode());
    EXPECT_TRUE(Copies().empty()) << "no copy and no unfinished file";
    RefreshLists();
    EXPECT_EQ(session.deviceSongList, songs) << "nothing was erased";
    EXPECT_EQ(session.devicePatternList, patterns);
}

} // namespace
} // namespace guitest
