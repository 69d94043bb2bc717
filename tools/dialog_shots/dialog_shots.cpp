// novodesk-dialog-shots OUTDIR: renders every dialog of the six commands into
// PNG files in OUTDIR, without a display (the offscreen platform unless
// QT_QPA_PLATFORM says otherwise). The lists show the NovoX simulator's demo
// memory, as a first connection to the simulator shows it; the bulk file is
// a backup of that memory and the MIDI file is its first song converted.

#include "bulkfile/bulk_file.h"
#include "devicelink/device_session.h"
#include "devicelink/link_ui.h"
#include "devicelink/port_binding.h"
#include "simulator/simulator.h"
#include "song/song_image.h"
#include "tosmf/song_to_smf.h"
#include "ui/bulk_send_dlg.h"
#include "ui/confirm_dlg.h"
#include "ui/convert_dlg.h"
#include "ui/device_control_dlg.h"
#include "ui/port_setup_dlg.h"
#include "ui/send_smf_dlg.h"
#include "ui/gui_link_ui.h"
#include "ui/skin.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using song::SongImage;
using bulkfile::kListEntrySize;
using bulkfile::kPatternCount;
using bulkfile::kSongCount;
using tosmf::ConvertSongToSmfFile;
using ui::CBulkFileListDlg;
using ui::CBulkSavedDlg;
using ui::CConvertDlg;
using ui::CDeviceControlDlg;
using ui::CPortSetupDlg;
using ui::CReadyReceiveDlg;
using ui::CReadySendDlg;
using ui::CReadySendSmfDlg;
using ui::CSendAllWarningDlg;
using ui::CSendChoiceDlg;
using ui::CSendDoneDlg;
using ui::CSendPatternDlg;
using ui::CSendSmfDlg;
using ui::CSendSongDlg;
using ui::CSkinnedDialog;
using ui::CSmfCreatedDlg;
using ui::CSmfSendDoneDlg;
using ui::CVoiceHeaderDlg;
using ui::CreateListFont;
using ui::GuiLinkUi;
using ui::LoadCursors;
using ui::PortDeviceSource;
using ui::ReleaseListFont;

namespace {

bool Save(QDialog& dialog, const QDir& out, const char* name) {
    if (auto* skinned = qobject_cast<CSkinnedDialog*>(&dialog))
        if (!skinned->Initialise())
            return false;
    dialog.show();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QString path = out.filePath(QString::fromLatin1(name));
    const bool ok = dialog.grab().save(path, "PNG");
    dialog.hide();
    if (!ok) {
        std::fprintf(stderr, "novodesk-dialog-shots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The lists as the simulator's demo memory answers them.
void FillLists(devicelink::DeviceSession& session, const simulator::Memory& memory) {
    session.deviceSongList.fill(0);
    session.devicePatternList.fill(0);
    for (int n = 0; n < kSongCount; ++n) {
        const auto entry = simulator::SongListEntry(memory.songs[static_cast<size_t>(n)]);
        std::memcpy(session.deviceSongList.data() + n * kListEntrySize, entry.data(), kListEntrySize);
    }
    for (int n = 0; n < kPatternCount; ++n) {
        const auto entry = simulator::PatternListEntry(memory.patterns[static_cast<size_t>(n)]);
        std::memcpy(session.devicePatternList.data() + n * kListEntrySize, entry.data(), kListEntrySize);
    }
    session.fileSongList = session.deviceSongList;
    session.filePatternList = session.devicePatternList;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: novodesk-dialog-shots OUTDIR\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "novodesk-dialog-shots: cannot create %s\n", argv[1]);
        return 1;
    }
    CreateListFont();
    LoadCursors();

    const simulator::Memory memory = simulator::DefaultMemory();
    devicelink::DeviceSession session;
    FillLists(session, memory);

    // The demo's first song as a MIDI file, for the MIDI file send dialog.
    QTemporaryDir temp;
    const std::string midiPath = QDir(temp.path()).filePath(QStringLiteral("WELCOME.mid")).toStdString();
    {
        SongImage song;
        for (const simulator::Block& block : memory.songs[0])
            song.AddReceivedBlock(block.data(), block.size());
        if (!platform::Tell(nullptr, ConvertSongToSmfFile(song, 0, midiPath)).Code()) {
            std::fprintf(stderr, "novodesk-dialog-shots: cannot write the demo MIDI file\n");
            return 1;
        }
    }

    bool ok = true;
    {
        CDeviceControlDlg d(session);
        ok &= Save(d, out, "device-control.png");
        d.OnCommand(CDeviceControlDlg::IdSwitch);
        ok &= Save(d, out, "device-control-user-styles.png");
    }
    {
        CSendChoiceDlg d;
        ok &= Save(d, out, "send-choice.png");
    }
    {
        CSendAllWarningDlg d(session);
        ok &= Save(d, out, "send-all-warning.png");
    }
    {
        CBulkFileListDlg d(session);
        ok &= Save(d, out, "bulk-file-list.png");
    }
    {
        CSendSongDlg d(session);
        ok &= Save(d, out, "send-song.png");
    }
    {
        CSendPatternDlg d(session);
        ok &= Save(d, out, "send-pattern.png");
    }
    {
        CConvertDlg d(session);
        ok &= Save(d, out, "convert-song-select.png");
    }
    {
        CVoiceHeaderDlg d;
        ok &= Save(d, out, "voice-data-header.png");
    }
    {
        CReadyReceiveDlg d;
        ok &= Save(d, out, "ready-receive.png");
    }
    {
        CReadySendDlg d;
        ok &= Save(d, out, "ready-send.png");
    }
    {
        CReadySendSmfDlg d;
        ok &= Save(d, out, "ready-send-smf.png");
    }
    {
        CBulkSavedDlg d;
        ok &= Save(d, out, "bulk-saved.png");
    }
    {
        CSendDoneDlg d;
        ok &= Save(d, out, "send-done.png");
    }
    {
        CSmfCreatedDlg d;
        ok &= Save(d, out, "smf-created.png");
    }
    {
        CSmfSendDoneDlg d;
        ok &= Save(d, out, "smf-send-done.png");
    }
    {
        // Two devices, the simulator in use for both directions.
        PortDeviceSource devices;
        const std::vector<std::string> names{"UM-ONE", "NovoX Simulator"};
        devices.inputCount = devices.outputCount = [&] { return static_cast<int32_t>(names.size()); };
        devices.inputName = devices.outputName = [&](int32_t n, std::string& name) {
            name = names[static_cast<size_t>(n)];
            return 0;
        };
        // "Find NovoX" answered by the interface, as a search of every port
        // finds a sequencer behind it.
        devices.find = [] {
            devicelink::DetectResult found;
            found.outcome = devicelink::DetectResult::Outcome::Found;
            found.pairs.push_back({"UM-ONE", "UM-ONE"});
            found.outputsAsked = found.inputsHeard = 2;
            return found;
        };
        session.inDeviceNumber = session.outDeviceNumber = 1;
        CPortSetupDlg d(session, devices);
        ok &= Save(d, out, "port-setup.png");
        CPortSetupDlg searched(session, devices);
        searched.OnCommand(CPortSetupDlg::IdFind);
        ok &= Save(searched, out, "port-setup-found.png");
        // Nothing chosen yet: the only device there is preselected.
        session.inDeviceNumber = session.outDeviceNumber = -1;
        CPortSetupDlg first(session, devices);
        ok &= Save(first, out, "port-setup-preselected.png");
    }
    {
        // With the program's own status windows, which let pending events in
        // while the file is converted, as the command does.
        GuiLinkUi ui;
        session.SetLinkUi(&ui);
        {
            CSendSmfDlg d(session);
            d.SetPath(midiPath);
            ok &= Save(d, out, "send-smf.png");
        }
        {
            // A file that is no MIDI file says so in place of the size.
            const std::string textPath = QDir(temp.path()).filePath(QStringLiteral("NOTES.mid")).toStdString();
            if (FILE* text = std::fopen(textPath.c_str(), "w")) {
                std::fputs("Not a MIDI file.\n", text);
                std::fclose(text);
            }
            CSendSmfDlg d(session);
            d.SetPath(textPath);
            ok &= Save(d, out, "send-smf-not-midi.png");
        }
        session.SetLinkUi(nullptr);
    }
    ReleaseListFont();
    return ok ? 0 : 1;
}
