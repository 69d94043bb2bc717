// What the user of novodesk sees when things go wrong around a command: the
// NovoX falls silent at any step, will not enter bulk mode, stops part way
// through a dump or a send, loses or corrupts a block, shares the cable with
// noise; the disk fills, the folder cannot be written, the chosen file is
// gone. Every case runs one command through its real dialogs with a scripted
// user and checks the message boxes (text and caption, in order), that a
// file the user had is unchanged and no partial or temporary file is left,
// what reached the device's memory, and that the next command runs normally.
//
// The simulator reads its faults once, when the port library first opens
// the device; so every case runs in a child process of this program. The
// parent writes the device's memory into a state file, starts the child
// with the number of the case, and afterwards reads back the memory the
// simulator saved.

#include "app/command_flows.h"
#include "app/termination_watch.h"
#include "bulkfile/bulk_file.h"
#include "devicelink/link_ui.h"
#include "devicelink/port_binding.h"
#include "fromsmf/smf_to_song.h"
#include "gui_script.h"
#include "sim_fixture.h"
#include "song/song_image.h"
#include "support/run_process.h"
#include "support/smf_generator.h"
#include "support/unprivileged.h"
#include "tosmf/song_to_smf.h"
#include "ui/entry_list_ctrl.h"
#include "ui/gui_link_ui.h"

#include <QCoreApplication>
#include <QDialog>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

using song::SongImage;
using tosmf::ConvertSongToSmfFile;
using fromsmf::ConvertSmfToSong;
using fromsmf::CountSongBlocks;
using ui::CEntryListCtrl;
using ui::GuiLinkUi;
using devicelink::LinkUi;
using devicelink::ProgressWindow;
using devicelink::StatusWindow;

namespace guitest {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// --- The cases -----------------------------------------------------------------

enum class Flow { Backup, RestoreAll, RestoreSong, RestorePattern, GetSong, SendSmf, List, Clear, ClearAll };

// Where the device falls silent: its answers stop reaching the program (the
// cable to the computer's MIDI IN pulled) while what the program sends still
// arrives. (A device that stops taking anything is the simulator's
// stop-receive fault.)
enum class Cut {
    None,
    SilentAfterConnect,  // from the first request after the connection check
    SilentAtDump,        // from the dump request on
    SilentAtSend,        // from the start of a send on
    SilentAfterTransfer, // once the receive or send is over
    SilentInDialog,      // while the control dialog is open
};

enum class Trouble {
    None,
    DiskFullAt512,  // a file-size limit of 512 bytes while the command runs
    DiskFullAt4096, // ... of 4096 bytes: the bulk file's lists fit, its blocks not
    ReadOnlyFolder, // the target is in a folder without write permission
    FileVanishes,   // the chosen file is deleted before the command reads it
};

enum class Device { Unchanged, Changed, Any };
// The file at the target path afterwards: its old bytes or a complete new
// file. Raced (blocks sent faster than they can be read): either the receive
// error with the old bytes kept, or the completion dialog with a complete
// new file.
enum class Target { Kept, Replaced, Raced };
enum class Group { Silent, Dump, Send, Noise, Disk, ReadOnly, Vanish, Slots };

struct Message {
    const char* text;
    const char* caption;
    bool prefix = false; // the text starts with `text` (a count follows)
};

const Message kNoIdentity{"Data transfer failed. Confirm NovoX connections(HOST SELECT switch, etc.).", ""};
const Message kNoBulkMode{"Data transfer is not possible in the NovoX's current mode. Press the [EXIT] button, etc., "
                          "and set the NovoX to a mode that allows data transfer.",
                          ""};
const Message kListError{"The list cannot be properly received.", ""};
const Message kBulkModeError{"NovoX may not be properly connected. Bulk mode error.", ""};
const Message kReceiveError{"The bulk file cannot be properly received.", ""};
const Message kCantOpen{"Can't open the file.", ""};
const Message kCouldntCreate{"Couldn't create the bulk file.", ""};
const Message kCouldntCreateSmf{"Couldn't create the Standard MIDI File.", ""};
const Message kNoDataToSend{"No data to be sent.", "!?"};
// After a whole restore that erased the memory but did not end complete and
// confirmed: what went out whole, and how to recover.
const Message kRestoreNotConfirmed{"The whole bulk file was sent, but the NovoX did not confirm it: its memory may "
                                   "hold only part of the file. Send the bulk file again to restore the whole memory.",
                                   ""};
const Message kRestoreCutAfterTwelveRecords{
    "The NovoX's memory was erased and only part of the bulk file was sent. Sent whole: song 1. Missing or "
    "incomplete: song 8 and pattern 6. Send the bulk file again to restore the whole memory.",
    ""};
// After a backup, what else arrived (a count of messages) and was left out.
const Message kLeftOut{"Left out of the bulk file: ", "", true};

constexpr int kAllStages = 9;

struct Row {
    const char* what;
    Group group;
    Flow flow;
    const char* faults; // NOVOX_SIM_FAULTS of the child
    Cut cut;
    Trouble trouble;
    // How many of the command's stages of dialogs the user goes through
    // before the trouble ends it (see Script): 0 when the connection check
    // fails, kAllStages when the command runs to its end.
    int stages;
    bool done; // the command's completion dialog appears
    std::vector<Message> messages;
    Device device;
    Target target;
};

// Song 2 of the device is cleared; song 1 of the bulk file goes into song 6,
// its pattern 6 into pattern 11, the MIDI file into song 5.
constexpr int kClearedSong = 1;
constexpr int kFileSong = 0, kSongDestination = 5;
constexpr int kFilePattern = 5, kPatternDestination = 10;
constexpr int kSmfDestination = 4;
constexpr int kFetchedSong = 1; // Convert to SMF fetches song 2

const std::vector<Row>& Rows() {
    using enum Flow;
    using C = Cut;
    using T = Trouble;
    using D = Device;
    using G = Group;
    const Target kept = Target::Kept, replaced = Target::Replaced;
    static const std::vector<Row> rows = {
        // --- The device silent at each step of every command.
        {"backup, silent from the start", G::Silent, Backup, "silent", C::None, T::None, 0, false, {kNoIdentity}, D::Unchanged, kept},
        {"backup, never in bulk mode", G::Silent, Backup, "no-bulk-mode", C::None, T::None, 0, false, {kNoBulkMode}, D::Unchanged, kept},
        {"backup, silent at the lists", G::Silent, Backup, "", C::SilentAfterConnect, T::None, kAllStages, false, {kListError, kBulkModeError}, D::Unchanged, kept},
        {"backup, a dump of no block", G::Silent, Backup, "stop-after=0", C::None, T::None, kAllStages, false, {kReceiveError}, D::Unchanged, kept},
        {"backup, silent from the dump request", G::Silent, Backup, "", C::SilentAtDump, T::None, kAllStages, false, {kReceiveError, kBulkModeError}, D::Unchanged, kept},
        {"backup, silent after the dump", G::Silent, Backup, "", C::SilentAfterTransfer, T::None, kAllStages, false, {kBulkModeError}, D::Unchanged, replaced},
        {"restore all, silent from the start", G::Silent, RestoreAll, "silent", C::None, T::None, 0, false, {kNoIdentity}, D::Unchanged, kept},
        {"restore all, never in bulk mode", G::Silent, RestoreAll, "no-bulk-mode", C::None, T::None, 0, false, {kNoBulkMode}, D::Unchanged, kept},
        {"restore all, silent from the send", G::Silent, RestoreAll, "", C::SilentAtSend, T::None, kAllStages, true, {kBulkModeError, kRestoreNotConfirmed}, D::Changed, kept},
        {"restore one song, silent from the start", G::Silent, RestoreSong, "silent", C::None, T::None, 0, false, {kNoIdentity}, D::Unchanged, kept},
        {"restore one song, never in bulk mode", G::Silent, RestoreSong, "no-bulk-mode", C::None, T::None, 0, false, {kNoBulkMode}, D::Unchanged, kept},
        {"restore one song, silent at the lists", G::Silent, RestoreSong, "", C::SilentAfterConnect, T::None, 2, false, {kListError}, D::Unchanged, kept},
        {"restore one song, silent from the send", G::Silent, RestoreSong, "", C::SilentAtSend, T::None, kAllStages, true, {kListError, kBulkModeError}, D::Changed, kept},
        {"restore one pattern, silent at the lists", G::Silent, RestorePattern, "", C::SilentAfterConnect, T::None, 2, false, {kListError}, D::Unchanged, kept},
        {"restore one pattern, silent from the send", G::Silent, RestorePattern, "", C::SilentAtSend, T::None, kAllStages, true, {kListError, kBulkModeError}, D::Changed, kept},
        {"get song, silent from the start", G::Silent, GetSong, "silent", C::None, T::None, 0, false, {kNoIdentity}, D::Unchanged, kept},
        {"get song, never in bulk mode", G::Silent, GetSong, "no-bulk-mode", C::None, T::None, 0, false, {kNoBulkMode}, D::Unchanged, kept},
        {"get song, silent at the list", G::Silent, GetSong, "", C::SilentAfterConnect, T::None, 0, false, {kListError}, D::Unchanged, kept},
        {"get song, a dump of no block", G::Silent, GetSong, "stop-after=0", C::None, T::None, kAllStages, false, {kReceiveError}, D::Unchanged, kept},
        {"get song, silent from the dump request", G::Silent, GetSong, "", C::SilentAtDump, T::None, kAllStages, false, {kReceiveError, kBulkModeError}, D::Unchanged, kept},
        {"get song, silent after the dump", G::Silent, GetSong, "", C::SilentAfterTransfer, T::None, kAllStages, true, {kBulkModeError}, D::Unchanged, replaced},
        {"send MIDI file, silent from the start", G::Silent, SendSmf, "silent", C::None, T::None, 0, false, {kNoIdentity}, D::Unchanged, kept},
        {"send MIDI file, never in bulk mode", G::Silent, SendSmf, "no-bulk-mode", C::None, T::None, 0, false, {kNoBulkMode}, D::Unchanged, kept},
        {"send MIDI file, silent at the lists", G::Silent, SendSmf, "", C::SilentAfterConnect, T::None, 1, false, {kListError}, D::Unchanged, kept},
        {"send MIDI file, silent from the send", G::Silent, SendSmf, "", C::SilentAtSend, T::None, kAllStages, true, {kListError, kBulkModeError}, D::Changed, kept},
        {"list, silent from the start", G::Silent, List, "silent", C::None, T::None, 0, false, {kNoIdentity}, D::Unchanged, kept},
        {"list, never in bulk mode", G::Silent, List, "no-bulk-mode", C::None, T::None, 0, false, {kNoBulkMode}, D::Unchanged, kept},
        {"list, silent at the lists", G::Silent, List, "", C::SilentAfterConnect, T::None, 0, false, {kListError}, D::Unchanged, kept},
        {"list, silent before the dialog closes", G::Silent, List, "", C::SilentInDialog, T::None, kAllStages, false, {kBulkModeError}, D::Unchanged, kept},
        {"clear, silent from the clear on", G::Silent, Clear, "", C::SilentInDialog, T::None, kAllStages, false, {kListError, kBulkModeError}, D::Changed, kept},

        // --- Dumps that stop early, lose or corrupt a block, or come too fast.
        {"get song, the dump stops after one block", G::Dump, GetSong, "stop-after=1", C::None, T::None, kAllStages, false, {kReceiveError}, D::Unchanged, kept},
        {"get song, the second block is lost", G::Dump, GetSong, "drop-block=2", C::None, T::None, kAllStages, false, {kReceiveError}, D::Unchanged, kept},
        {"get song, the second block is corrupted", G::Dump, GetSong, "corrupt-block=2", C::None, T::None, kAllStages, false, {kReceiveError}, D::Unchanged, kept},
        // Blocks with no pause between them: what is lost depends on how
        // fast this process reads.
        {"get song, blocks with no pause between them", G::Dump, GetSong, "burst", C::None, T::None, kAllStages, true, {}, D::Unchanged, Target::Raced},
        // A backup has no end-of-dump message, but the lists asked for
        // before it say how many blocks each song and pattern takes: one cut
        // short or missing a block is refused and the old file kept.
        {"backup, the dump stops after three blocks", G::Dump, Backup, "stop-after=3", C::None, T::None, kAllStages, false, {kReceiveError}, D::Unchanged, kept},
        {"backup, the second block is lost", G::Dump, Backup, "drop-block=2", C::None, T::None, kAllStages, false, {kReceiveError}, D::Unchanged, kept},
        {"backup, the second block is corrupted", G::Dump, Backup, "corrupt-block=2", C::None, T::None, kAllStages, false, {kReceiveError}, D::Unchanged, kept},
        {"backup, blocks with no pause between them", G::Dump, Backup, "burst", C::None, T::None, kAllStages, true, {}, D::Unchanged, Target::Raced},

        // --- The device stops taking blocks in the middle of a send.
        // Blocks are not acknowledged: the send itself cannot tell, so its
        // completion shows, and the next exchange finds the device gone.
        {"restore all, the device stops after two blocks", G::Send, RestoreAll, "stop-receive=2", C::None, T::None, kAllStages, true, {kBulkModeError, kRestoreNotConfirmed}, D::Any, kept},
        {"restore one song, the device stops after two blocks", G::Send, RestoreSong, "stop-receive=2", C::None, T::None, kAllStages, true, {kListError, kBulkModeError}, D::Any, kept},
        {"restore one pattern, the device stops after two blocks", G::Send, RestorePattern, "stop-receive=2", C::None, T::None, kAllStages, true, {kListError, kBulkModeError}, D::Any, kept},
        {"send MIDI file, the device stops after two blocks", G::Send, SendSmf, "stop-receive=2", C::None, T::None, kAllStages, true, {kListError, kBulkModeError}, D::Any, kept},

        // --- The port library's output slots never come free.
        {"backup, no output slot comes free", G::Slots, Backup, "hold-output", C::None, T::None, kAllStages, true, {}, D::Unchanged, replaced},
        // The prelude and 12 records go out after the connection's three
        // messages: song 1 whole, song 8 in part.
        {"restore all, no output slot comes free", G::Slots, RestoreAll, "hold-output", C::None, T::None, kAllStages, false, {kNoIdentity, kBulkModeError, kRestoreCutAfterTwelveRecords}, D::Any, kept},
        // Twenty clears and a list request after the six messages of the
        // connection and the lists.
        {"clear all songs, no output slot comes free", G::Slots, ClearAll, "hold-output", C::None, T::None, kAllStages, false, {kListError, kBulkModeError}, D::Any, kept},

        // --- Noise on the cable: each command as a clean run does it.
        {"backup, clean", G::Noise, Backup, "", C::None, T::None, kAllStages, true, {}, D::Unchanged, replaced},
        // Another maker's messages on the cable are counted and left out.
        {"backup, noise", G::Noise, Backup, "noise", C::None, T::None, kAllStages, true, {kLeftOut}, D::Unchanged, replaced},
        // A second program's bulk-mode-off message and identity request in
        // the dump: counted, left out; restored, the first would have ended
        // the restore there.
        {"backup, clean, before another program", G::Noise, Backup, "", C::None, T::None, kAllStages, true, {}, D::Unchanged, replaced},
        {"backup, another program on the same ports", G::Noise, Backup, "other-program", C::None, T::None, kAllStages, true, {kLeftOut}, D::Unchanged, replaced},
        {"restore all, clean", G::Noise, RestoreAll, "", C::None, T::None, kAllStages, true, {}, D::Changed, kept},
        {"restore all, noise", G::Noise, RestoreAll, "noise", C::None, T::None, kAllStages, true, {}, D::Changed, kept},
        {"restore one song, clean", G::Noise, RestoreSong, "", C::None, T::None, kAllStages, true, {}, D::Changed, kept},
        {"restore one song, noise", G::Noise, RestoreSong, "noise", C::None, T::None, kAllStages, true, {}, D::Changed, kept},
        {"restore one pattern, clean", G::Noise, RestorePattern, "", C::None, T::None, kAllStages, true, {}, D::Changed, kept},
        {"restore one pattern, noise", G::Noise, RestorePattern, "noise", C::None, T::None, kAllStages, true, {}, D::Changed, kept},
        {"get song, clean", G::Noise, GetSong, "", C::None, T::None, kAllStages, true, {}, D::Unchanged, replaced},
        {"get song, noise", G::Noise, GetSong, "noise", C::None, T::None, kAllStages, true, {}, D::Unchanged, replaced},
        {"send MIDI file, clean", G::Noise, SendSmf, "", C::None, T::None, kAllStages, true, {}, D::Changed, kept},
        {"send MIDI file, noise", G::Noise, SendSmf, "noise", C::None, T::None, kAllStages, true, {}, D::Changed, kept},
        {"list, clean", G::Noise, List, "", C::None, T::None, kAllStages, false, {}, D::Unchanged, kept},
        {"list, noise", G::Noise, List, "noise", C::None, T::None, kAllStages, false, {}, D::Unchanged, kept},
        {"clear, clean", G::Noise, Clear, "", C::None, T::None, kAllStages, false, {}, D::Changed, kept},
        {"clear, noise", G::Noise, Clear, "noise", C::None, T::None, kAllStages, false, {}, D::Changed, kept},
        {"clear all songs, clean", G::Noise, ClearAll, "", C::None, T::None, kAllStages, false, {}, D::Changed, kept},
        {"clear all songs, noise", G::Noise, ClearAll, "noise", C::None, T::None, kAllStages, false, {}, D::Changed, kept},

        // --- A disk that fills.
        {"backup, the lists do not fit", G::Disk, Backup, "", C::None, T::DiskFullAt512, kAllStages, false, {kCouldntCreate}, D::Unchanged, kept},
        {"backup, the disk fills during the dump", G::Disk, Backup, "", C::None, T::DiskFullAt4096, kAllStages, false, {kCouldntCreate}, D::Unchanged, kept},
        {"get song, the MIDI file does not fit", G::Disk, GetSong, "", C::None, T::DiskFullAt512, kAllStages, false, {kCouldntCreateSmf}, D::Unchanged, kept},

        // --- A target folder without write permission.
        {"backup into a read-only folder", G::ReadOnly, Backup, "", C::None, T::ReadOnlyFolder, kAllStages, false, {kCantOpen}, D::Unchanged, kept},
        {"get song into a read-only folder", G::ReadOnly, GetSong, "", C::None, T::ReadOnlyFolder, kAllStages, false, {kCantOpen}, D::Unchanged, kept},

        // --- The chosen file is gone when the command reads it.
        {"restore all, the file is gone at Start", G::Vanish, RestoreAll, "", C::None, T::FileVanishes, kAllStages, false, {kCantOpen}, D::Unchanged, kept},
        {"restore one song, the file is gone at Send", G::Vanish, RestoreSong, "", C::None, T::FileVanishes, kAllStages, false, {kCantOpen}, D::Unchanged, kept},
        {"restore one pattern, the file is gone at Send", G::Vanish, RestorePattern, "", C::None, T::FileVanishes, kAllStages, false, {kCantOpen}, D::Unchanged, kept},
        {"send MIDI file, the file is gone before it is read", G::Vanish, SendSmf, "", C::None, T::FileVanishes, kAllStages, false, {kNoDataToSend}, D::Unchanged, kept},
    };
    return rows;
}

// --- Fixtures shared by parent and child -------------------------------------------

// The bulk file the restores send.
simulator::Memory FileMemory() {
    simulator::Memory m;
    m.songs[0] = SongOfBlocks(0, 9, "FIRST");
    m.songs[7] = SongOfBlocks(7, 12, "EIGHTH");
    m.patterns[5] = PatternOfBlocks(5, 3, "GROOVE");
    return m;
}

// The MIDI file Send SMF sends: a short tune.
Bytes Tune() {
    testsupport::MidiFileModel model;
    model.tracks.resize(1);
    for (uint32_t i = 0; i < 16; ++i) {
        model.tracks[0].push_back(testsupport::NoteOn(i * 240, 0, 60 + int(i % 8), 100));
        model.tracks[0].push_back(testsupport::NoteOff(i * 240 + 200, 0, 60 + int(i % 8)));
    }
    return testsupport::WriteSmf(model);
}

// What a file the user had before holds.
const Bytes kOldContent(3000, 0x42);

// The names of the regular files below `folder`.
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            names.insert(fs::relative(e.path(), folder).string());
    return names;
}

bool WritesAFile(Flow f) { return f == Flow::Backup || f == Flow::GetSong; }
std::string TargetName(Flow f) { return f == Flow::Backup ? "backup.BLK" : "song.mid"; }
std::string TargetPath(const std::string& folder, const Row& row) {
    return folder + (row.trouble == Trouble::ReadOnlyFolder ? "/locked/" : "/") + TargetName(row.flow);
}

// --- The child: one command with one fault ----------------------------------------

struct ScopedLinkUi {
    ScopedLinkUi(devicelink::DeviceSession& session, LinkUi* ui) : session(session) { session.SetLinkUi(ui); }
    ~ScopedLinkUi() { session.SetLinkUi(nullptr); }
    devicelink::DeviceSession& session;
};

// The program's own status and progress windows, with the device cut off at
// the row's step. The cut closes the program's input port: the device's
// answers are lost on the way, and the next command opens the port again.
class FaultUi final : public LinkUi {
public:
    FaultUi(devicelink::DeviceSession& session, Cut cut, const GuiScript& script, std::string vanishing)
        : session(session), cut_(cut), script_(script), vanishing_(std::move(vanishing)) {}

    void ShowStatus(StatusWindow w) override { gui_.ShowStatus(w); }
    void HideStatus(StatusWindow w) override {
        gui_.HideStatus(w);
        if (w == StatusWindow::Connect) CutAt(Cut::SilentAfterConnect);
    }
    void OpenProgress(ProgressWindow w) override {
        gui_.OpenProgress(w);
        window_ = w;
        if (w == ProgressWindow::Send) CutAt(Cut::SilentAtSend);
    }
    void SetRange(int32_t minimum, int32_t maximum) override {
        gui_.SetRange(minimum, maximum);
        // The receive window gets its range just before the dump request.
        if (window_ == ProgressWindow::Receive) CutAt(Cut::SilentAtDump);
    }
    void SetPos(int32_t position) override { gui_.SetPos(position); }
    void CloseProgress() override {
        gui_.CloseProgress();
        CutAt(Cut::SilentAfterTransfer);
    }
    void SetWaitCursor(bool wait) override { gui_.SetWaitCursor(wait); }
    void DuringWait() override {
        gui_.DuringWait();
        // A file chosen in the file dialog is deleted during the first wait
        // after it: the list requests that come before the file is read.
        if (!vanishing_.empty() && !script_.fileRequests.empty()) {
            fs::remove(vanishing_);
            vanishing_.clear();
        }
    }
    int RepaintIntervalMs() const override { return gui_.RepaintIntervalMs(); }
    bool CancelRequested() override { return gui_.CancelRequested(); }

    void CutAt(Cut step) {
        if (cut_ != step || cut) return;
        cut = true;
        session.CloseInputPort();
    }
    bool Busy() const { return gui_.Busy(); }
    devicelink::DeviceSession& session;
    bool cut = false;

private:
    GuiLinkUi gui_;
    Cut cut_;
    const GuiScript& script_;
    std::string vanishing_;
    std::optional<ProgressWindow> window_;
};

// A file-size limit for one scope, with SIGXFSZ ignored, so that a write
// past it fails with EFBIG as on a full disk instead of ending the process.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, previous_);
    }

private:
    rlimit old_{};
    void (*previous_)(int) = nullptr;
};

const char* DoneDialog(Flow f) {
    switch (f) {
    case Flow::Backup: return "CBulkSavedDlg";
    case Flow::GetSong: return "CSmfCreatedDlg";
    case Flow::SendSmf: return "CSmfSendDoneDlg";
    default: return "CSendDoneDlg";
    }
}

struct Paths {
    std::string target; // backup / get song
    std::string source; // the bulk file of the restores
    std::string tune;   // the MIDI file of Send SMF
    std::string shown;  // what the control dialog's lists showed
};

// Appends the lines of the control dialog's list to `path`.
std::function<void(QDialog&)> RecordList(const std::string& path) {
    return [path](QDialog& d) {
        const CEntryListCtrl* list = FindList(d, 1009);
        ASSERT_NE(list, nullptr);
        std::ofstream out(path, std::ios::app);
        for (int line = 0; line < list->GetCount(); ++line)
            out << list->GetText(line).toStdString() << '\n';
    };
}

// The user's answers, stage by stage, up to the row's stage; then the
// completion dialog and the messages the row expects.
void Script(GuiScript& s, const Row& row, const Paths& p, FaultUi& ui) {
    const auto stage = [&](int n) { return row.stages >= n; };
    const bool vanish = row.trouble == Trouble::FileVanishes;
    const auto remove = [path = p.source](QDialog&) { fs::remove(path); };
    const auto cut = [&ui](QDialog&) { ui.CutAt(Cut::SilentInDialog); };
    switch (row.flow) {
    case Flow::Backup:
        if (stage(1)) s.File(p.target);
        if (stage(2)) s.Dialog("CReadyReceiveDlg").Press(1);
        break;
    case Flow::RestoreAll:
        if (stage(1)) s.File(p.source);
        if (stage(2)) {
            s.Dialog("CSendChoiceDlg").Press(1);
            s.Dialog("CSendAllWarningDlg").Press(1);
            auto& ready = s.Dialog("CReadySendDlg");
            if (vanish) ready.Do(remove);
            ready.Press(1);
        }
        break;
    case Flow::RestoreSong:
    case Flow::RestorePattern: {
        const bool pattern = row.flow == Flow::RestorePattern;
        if (stage(1)) s.File(p.source);
        if (stage(2)) s.Dialog("CSendChoiceDlg").Radio(pattern ? 1002 : 102).Press(1);
        if (stage(3)) {
            auto& d = s.Dialog(pattern ? "CSendPatternDlg" : "CSendSongDlg")
                          .Select(1009, pattern ? kFilePattern : kFileSong)
                          .Select(1003, pattern ? kPatternDestination : kSongDestination);
            if (vanish) d.Do(remove);
            d.Press(300).Press(1);
            s.Dialog("CReadySendDlg").Press(1);
        }
        break;
    }
    case Flow::GetSong:
        if (stage(1)) {
            s.Dialog("CConvertDlg").Select(1003, kFetchedSong).Escape(); // Escape is "Convert..."
            s.Dialog("CVoiceHeaderDlg").Press(1);                          // with the header
            s.File(p.target);
            s.Dialog("CReadyReceiveDlg").Press(1);
        }
        break;
    case Flow::SendSmf:
        if (stage(1)) s.File(p.tune);
        if (stage(2)) {
            s.Dialog("CSendSmfDlg").Select(1003, kSmfDestination).Press(105).Press(1);
            if (!vanish) s.Dialog("CReadySendSmfDlg").Press(1);
        }
        break;
    case Flow::List:
        // The songs, the user styles, and back.
        if (stage(1))
            s.Dialog("CDeviceControlDlg")
                .Do(RecordList(p.shown))
                .Press(1043)
                .Do(RecordList(p.shown))
                .Press(1043)
                .Do(cut)
                .Press(1);
        break;
    case Flow::Clear:
        if (stage(1)) s.Dialog("CDeviceControlDlg").Select(1009, kClearedSong).Do(cut).Press(3).Press(1);
        break;
    case Flow::ClearAll:
        if (stage(1)) s.Dialog("CDeviceControlDlg").Press(1044).Press(1);
        break;
    }
    if (row.done) s.Dialog(DoneDialog(row.flow)).Press(1);
    for (const Message& m : row.messages) {
        if (m.prefix)
            s.MessageStartingWith(m.text);
        else
            s.Message(m.text, m.caption);
    }
}

void RunFlow(devicelink::DeviceSession& session, Flow f, QWidget* view) {
    switch (f) {
    case Flow::Backup: app::SaveNovoDataFlow(session, view); break;
    case Flow::RestoreAll:
    case Flow::RestoreSong:
    case Flow::RestorePattern: app::SendNovoDataFlow(session, view); break;
    case Flow::GetSong: app::ConvertToSmfFlow(session, view); break;
    case Flow::SendSmf: app::SendSmfFlow(session, view); break;
    case Flow::List:
    case Flow::Clear:
    case Flow::ClearAll: app::NovoControlFlow(session, view); break;
    }
}

// What the next command meets: a device that answers nothing (silent, or
// gone after stop-receive) or never enters bulk mode fails its connection
// check again; any other works.
std::optional<Message> NextCommandMessage(const Row& row) {
    const std::string f = row.faults;
    if (f == "silent" || f.starts_with("stop-receive")) return kNoIdentity;
    if (f == "no-bulk-mode") return kNoBulkMode;
    return std::nullopt;
}

class FaultCase : public SimFixture {
protected:
    // The case's faults and device memory, before the library first opens
    // the device.
    static void SetUpTestSuite() {
        const char* faults = std::getenv("GUIFAULTS_SIM_FAULTS");
        const char* state = std::getenv("GUIFAULTS_STATE");
        ASSERT_TRUE(faults && state) << "started by the fault tables only";
        ::setenv("NOVOX_SIM_FAULTS", faults, 1);
        ::setenv("NOVOX_SIM_STATE", state, 1);
        SimFixture::SetUpTestSuite();
    }
    // The device keeps the memory the parent gave it. The faults are the
    // commands' own: no safety copy comes before them.
    void SetUp() override {
        session.makeSafetyCopies = false;
        BindSimulator();
    }

    void Run(const Row& row, const std::string& folder);
    void ExpectReadyForTheNextCommand(const Row& row);
};

void FaultCase::Run(const Row& row, const std::string& folder) {
    Paths p;
    p.target = TargetPath(folder, row);
    p.source = folder + "/restore.blk";
    p.tune = folder + "/tune.mid";
    p.shown = folder + ".shown";
    std::string error;
    ASSERT_TRUE(simulator::SaveMemory(p.source, FileMemory(), &error)) << error;
    testsupport::WriteBytes(p.tune, Tune());
    fs::create_directories(fs::path(p.target).parent_path());
    testsupport::WriteBytes(p.target, kOldContent);
    if (row.trouble == Trouble::ReadOnlyFolder)
        fs::permissions(fs::path(p.target).parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    const Bytes sourceBefore = testsupport::ReadBytes(p.source);
    const Bytes tuneBefore = testsupport::ReadBytes(p.tune);
    std::set<std::string> filesAfter = FilesIn(folder);
    const bool vanish = row.trouble == Trouble::FileVanishes;
    if (vanish)
        filesAfter.erase(row.flow == Flow::SendSmf ? "tune.mid" : "restore.blk");

    GuiScript script;
    FaultUi ui(session, row.cut, script, vanish && row.flow == Flow::SendSmf ? p.tune : "");
    Script(script, row, p, ui);
    {
        ScopedLinkUi installed(session, &ui);
        std::optional<ScopedFileSizeLimit> limit;
        if (row.trouble == Trouble::DiskFullAt512) limit.emplace(512);
        if (row.trouble == Trouble::DiskFullAt4096) limit.emplace(4096);
        RunFlow(session, row.flow, &view);
    }
    std::string trail = "what appeared:";
    for (const std::string& seen : script.seen)
        trail += "\n  " + seen;
    SCOPED_TRACE(trail);
    Target target = row.target;
    const bool raced = target == Target::Raced;
    if (raced) {
        // The script holds the path to completion; a lost block ends it at
        // the receive error instead.
        const std::string lost = std::string("message ") + kReceiveError.text;
        target = !script.seen.empty() && script.seen.back() == lost ? Target::Kept : Target::Replaced;
        if (target == Target::Kept) {
            EXPECT_EQ(std::count(script.seen.begin(), script.seen.end(), lost), 1);
            EXPECT_EQ(std::count(script.seen.begin(), script.seen.end(), std::string("dialog ") + DoneDialog(row.flow)), 0);
        }
    }
    if (!raced || target == Target::Replaced)
        script.ExpectDone();
    EXPECT_EQ(ui.cut, row.cut != Cut::None) << "the device was cut off at its step";
    EXPECT_FALSE(ui.Busy()) << "no status or progress window, no wait cursor left";

    // Files: the target holds its old bytes or a complete new file, the
    // sources are as they were, nothing else appeared.
    EXPECT_EQ(FilesIn(folder), filesAfter);
    if (!vanish) {
        EXPECT_EQ(testsupport::ReadBytes(p.source), sourceBefore);
        EXPECT_EQ(testsupport::ReadBytes(p.tune), tuneBefore);
    }
    const Bytes bytes = testsupport::ReadBytes(p.target);
    if (target == Target::Kept) {
        EXPECT_TRUE(bytes == kOldContent) << "the file that was there is unchanged (" << bytes.size() << " bytes now)";
    } else {
        simulator::Memory device;
        ASSERT_TRUE(simulator::LoadMemory(std::getenv("GUIFAULTS_INITIAL"), device, &error)) << error;
        if (row.flow == Flow::Backup) {
            simulator::Memory saved;
            ASSERT_TRUE(simulator::LoadMemory(p.target, saved, &error)) << error;
            const bool whole = saved == device;
            EXPECT_TRUE(whole) << "a backup shown as created holds the whole memory";
        } else {
            // The device's song as the conversion writes it.
            SongImage image;
            for (const simulator::Block& b : device.songs[kFetchedSong])
                image.AddReceivedBlock(b.data(), b.size());
            const std::string expected = folder + ".expected.mid";
            ASSERT_EQ(platform::Tell(nullptr, ConvertSongToSmfFile(image, 1, expected)).Code(), 1);
            EXPECT_TRUE(bytes == testsupport::ReadBytes(expected)) << "the MIDI file holds the device's song";
        }
    }
    ExpectReadyForTheNextCommand(row);
}

// The next command opens the ports afresh and meets the device as it is.
void FaultCase::ExpectReadyForTheNextCommand(const Row& row) {
    GuiLinkUi ui;
    ScopedLinkUi installed(session, &ui);
    GuiScript script;
    const std::optional<Message> fails = NextCommandMessage(row);
    if (fails)
        script.Message(fails->text, fails->caption);
    else
        script.Dialog("CDeviceControlDlg").Press(1);
    app::NovoControlFlow(session, &view);
    script.ExpectDone();
    EXPECT_FALSE(ui.Busy());
    if (!fails) {
        EXPECT_FALSE(DeviceInBulkMode()) << "the next command left bulk mode";
    }
}

// Started by the tables below, in a process of its own.
TEST_F(FaultCase, DISABLED_runs_the_case_the_parent_names) {
    const char* index = std::getenv("GUIFAULTS_CASE");
    const char* folder = std::getenv("GUIFAULTS_DIR");
    ASSERT_TRUE(index && folder);
    const Row& row = Rows().at(std::stoul(index));
    SCOPED_TRACE(row.what);
    Run(row, folder);
}

// --- The parent: a child per case, then the device's memory ------------------------

class GuiFaults : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(testsupport::BuildDir() + "/libportlynx.so"))
            GTEST_SKIP() << "libportlynx.so is not part of this build";
        initial_ = dir.File("initial.blk");
        std::string error;
        ASSERT_TRUE(simulator::SaveMemory(initial_, simulator::DefaultMemory(), &error)) << error;
    }

    struct Outcome {
        std::string folder;
        simulator::Memory device;
    };

    // Runs the rows of `group`, each in a child process, a few at a time
    // (the children mostly wait on the scaled clock); then checks each
    // child's result and the device's memory it left.
    std::vector<Outcome> RunGroup(Group group) {
        std::vector<size_t> indexes;
        for (size_t i = 0; i < Rows().size(); ++i)
            if (Rows()[i].group == group)
                indexes.push_back(i);
        std::vector<testsupport::ProcessResult> results(indexes.size());
        constexpr size_t kAtOnce = 4;
        for (size_t first = 0; first < indexes.size(); first += kAtOnce) {
            std::vector<std::future<testsupport::ProcessResult>> running;
            for (size_t k = first; k < std::min(first + kAtOnce, indexes.size()); ++k)
                running.push_back(std::async(std::launch::async, [this, i = indexes[k]] { return RunChild(i); }));
            for (size_t k = 0; k < running.size(); ++k)
                results[first + k] = running[k].get();
        }
        std::vector<Outcome> outcomes;
        for (size_t k = 0; k < indexes.size(); ++k) {
            const Row& row = Rows()[indexes[k]];
            Outcome out;
            out.folder = Folder(indexes[k]);
            EXPECT_EQ(results[k].status, 0) << row.what << ":\n" << results[k].out << results[k].err;
            std::string error;
            EXPECT_TRUE(simulator::LoadMemory(State(indexes[k]), out.device, &error)) << row.what << ": " << error;
            ExpectDevice(row, out.device);
            outcomes.push_back(std::move(out));
        }
        return outcomes;
    }

    std::string Folder(size_t index) const { return dir.File("case-" + std::to_string(index)); }
    std::string State(size_t index) const { return dir.File("state-" + std::to_string(index) + ".blk"); }

    testsupport::ProcessResult RunChild(size_t index) const {
        fs::create_directories(Folder(index));
        fs::copy_file(initial_, State(index));
        return testsupport::RunProgram(
            fs::read_symlink("/proc/self/exe").string(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=FaultCase.DISABLED_runs_the_case_the_parent_names"},
            {"GUIFAULTS_CASE=" + std::to_string(index), "GUIFAULTS_DIR=" + Folder(index),
             "GUIFAULTS_SIM_FAULTS=" + std::string(Rows()[index].faults), "GUIFAULTS_STATE=" + State(index),
             "GUIFAULTS_INITIAL=" + initial_});
    }

    // What the command left in the device's memory.
    void ExpectDevice(const Row& row, const simulator::Memory& after) {
        const simulator::Memory before = simulator::DefaultMemory();
        if (row.device == Device::Any) return;
        simulator::Memory expected = before;
        if (row.device == Device::Changed) {
            switch (row.flow) {
            case Flow::RestoreAll: expected = FileMemory(); break;
            case Flow::Clear: expected.songs[kClearedSong].clear(); break;
            case Flow::ClearAll: expected.songs = {}; break;
            case Flow::RestoreSong:
                EXPECT_EQ(simulator::SongListEntry(after.songs[kSongDestination]),
                          simulator::SongListEntry(FileMemory().songs[kFileSong]))
                    << row.what;
                expected.songs[kSongDestination] = after.songs[kSongDestination];
                break;
            case Flow::RestorePattern:
                EXPECT_EQ(simulator::PatternListEntry(after.patterns[kPatternDestination]),
                          simulator::PatternListEntry(FileMemory().patterns[kFilePattern]))
                    << row.what;
                expected.patterns[kPatternDestination] = after.patterns[kPatternDestination];
                break;
            case Flow::SendSmf: {
                testsupport::WriteBytes(dir.File("tune.mid"), Tune());
                SongImage image;
                ASSERT_EQ(ConvertSmfToSong(dir.File("tune.mid"), image), 1);
                EXPECT_EQ(after.songs[kSmfDestination].size(), static_cast<size_t>(CountSongBlocks(image)))
                    << row.what;
                expected.songs[kSmfDestination] = after.songs[kSmfDestination];
                break;
            }
            default: ADD_FAILURE() << row.what << ": this command changes nothing"; break;
            }
        }
        EXPECT_TRUE(after == expected) << row.what << ": the device's memory is not as expected";
    }

    testsupport::TempDir dir;
    std::string initial_;
};

TEST_F(GuiFaults, a_device_silent_at_any_step_ends_each_command_with_its_message_and_loses_no_file) {
    RunGroup(Group::Silent);
}

TEST_F(GuiFaults, a_dump_cut_short_damaged_or_missing_blocks_is_refused_and_the_old_file_kept) {
    RunGroup(Group::Dump);
}

TEST_F(GuiFaults, a_device_that_stops_taking_blocks_during_a_send_is_reported) {
    RunGroup(Group::Send);
}

TEST_F(GuiFaults, held_output_slots_end_an_exchange_of_more_than_sixteen_messages_with_its_message) {
    RunGroup(Group::Slots);
}

TEST_F(GuiFaults, noise_on_the_cable_changes_no_commands_result) {
    const std::vector<Outcome> outcomes = RunGroup(Group::Noise);
    std::vector<size_t> rows;
    for (size_t i = 0; i < Rows().size(); ++i)
        if (Rows()[i].group == Group::Noise)
            rows.push_back(i);
    // The rows come in pairs: a clean run, then the same with noise.
    for (size_t k = 0; k + 1 < rows.size(); k += 2) {
        const Row& clean = Rows()[rows[k]];
        const Row& noisy = Rows()[rows[k + 1]];
        ASSERT_EQ(clean.flow, noisy.flow);
        EXPECT_TRUE(outcomes[k].device == outcomes[k + 1].device) << noisy.what << ": the device's memory differs";
        if (clean.flow == Flow::List) {
            const Bytes shown = testsupport::ReadBytes(outcomes[k].folder + ".shown");
            EXPECT_GT(shown.size(), 0u);
            EXPECT_TRUE(shown == testsupport::ReadBytes(outcomes[k + 1].folder + ".shown"))
                << noisy.what << ": the lists shown differ";
        }
        const std::string name = TargetName(clean.flow);
        if (!WritesAFile(clean.flow)) continue;
        // Another maker's messages in the dump are no records of a backup:
        // the files are the same byte for byte.
        const std::string a = outcomes[k].folder + "/" + name, b = outcomes[k + 1].folder + "/" + name;
        EXPECT_EQ(testsupport::ReadBytes(a), testsupport::ReadBytes(b)) << noisy.what;
    }
}

TEST_F(GuiFaults, a_disk_that_fills_keeps_the_old_file_and_leaves_no_part_of_the_new_one) {
    RunGroup(Group::Disk);
}

TEST_F(GuiFaults, a_folder_without_write_permission_is_refused_with_cant_open_the_file) {
    NOVO_RUN_AS_UNPRIVILEGED_USER();
    RunGroup(Group::ReadOnly);
}

TEST_F(GuiFaults, a_file_gone_after_the_file_dialog_is_reported_and_nothing_reaches_the_device) {
    RunGroup(Group::Vanish);
}

// --- A signal during a command -------------------------------------------------

// The program's own windows; the process sends itself `sig` once the
// receive's bar reaches 5 of the dump.
class SignallingUi final : public LinkUi {
public:
    SignallingUi(GuiLinkUi& gui, int sig) : gui_(gui), sig_(sig) {}
    void ShowStatus(StatusWindow w) override { gui_.ShowStatus(w); }
    void HideStatus(StatusWindow w) override { gui_.HideStatus(w); }
    void OpenProgress(ProgressWindow w) override { gui_.OpenProgress(w); }
    void SetRange(int32_t minimum, int32_t maximum) override { gui_.SetRange(minimum, maximum); }
    void SetPos(int32_t position) override {
        gui_.SetPos(position);
        if (position >= 5 && !sent) {
            sent = true;
            ::kill(::getpid(), sig_);
        }
    }
    void CloseProgress() override { gui_.CloseProgress(); }
    void SetWaitCursor(bool wait) override { gui_.SetWaitCursor(wait); }
    void DuringWait() override { gui_.DuringWait(); }
    int RepaintIntervalMs() const override { return gui_.RepaintIntervalMs(); }
    bool CancelRequested() override { return gui_.CancelRequested(); }
    bool sent = false;

private:
    GuiLinkUi& gui_;
    int sig_;
};

using SignalCase = SimFixture;

// Started by the test below, in a process of its own: Save Novo Data with
// the program's signal handling, the signal arriving during the dump.
TEST_F(SignalCase, DISABLED_a_signal_during_a_backup) {
    const char* number = std::getenv("GUISIGNAL");
    const char* folder = std::getenv("GUIFAULTS_DIR");
    ASSERT_TRUE(number && folder) << "started by the signal test only";
    const int sig = std::stoi(number);
    const std::string target = std::string(folder) + "/backup.BLK";
    testsupport::WriteBytes(target, kOldContent);

    GuiLinkUi gui;
    SignallingUi ui(gui, sig);
    int ended = 0;
    app::TerminationWatch watch(
        [&](int s) {
            gui.EndEveryExchange();
            ended = s;
        },
        [this] { session.RequestTransferCancel(); });
    GuiScript script;
    script.File(target);
    script.Dialog("CReadyReceiveDlg").Press(1);
    {
        ScopedLinkUi installed(session, &ui);
        app::SaveNovoDataFlow(session, &view);
    }
    script.ExpectDone();
    EXPECT_TRUE(ui.sent);
    // The program's part runs on this thread, from its event queue.
    for (int i = 0; i < 300 && ended == 0; ++i) {
        QCoreApplication::processEvents();
        ::usleep(10000);
    }
    EXPECT_EQ(ended, sig);
    EXPECT_FALSE(gui.Busy());
    EXPECT_TRUE(testsupport::ReadBytes(target) == kOldContent) << "the file that was there is unchanged";
    EXPECT_EQ(FilesIn(folder), std::set<std::string>{"backup.BLK"}) << "no temporary file is left";
    EXPECT_FALSE(DeviceInBulkMode());
}

TEST(GuiSignals, sigint_sigterm_sighup_and_sigquit_during_a_backup_leave_no_file_and_the_device_out_of_bulk_mode) {
    if (!fs::exists(testsupport::BuildDir() + "/libportlynx.so"))
        GTEST_SKIP() << "libportlynx.so is not part of this build";
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        testsupport::TempDir dir;
        const auto r = testsupport::RunProgram(
            fs::read_symlink("/proc/self/exe").string(),
            {"--gtest_also_run_disabled_tests", "--gtest_filter=SignalCase.DISABLED_a_signal_during_a_backup"},
            {"GUISIGNAL=" + std::to_string(sig), "GUIFAULTS_DIR=" + dir.path().string()});
        EXPECT_EQ(r.status, 0) << strsignal(sig) << ":\n" << r.out << r.err;
    }
}

} // namespace
} // namespace guitest
