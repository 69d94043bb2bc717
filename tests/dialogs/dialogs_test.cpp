// The dialogs on their own, on lists and devices set up by hand: the device
// setup's numbering, the file list's switch between songs and patterns, the
// MIDI file send dialog's file panel, the file filters and an abandoned
// initialisation.

#include "bulkfile/bulk_file.h"
#include "devicelink/detect.h"
#include "devicelink/device_session.h"
#include "devicelink/link_ui.h"
#include "devicelink/port_binding.h"
#include "fromsmf/smf_to_song.h"
#include "platform/midi_device.h"
#include "simulator/sim_backend.h"
#include "song/song_image.h"
#include "gui_script.h"
#include "support/smf_generator.h"
#include "support/temp_dir.h"
#include "ui/bulk_send_dlg.h"
#include "ui/entry_list_ctrl.h"
#include "ui/gui_link_ui.h"
#include "ui/port_setup_dlg.h"
#include "ui/prompt_dlg.h"
#include "ui/resources.h"
#include "ui/send_smf_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QDir>
#include <QTimer>
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

using song::SongImage;
using bulkfile::kListEntrySize;
using fromsmf::ConvertSmfToSong;
using fromsmf::CountSongBlocks;
using simulator::MakeSimulatorBackend;
using ui::CBulkFileListDlg;
using ui::CPortSetupDlg;
using ui::CSendSmfDlg;
using ui::CSkinnedDialog;
using ui::DisplayFileName;
using ui::FileDialogRequest;
using ui::GuiLinkUi;
using ui::LastFileFolder;
using ui::MatchesFilter;
using ui::PortDeviceSource;
using ui::PortPreselection;
using ui::PromptForFile;
using ui::QtDialogPrompter;
using ui::QtNameFilters;
using ui::RememberFileFolder;
using ui::RunModalDialog;
using ui::ScopedResourceOverride;
using ui::WithDefaultExtension;

namespace guitest {
namespace {

// Gives the input and output sides the same two callables, so both lists show the same devices. An
// unreadable device still counts, only its name fails. The search callable is not set here; a test
// that presses the search button assigns it.
PortDeviceSource Devices(std::vector<std::string> names, std::set<int> unreadable) {
    // Both lambdas hold copies, because the parameters are gone by the time a dialog calls them.
    auto count = [names] { return static_cast<int32_t>(names.size()); };
    auto name = [names, unreadable](int32_t d, std::string& out) {
        // A failure returns a non-zero code before touching the output, and the range check keeps
        // a stale number such as 7 from indexing past the vector.
        if (unreadable.count(d) || d < 0 || d >= static_cast<int32_t>(names.size()))
            return 5;
        out = names[static_cast<size_t>(d)];
        return 0;
    };
    return {count, name, count, name};
}

TEST(PortSetupDlg, line_n_is_device_n_also_after_a_device_that_cannot_be_read) {
    devicelink::DeviceSession session;
    struct Case {
        int32_t current;  // inDeviceNumber and outDeviceNumber at opening
        int32_t expected; // number after OK
        std::string name;
    } cases[] = {
        {2, 2, "Synth"},     // behind the unreadable device 1
        {0, 0, "UM-ONE"},
        {1, 1, ""},          // the unreadable one itself: its empty line
        {7, -1, ""},         // a number that names no device any more
        {-1, -1, ""},
    };
    // The broken device sits in the middle on purpose: at the end of the list, skipping it would
    // shift nothing and the mistake would not show.
    const PortDeviceSource source = Devices({"UM-ONE", "Broken", "Synth"}, {1});
    for (const Case& c : cases) {
        // Only the numbers are set and the session's names are left alone, so the number alone
        // decides which line is selected.
        session.inDeviceNumber = session.outDeviceNumber = c.current;
        CPortSetupDlg dialog(session, source);
        ASSERT_EQ(dialog.InList()->count(), 3);
        EXPECT_EQ(dialog.InList()->itemText(2), QStringLiteral("Synth"));
        // The command is called directly, without a modal loop. The chosen numbers, names and the
        // result code can therefore be read as soon as the call returns.
        dialog.OnCommand(CPortSetupDlg::IdOk);
        EXPECT_EQ(dialog.inNumber, c.expected) << "opened at " << c.current;
        EXPECT_EQ(dialog.inName, c.name) << "opened at " << c.current;
        EXPECT_EQ(dialog.outNumber, c.expected) << "opened at " << c.current;
        EXPECT_EQ(dialog.result(), CPortSetupDlg::IdOk);
    }
    session.inDeviceNumber = session.outDeviceNumber = -1;
}

// Runs with both stored values, since a box that ignored the session would still pass with one of
// them.
TEST(PortSetupDlg, the_safety_copy_box_opens_with_the_sessions_choice_and_ok_returns_the_box) {
    devicelink::DeviceSession session;
    const PortDeviceSource source = Devices({"UM-ONE"}, {});
    for (const bool stored : {true, false}) {
        session.makeSafetyCopies = stored;
        CPortSetupDlg dialog(session, source);
        ASSERT_NE(dialog.SafetyCopyBox(), nullptr);
        EXPECT_EQ(dialog.SafetyCopyBox()->isChecked(), stored);
        EXPECT_EQ(dialog.SafetyCopyBox()->text(), QStringLiteral("Save a safety copy before replacing data"));
        // The click flips the box, so a dialog that handed back the session's value instead of the
        // box's would fail: stored true must come back as false.
        dialog.SafetyCopyBox()->click();
        dialog.OnCommand(CPortSetupDlg::IdOk);
        EXPECT_EQ(dialog.safetyCopies, !stored);
    }
}

TEST(PortSetupDlg, with_no_device_chosen_or_the_chosen_one_gone_it_preselects_what_will_work_and_says_so) {
    devicelink::DeviceSession session;
    struct Case {
        const char* name;
        std::vector<std::string> devices;
        int32_t current;  // inDeviceNumber and outDeviceNumber at opening
        int32_t selected; // the line selected at opening
        PortPreselection preselection;
        // Empty when nothing was preselected, which includes the case where the stored choice is
        // still valid.
        const char* note;
    } cases[] = {
        {"only the simulator, none chosen", {"NovoX Simulator"}, -1, 0, PortPreselection::Simulator,
         "No MIDI device found: the NovoX Simulator is selected."},
        {"one device and the simulator, none chosen", {"UM-ONE", "NovoX Simulator"}, -1, 0,
         PortPreselection::OnlyDevice, "The only MIDI device found is selected."},
        {"one device and the simulator, the chosen one gone", {"UM-ONE", "NovoX Simulator"}, 5, 0,
         PortPreselection::OnlyDevice, "The only MIDI device found is selected."},
        {"one device alone", {"UM-ONE"}, -1, 0, PortPreselection::OnlyDevice,
         "The only MIDI device found is selected."},
        {"two devices: the user chooses", {"UM-ONE", "Synth", "NovoX Simulator"}, -1, -1, PortPreselection::None, ""},
        {"a device chosen stays chosen", {"UM-ONE", "NovoX Simulator"}, 1, 1, PortPreselection::None, ""},
        {"no device at all", {}, -1, -1, PortPreselection::None, ""},
    };
    for (const Case& c : cases) {
        session.inDeviceNumber = session.outDeviceNumber = c.current;
        CPortSetupDlg dialog(session, Devices(c.devices, {}));
        EXPECT_EQ(dialog.InList()->currentIndex(), c.selected) << c.name;
        EXPECT_EQ(dialog.OutList()->currentIndex(), c.selected) << c.name;
        EXPECT_EQ(dialog.preselection, c.preselection) << c.name;
        // The label is looked up by its object name and must exist even when it has nothing to
        // say; its text is then empty.
        auto* note = dialog.findChild<QLabel*>(QStringLiteral("preselectionNote"));
        ASSERT_NE(note, nullptr) << c.name;
        EXPECT_EQ(note->text(), QString::fromLatin1(c.note)) << c.name;
        // OK without any click on the lists: a preselected line counts as chosen, and an empty
        // selection comes back as -1.
        dialog.OnCommand(CPortSetupDlg::IdOk);
        EXPECT_EQ(dialog.inNumber, c.selected) << c.name;
    }
    session.inDeviceNumber = session.outDeviceNumber = -1;
}

TEST(PortSetupDlg, it_opens_at_the_chosen_devices_line_found_by_name_whatever_number_the_system_gave_it_since) {
    devicelink::DeviceSession session;
    struct Case {
        const char* what;
        std::string name;   // inDeviceName and outDeviceName at opening
        int32_t number;     // inDeviceNumber and outDeviceNumber at opening
        int32_t selected;   // the line selected, and the number after OK
    } cases[] = {
        {"renumbered: the old number is another device now", "Synth", 0, 1},
        {"renumbered: the old number is past the end", "Synth", 7, 1},
        {"unplugged: the old number is another device", "SK-88", 1, -1},
        {"no name stored: the number", "", 1, 1},
    };
    // Two devices besides the simulator keep the preselection out of play; with just one, the
    // unplugged case would be given that device instead of the expected -1.
    const PortDeviceSource source = Devices({"UM-ONE", "Synth", "NovoX Simulator"}, {});
    for (const Case& c : cases) {
        session.inDeviceName = session.outDeviceName = c.name;
        session.inDeviceNumber = session.outDeviceNumber = c.number;
        CPortSetupDlg dialog(session, source);
        EXPECT_EQ(dialog.InList()->currentIndex(), c.selected) << c.what;
        EXPECT_EQ(dialog.OutList()->currentIndex(), c.selected) << c.what;
        // The number that comes back is the line's present one, so a renumbered device leaves the
        // dialog with its new number.
        dialog.OnCommand(CPortSetupDlg::IdOk);
        EXPECT_EQ(dialog.inNumber, c.selected) << c.what;
        EXPECT_EQ(dialog.outNumber, c.selected) << c.what;
    }
}

// The program's MIDI system replaced by the built-in simulator alone (or by
// nothing at all), for the search behind "Find NovoX".
class SearchedSystem {
public:
    // Without the simulator the system is built on an empty backend list, which is how the tests
    // get a machine with no MIDI device at all.
    explicit SearchedSystem(bool withSimulator) {
        std::vector<std::unique_ptr<platform::MidiBackend>> backends;
        if (withSimulator) backends.push_back(MakeSimulatorBackend());
        system_ = std::make_unique<platform::MidiSystem>(std::move(backends));
        // Only the raw pointer is handed over. This object stays the owner, so it has to outlive
        // whatever uses the installed system.
        platform::SetMidiSystem(system_.get());
    }
    // The destructor's body runs before the member is destroyed, so the global pointer is cleared
    // while the system it names still exists.
    ~SearchedSystem() { platform::SetMidiSystem(nullptr); }

private:
    std::unique_ptr<platform::MidiSystem> system_;
};

// Matches the signature of the source's search callable, so a test can assign it directly. It
// looks through whatever system is installed at the time of the click, not through the names the
// dialog's lists were filled from.
devicelink::DetectResult SearchWithSimulator() {
    devicelink::DetectOptions options;
    options.includeBuiltInSimulator = true; // here it stands for a device somebody connected
    return devicelink::FindSequencer(options);
}

// Returns null when the button is missing. The text check is skipped then, and it is up to the
// caller to stop.
QPushButton* FindButton(QDialog& dialog) {
    auto* b = dialog.findChild<QPushButton*>(QStringLiteral("findNovoX"));
    if (b != nullptr) {
        EXPECT_EQ(b->text(), QStringLiteral("Find NovoX"));
    }
    return b;
}

TEST(PortSetupDlg, find_novox_selects_both_lists_and_says_what_it_found_in_the_dialog) {
    struct Case {
        const char* name;
        bool simulatorAnswers;
        int32_t selected; // both lists after the search
        const char* note;
    } cases[] = {
        {"the device answers", true, 2, "Found the NovoX: MIDI IN NovoX Simulator, MIDI OUT NovoX Simulator."},
        {"nothing answers: the lists stay as they were", false, -1,
         "No NovoX found: there is no MIDI IN device to listen to."},
    };
    // A state file of its own: the simulator is locked by it, and other
    // tests use theirs at the same time.
    testsupport::TempDir dir;
    ::setenv("NOVOX_SIM_STATE", dir.File("simulator.blk").c_str(), 1);
    // The temporary folder is declared outside the loop, so the state file's location stays valid
    // for both cases.
    for (const Case& c : cases) {
        // Declared first in the loop body and so destroyed last: the installed system outlives the
        // dialog that searches through it.
        SearchedSystem system(c.simulatorAnswers);
        GuiScript script; // any message box would be unexpected
        devicelink::DeviceSession session;
        // Two real devices again, so nothing is preselected and any selection after the click can
        // only come from the search.
        PortDeviceSource source = Devices({"UM-ONE", "Synth", "NovoX Simulator"}, {});
        source.find = SearchWithSimulator;
        CPortSetupDlg dialog(session, source);
        ASSERT_EQ(dialog.InList()->currentIndex(), -1) << c.name << ": two devices, nothing preselected";
        QPushButton* find = FindButton(dialog);
        ASSERT_NE(find, nullptr);
        find->click();
        EXPECT_EQ(dialog.InList()->currentIndex(), c.selected) << c.name;
        EXPECT_EQ(dialog.OutList()->currentIndex(), c.selected) << c.name;
        auto* note = dialog.findChild<QLabel*>(QStringLiteral("preselectionNote"));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text(), QString::fromLatin1(c.note)) << c.name;
        // The outcome belongs in the dialog's note, also when nothing is found; a message box
        // would turn up here.
        EXPECT_TRUE(script.messages.empty()) << c.name;
        dialog.OnCommand(CPortSetupDlg::IdOk);
        EXPECT_EQ(dialog.inNumber, c.selected) << c.name;
        EXPECT_EQ(dialog.outName, c.selected < 0 ? "" : "NovoX Simulator") << c.name;
        script.ExpectDone();
    }
}

// The found device is not in the lists as they were first filled, so selecting it by name works
// only after reading the devices again. The insertion also moves the simulator from 1 to 2, which
// makes a line number kept from before the search wrong.
TEST(PortSetupDlg, find_novox_takes_the_lists_again_when_the_device_came_after_they_were_filled) {
    // Shared rather than copied: the search changes the same vector that the count and name
    // callables read afterwards.
    auto names = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"Synth", "NovoX Simulator"});
    PortDeviceSource source;
    source.inputCount = source.outputCount = [names] { return static_cast<int32_t>(names->size()); };
    // There is no range check, so the dialog may ask only for numbers below the count it was just
    // given.
    source.inputName = source.outputName = [names](int32_t d, std::string& out) {
        out = (*names)[static_cast<size_t>(d)];
        return 0;
    };
    source.find = [names] {
        names->insert(names->begin() + 1, "UM-ONE"); // plugged in while the dialog was open
        devicelink::DetectResult r;
        r.outcome = devicelink::DetectResult::Outcome::Found;
        // One pair is one input name with one output name. Names are used because numbers may have
        // changed during the search.
        r.pairs.push_back({"UM-ONE", "UM-ONE"});
        return r;
    };
    devicelink::DeviceSession session;
    // Starts with Synth chosen, so the search has to replace an existing choice and not merely
    // fill an empty one.
    session.inDeviceNumber = session.outDeviceNumber = 0;
    CPortSetupDlg dialog(session, source);
    ASSERT_EQ(dialog.InList()->count(), 2);
    FindButton(dialog)->click();
    ASSERT_EQ(dialog.InList()->count(), 3);
    EXPECT_EQ(dialog.InList()->currentText(), QStringLiteral("UM-ONE"));
    EXPECT_EQ(dialog.OutList()->currentText(), QStringLiteral("UM-ONE"));
    dialog.OnCommand(CPortSetupDlg::IdOk);
    // Number 1 is the device's place in the new order Synth, UM-ONE, simulator. In the old order
    // it was the simulator.
    EXPECT_EQ(dialog.inNumber, 1);
    EXPECT_EQ(dialog.outName, "UM-ONE");
}

// Fills one entry in the layout the lists use. The size is split into two 7-bit halves: 4 becomes
// 0 and 4, while 200 would become 1 and 72, as 1 * 128 + 72 = 200. Names must have at most eight
// characters, since the size begins at byte 8, and sizes must stay below 16384 for both halves to
// fit.
void PutEntry(uint8_t* entry, const char* name, int size) {
    std::memset(entry, 0, kListEntrySize);
    std::memcpy(entry, name, std::strlen(name));
    entry[8] = static_cast<uint8_t>(size >> 7);   // size, high 7 bits
    entry[9] = static_cast<uint8_t>(size & 0x7F); // size, low 7 bits
}

// There are 20 songs but more patterns. Pattern index 39 has no song counterpart and falls back to
// 0, while 19 is the highest index that carries over. The dialog opens on songs, so the first
// press of 1043 goes to patterns and the second comes back.
TEST(BulkFileListDlg, switching_to_songs_keeps_the_number_only_when_such_a_song_exists) {
    devicelink::DeviceSession session;
    session.fileSongList.fill(0);
    session.filePatternList.fill(0);
    // Entry 19 is the last song slot, the one at the boundary the cases test.
    PutEntry(session.fileSongList.data() + 19 * kListEntrySize, "LAST", 4);
    struct Case {
        int pattern, song;
    } cases[] = {{39, 0}, {19, 19}, {0, 0}};
    for (const Case& c : cases) {
        // The steps are only recorded here. They are played back while the modal call below is
        // running, and the final press of 1 is what lets that call return.
        GuiScript script;
        script.Dialog("CBulkFileListDlg")
            .Press(1043)
            .Select(1011, c.pattern)
            .Press(1043)
            .Do([&](QDialog& d) {
                auto& dlg = static_cast<CBulkFileListDlg&>(d);
                EXPECT_EQ(dlg.PatternFlag(), 0);
                EXPECT_EQ(dlg.Selection(), c.song) << "from pattern " << c.pattern + 1;
                EXPECT_EQ(dlg.List().GetCount(), 20);
                // With songs on display the button names the other list, the one a press would
                // switch to.
                EXPECT_EQ(dlg.Button(1043)->text(), QStringLiteral("USER STYLE"));
            })
            .Press(1);
        CBulkFileListDlg dialog(session);
        RunModalDialog(dialog);
        script.ExpectDone();
    }
}

// Starts on a file that is not MIDI, tries to send it, cancels one file choice and then picks a
// real tune. Neither the failed conversion nor the cancelled choice may leave a block count behind
// or change the path.
TEST(SendSmfDlg, a_file_that_cannot_be_converted_shows_no_size_until_another_file_is_selected) {
    devicelink::DeviceSession session;
    testsupport::TempDir dir;
    session.deviceSongList.fill(0);
    session.devicePatternList.fill(0);
    GuiScript script;
    // None of this runs before the dialog opens further down. That is why the steps may refer to
    // files that are written only after the script has been set up.
    script.Dialog("CSendSmfDlg")
        .Do([](QDialog& d) {
            auto& dlg = static_cast<CSendSmfDlg&>(d);
            EXPECT_EQ(dlg.BlockCount(), 0);
            EXPECT_EQ(dlg.StoredFreeMemory(), 1000);
        })
        .Press(105)
        .Press(1008) // cancelled: the same file stays
        .Do([&](QDialog& d) { EXPECT_EQ(static_cast<CSendSmfDlg&>(d).Path(), dir.File("not-midi.mid")); })
        .Press(1008) // another file, converted at once
        .Do([&](QDialog& d) {
            auto& dlg = static_cast<CSendSmfDlg&>(d);
            EXPECT_EQ(dlg.Path(), dir.File("tune.mid"));
            EXPECT_GE(dlg.BlockCount(), 7) << "a track block and the six header blocks at least";
        })
        .Press(1);
    // Belongs to the press of 105 while there are no converted blocks. The answers to the two
    // presses of 1008 follow in order: first a cancel, then a file.
    script.Message("No data to be sent.", "!?");
    script.CancelFile();
    // The name goes in as tune and the dialog's path must come out as tune.mid, so the extension
    // is added before the file is opened.
    script.File(dir.File("tune")); // typed without extension
    testsupport::MidiFileModel tune;
    tune.tracks = {{testsupport::NoteOn(0, 0, 60, 100), testsupport::NoteOff(480, 0, 60)}};
    testsupport::WriteBytes(dir.File("tune.mid"), testsupport::WriteSmf(tune));
    // A standard MIDI file begins with MThd; these eight bytes begin with RIFF, so the conversion
    // has to refuse the file.
    testsupport::WriteBytes(dir.File("not-midi.mid"), {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    CSendSmfDlg dialog(session);
    dialog.RunWithPath(dir.File("not-midi.mid"));
    script.ExpectDone();
    // Fatal, because the lines below index the requests. Two is the number of presses of 1008, so
    // opening with a given path asks for no file.
    ASSERT_EQ(script.fileRequests.size(), 2u);
    EXPECT_EQ(script.fileRequests[0].owner, &dialog);
    EXPECT_EQ(script.fileRequests[0].filter, QStringLiteral("MIDI Files (*.mid)|*.mid||"));
}

// Covers four outcomes of the conversion on opening: a size, a valid file with no notes, a file
// that is not MIDI and a file that is not there. The last two must be told apart by their text,
// not shown as a size of zero.
TEST(SendSmfDlg, the_file_chosen_before_it_opens_shows_its_size_at_once_and_a_file_without_a_song_says_why) {
    devicelink::DeviceSession session;
    testsupport::TempDir dir;
    session.deviceSongList.fill(0);
    session.devicePatternList.fill(0);
    testsupport::MidiFileModel tune;
    tune.tracks = {{testsupport::NoteOn(0, 0, 60, 100), testsupport::NoteOff(480, 0, 60)}};
    testsupport::WriteBytes(dir.File("tune.mid"), testsupport::WriteSmf(tune));
    testsupport::MidiFileModel silence;
    silence.tracks = {{}};
    testsupport::WriteBytes(dir.File("silence.mid"), testsupport::WriteSmf(silence));
    testsupport::WriteBytes(dir.File("not-midi.mid"), {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    SongImage image;
    ASSERT_EQ(ConvertSmfToSong(dir.File("tune.mid"), image), 1);
    // A block counts as a tenth of a percent, so seven blocks would read 0.7%. The expected text
    // is worked out from a separate conversion and not written in by hand.
    const QString tuneSize = QString::asprintf("File Size %.1f%%", CountSongBlocks(image) * 0.1);
    // Keeps the first case meaningful: if the tune came out as 0.0%, it could not be told from the
    // silent file.
    ASSERT_NE(tuneSize, QStringLiteral("File Size 0.0%"));

    struct Case {
        const char* file;
        QString shown; // the file panel's second line
    } cases[] = {
        {"tune.mid", tuneSize},
        {"silence.mid", QStringLiteral("File Size 0.0%")}, // a MIDI file without notes
        {"not-midi.mid", QStringLiteral("The file cannot be converted.")},
        {"missing.mid", QStringLiteral("Can't open the file.")},
    };
    // The program's own status windows, which let pending events in while
    // the file is converted, as they do when the command opens the dialog.
    GuiLinkUi ui;
    // The session is given a pointer to a local declared after it, which is destroyed before it.
    // The pointer is therefore taken back at the end of the test.
    session.SetLinkUi(&ui);
    for (const Case& c : cases) {
        GuiScript script;
        script.Dialog("CSendSmfDlg")
            .Do([&](QDialog& d) {
                auto& dlg = static_cast<CSendSmfDlg&>(d);
                EXPECT_EQ(dlg.FileSizeText().toStdString(), c.shown.toStdString()) << c.file;
                // The file panel (picture 136 at 50, 45) shows on opening
                // what a full repaint draws there: its lines are not left
                // from before the conversion.
                const QRect panel(50, 45, 260, 30);
                // The copy has to be taken before the repaint. Afterwards the surface would hold
                // the fresh drawing, and the comparison would be of the repaint with itself.
                const QImage shown = dlg.Surface().copy(panel);
                dlg.RepaintNow();
                EXPECT_TRUE(shown == dlg.Surface().copy(panel)) << c.file << ": the dialog opened with an older file line";
            })
            .Press(1);
        CSendSmfDlg dialog(session);
        dialog.RunWithPath(dir.File(c.file));
        script.ExpectDone();
    }
    session.SetLinkUi(nullptr);
}

// Hiding the background picture makes initialisation fail. The scripted dialog is given no steps,
// since it never gets as far as taking input, and the caller learns of it through the returned
// code.
TEST(SendSmfDlg, a_missing_picture_abandons_the_dialog_before_the_file_is_converted) {
    devicelink::DeviceSession session;
    ScopedResourceOverride resources;
    resources.HideBitmap(ui::resid::SendSmfBack);
    GuiScript script;
    script.Dialog("CSendSmfDlg");
    script.Message("A required resource was unavailable.");
    CSendSmfDlg dialog(session);
    EXPECT_EQ(dialog.RunWithPath("/nowhere/song.mid"), CSkinnedDialog::kInitFailed);
    script.ExpectDone();
    EXPECT_EQ(dialog.BlockCount(), 0);
}

// Both kinds of slash count as separators whatever the platform, and a name with neither comes
// back whole.
TEST(SendSmfDlg, the_file_name_is_what_follows_the_last_separator) {
    EXPECT_EQ(DisplayFileName("/home/me/songs/tune.mid"), QStringLiteral("tune.mid"));
    EXPECT_EQ(DisplayFileName("C:\\songs\\tune.mid"), QStringLiteral("tune.mid"));
    EXPECT_EQ(DisplayFileName("tune.mid"), QStringLiteral("tune.mid"));
}

// A filter is a description and a pattern divided by bars. For the Qt dialog the pattern is
// written in lower and upper case, so *.BLK becomes *.blk *.BLK. The separate match ignores case
// altogether and so also takes .Blk, which neither spelling covers. It looks at the whole ending:
// backup.blk.txt and song.midi are refused.
TEST(FileDialogs, filters_match_the_extension_in_either_case) {
    EXPECT_EQ(QtNameFilters(QStringLiteral("Bulk Files (*.blk)|*.BLK|")), QStringLiteral("Bulk Files (*.blk *.BLK)"));
    EXPECT_EQ(QtNameFilters(QStringLiteral("MIDI Files (*.mid)|*.mid||")), QStringLiteral("MIDI Files (*.mid *.MID)"));
    struct Case {
        const char* path;
        const char* filter;
        bool matches;
    } cases[] = {
        {"/a/backup.BLK", "Bulk Files (*.blk)|*.BLK|", true},
        {"/a/backup.blk", "Bulk Files (*.blk)|*.BLK|", true},
        {"/a/backup.Blk", "Bulk Files (*.blk)|*.BLK|", true},
        {"/a/backup.blk.txt", "Bulk Files (*.blk)|*.BLK|", false},
        {"/a/song.MID", "MIDI Files (*.mid)|*.mid||", true},
        {"/a/song.midi", "MIDI Files (*.mid)|*.mid||", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesFilter(QString::fromLatin1(c.path), QString::fromLatin1(c.filter)), c.matches) << c.path;
}

// An extension already there is kept as typed, lower case included. A dot in a folder name is no
// extension: /a.b/song still gets .MID.
TEST(FileDialogs, a_name_without_extension_gets_the_default_one) {
    EXPECT_EQ(WithDefaultExtension(QStringLiteral("/a/backup"), QStringLiteral("BLK")), QStringLiteral("/a/backup.BLK"));
    EXPECT_EQ(WithDefaultExtension(QStringLiteral("/a/backup.blk"), QStringLiteral("BLK")), QStringLiteral("/a/backup.blk"));
    EXPECT_EQ(WithDefaultExtension(QStringLiteral("/a.b/song"), QStringLiteral("MID")), QStringLiteral("/a.b/song.MID"));
}

// The remembered folder lives outside any one dialog, so the steps build on each other: a choice
// sets it, a cancel leaves it, a second choice replaces it.
TEST(FileDialogs, the_folder_of_the_last_file_chosen_is_where_the_next_dialog_opens) {
    testsupport::TempDir first, second;
    FileDialogRequest request;
    request.save = true;
    request.filter = QStringLiteral("Bulk Files (*.blk)|*.BLK|");
    request.defaultExtension = QStringLiteral("BLK");
    QString path;
    {
        // Each script has a block of its own, so it is gone before the next one is set up and
        // cannot answer the wrong prompt.
        GuiScript script;
        script.File(first.File("backup.BLK"));
        ASSERT_TRUE(PromptForFile(request, path));
    }
    EXPECT_EQ(LastFileFolder(), QString::fromStdString(first.path().string()));
    {
        GuiScript script;
        script.CancelFile();
        EXPECT_FALSE(PromptForFile(request, path));
    }
    EXPECT_EQ(LastFileFolder(), QString::fromStdString(first.path().string())) << "a cancelled dialog keeps it";
    {
        GuiScript script;
        script.File(second.File("other.BLK"));
        ASSERT_TRUE(PromptForFile(request, path));
    }
    const QString secondFolder = QString::fromStdString(second.path().string());
    EXPECT_EQ(LastFileFolder(), secondFolder);
    // Deleted behind the program's back, to show that the folder is checked when it is asked for
    // and not only when it is stored.
    std::filesystem::remove_all(second.path());
    EXPECT_TRUE(LastFileFolder().isEmpty()) << "a folder that is gone is not offered";
}

// The dialog itself (not the script): it opens in the last folder, else in
// the home folder, never in the folder the program was started from; its
// columns are shown whole.
TEST(FileDialogs, a_file_dialog_opens_in_the_last_folder_else_in_the_home_folder_with_its_columns_whole) {
    testsupport::TempDir last, home;
    const QString homePath = QString::fromStdString(home.path().string());
    // Kept for the end of the test, because the environment belongs to the whole process and later
    // tests would otherwise see the temporary home.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", homePath.toLocal8Bit());
    FileDialogRequest request;
    request.filter = QStringLiteral("Bulk Files (*.blk)|*.BLK|");
    request.defaultExtension = QStringLiteral("BLK");
    // Opens a real file dialog, reads its folder and widths, closes it and returns the folder. The
    // width checks run on every call, so each fallback is also tested for its layout.
    auto openedIn = [&] {
        QString folder;
        int nameWidth = 0, dialogWidth = 0;
        // Has to be queued before the dialog opens, because GetFileName blocks until it closes.
        // The zero timer fires inside the dialog's own event loop, where the dialog is the active
        // modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            folder = dialog->directory().absolutePath();
            dialogWidth = dialog->width();
            // Looks for the details view by its object name. If it is not found the width stays 0
            // and the check below fails.
            if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
                nameWidth = view->header()->sectionSize(0);
            dialog->reject();
        });
        QString path;
        QtDialogPrompter prompter;
        EXPECT_FALSE(prompter.GetFileName(request, path));
        EXPECT_GE(dialogWidth, 760);
        EXPECT_GE(nameWidth, 200);
        return folder;
    };
    // Takes a file path and keeps its folder. The file itself is never created; only the folder
    // has to exist.
    RememberFileFolder(QString::fromStdString(last.File("backup.BLK")));
    EXPECT_EQ(openedIn(), QString::fromStdString(last.path().string()));
    std::filesystem::remove_all(last.path());
    EXPECT_EQ(openedIn(), homePath) << "the last folder is gone";
    EXPECT_NE(openedIn(), QDir::currentPath());
    qputenv("HOME", oldHome);
}

} // namespace
} // namespace guitest
