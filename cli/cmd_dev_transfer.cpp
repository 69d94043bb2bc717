// novox's device commands that move data: backup and restore of bulk files,
// a song to and from a MIDI file. Each runs the steps, checks and messages
// of the GUI command it mirrors; the dialogs' questions become options.

#include "cli/cmd_dev_session.h"
#include "cli/command.h"
#include "bulkfile/bulk_check.h"
#include "bulkfile/bulk_file.h"
#include "devicelink/protocol.h"
#include "devicelink/transfer.h"
#include "fromsmf/smf_to_song.h"
#include "platform/file.h"
#include "platform/messagebox.h"
#include "song/song_image.h"
#include "tosmf/song_to_smf.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

using song::SongImage;
using bulkfile::BulkFileCheck;
using bulkfile::BulkFileProblem;
using bulkfile::BulkFileVerdict;
using bulkfile::BulkItem;
using bulkfile::CheckBulkFile;
using bulkfile::FormatListLine;
using bulkfile::ListEntry;
using bulkfile::PatternEntry;
using bulkfile::SongEntry;
using bulkfile::ValidateBulkFile;
using bulkfile::kPatternCount;
using bulkfile::kSongCount;
using fromsmf::ConvertSmfToSong;
using fromsmf::CountSongBlocks;

namespace cli {

namespace {

using devcmd::Args;
using devcmd::Session;

const char* const kDeviceOptions = "[DEVICE]";
const char* const kTransmissionComplete = "Transmission complete.";

// After a cancelled send of one song or pattern: what its destination holds
// now (a block that goes out replaces the old item, the next ones add to
// it).
void NotePartItem(bool isPattern, int number, int sent, int size) {
    const char* kind = isPattern ? "pattern" : "song";
    if (sent == 0) {
        std::fprintf(stderr, "novox: nothing was sent; %s %d is as it was\n", kind, number);
        return;
    }
    if (sent >= size) {
        std::fprintf(stderr, "novox: every block of the %s had gone out into %s %d before the cancel\n", kind, kind,
                     number);
        return;
    }
    std::fprintf(stderr, "novox: %s %d on the NovoX now holds only %d of the %d blocks of the %s: send it again or clear it\n",
                 kind, number, sent, size, kind);
}

// The line that reports a written file: on stderr when the file itself went
// to the standard output.
void ReportCreated(const std::string& path, const char* text) {
    std::fprintf(path == platform::kStandardOutputName ? stderr : stdout, "%s\n", text);
}

int RunBackup(const std::vector<std::string>& argv, devicelink::TransferLog* log) {
    Args args;
    int exitCode = 0;
    if (!devcmd::Parse("backup", argv, {}, {}, args, exitCode)) return exitCode;
    if (args.positional.size() != 1) return cli::UsageError("backup", "give one output file");
    // The file dialog only offers folders that exist; novox checks the
    // output before it connects, so a file error is not reported as a
    // failed transfer.
    if (!cli::OutputCreatable(args.positional[0])) return cli::Usage;
    Session session(log);
    devicelink::DeviceSession& device = session.Device();
    if (int e = session.Open(args)) return e;
    if (!session.Enter()) return session.Failed();
    uint32_t others = 0;
    const bool received = Tell(device, nullptr, device.ReceiveBulkFile(args.positional[0], &others)).Succeeded();
    const bool left = session.Leave();
    if (!received || !left) return session.Failed();
    ReportCreated(args.positional[0], "The Novo bulk file has been created.");
    std::fflush(stdout);
    if (others) std::fprintf(stderr, "novox: %s\n", devicelink::OtherMessagesNote(others).c_str());
    return cli::Ok;
}

// The check that the send itself makes, before the first question and the
// first message: what is wrong on stderr, one line each, then the message
// the GUI shows for the file.
bool FitToSend(const std::string& path, const BulkItem* item) {
    const BulkFileCheck check = CheckBulkFile(path);
    const char* refusal = check.Refusal(item);
    if (!refusal) return true;
    if (check.verdict != BulkFileVerdict::Checked)
        std::fprintf(stderr, "novox: %s: %s\n", path.c_str(), check.VerdictReason().c_str());
    for (const BulkFileProblem& problem : check.ProblemsFor(item))
        std::fprintf(stderr, "novox: %s: %s\n", path.c_str(), problem.Text().c_str());
    platform::ShowMessage(nullptr, refusal);
    return false;
}

// The send-all warning on a terminal: "Show list" prints the file's lists
// and asks again; only "Don't show" goes on.
bool ConfirmSendAll(Session& session) {
    const devicelink::DeviceSession& device = session.Device();
    for (;;) {
        std::fprintf(stderr,
                     "All data stored in NovoX will be replaced and erased after sending the Novobulk data. "
                     "Show list? [s]how list, [d]on't show (send), [r]eturn: ");
        std::fflush(stderr);
        std::string answer;
        if (!devcmd::ReadAnswer(session, answer)) return false;
        if (answer == "d" || answer == "D") return true;
        if (answer == "s" || answer == "S") {
            devcmd::PrintSongLines(device.fileSongList.data());
            devcmd::PrintPatternLines(device.filePatternList.data());
            std::fflush(stdout);
            continue;
        }
        if (answer == "r" || answer == "R" || answer.empty()) return false;
    }
}

int RunRestore(const std::vector<std::string>& argv, devicelink::TransferLog* log) {
    Args args;
    int exitCode = 0;
    if (!devcmd::Parse("restore", argv, {"--song", "--pattern", "--to"}, {"--yes", "--no-safety-copy"}, args,
                       exitCode)) return exitCode;
    if (args.positional.size() != 1) return cli::UsageError("restore", "give one bulk file");
    const std::string path = args.positional[0];
    const bool one = args.Has("--song") || args.Has("--pattern");
    const bool isPattern = args.Has("--pattern");
    int source = 0, destination = 0;
    if (one) {
        if (args.Has("--song") && args.Has("--pattern")) return cli::UsageError("restore", "give --song or --pattern");
        if (!args.Has("--to")) return cli::UsageError("restore", "give the destination with --to");
        const int max = isPattern ? kPatternCount : kSongCount;
        source = devcmd::ParseNumber(args.values.at(isPattern ? "--pattern" : "--song"), max);
        destination = devcmd::ParseNumber(args.values.at("--to"), max);
        if (source < 0 || destination < 0) return cli::UsageError("restore", isPattern ? "a pattern is 1-64" : "a song is 1-20");
    } else {
        if (args.Has("--to")) return cli::UsageError("restore", "--to needs --song or --pattern");
        if (!args.Has("--yes") && isatty(STDIN_FILENO) != 1)
            return cli::UsageError("restore", "restoring a whole file replaces everything on the NovoX: add --yes");
    }
    // The file is checked before anything goes to the device. One song or
    // pattern needs the file's framing and its own blocks sound; damage in
    // other items of the file does not keep it back.
    const BulkItem item{isPattern, source - 1};
    if (!cli::InputReadable(path) || !FitToSend(path, one ? &item : nullptr)) return cli::Usage;

    Session session(log);
    devicelink::DeviceSession& device = session.Device();
    if (int e = session.Open(args)) return e;
    if (!session.Enter()) return session.Failed();
    if (!Tell(device, nullptr, ValidateBulkFile(path)) || !Tell(device, nullptr, device.ReadBulkFileLists(path))) {
        session.Leave();
        return cli::Usage;
    }

    if (!one) {
        if (!args.Has("--yes") && !ConfirmSendAll(session)) {
            // Ctrl-C at the prompt ends the command like "return": nothing
            // was sent.
            session.Leave();
            return session.Failed();
        }
        // What the send erases is saved first; a copy that failed or was
        // cancelled (its receive's message told) erases nothing.
        const devicelink::SafetyCopyOutcome copy = devcmd::SaveSafetyCopy(
            session, {devicelink::Replacement::Kind::WholeMemory, 0}, devicelink::SafetyCopyLists::Ask);
        if (!copy.result) {
            if (!copy.listFailed) session.Leave();
            return session.Failed();
        }
        devicelink::SendAllProgress progress;
        const bool sent = Tell(device, nullptr, device.SendBulkFile(path, &progress)).Succeeded();
        if (sent) std::printf("%s\n", kTransmissionComplete);
        const bool left = session.Leave();
        // A memory erased and not refilled completely and confirmed: which
        // songs and patterns went out whole, and how to recover.
        if (progress.erased && !(sent && left))
            platform::ShowMessage(nullptr, devicelink::PartialRestoreNote(path, progress));
        return sent && left ? cli::Ok : session.Failed();
    }

    // One song or pattern: the send dialog's checks against the device's
    // lists. Both lists are asked for, so the free memory is the device's.
    if (!Tell(device, nullptr, device.RequestSongList()) || !Tell(device, nullptr, device.RequestPatternList()))
        return session.Failed();
    auto entry = [&](const uint8_t* area, int i) { return isPattern ? PatternEntry(area, i) : SongEntry(area, i); };
    const uint8_t* deviceArea = isPattern ? device.devicePatternList.data() : device.deviceSongList.data();
    const uint8_t* fileArea = isPattern ? device.filePatternList.data() : device.fileSongList.data();
    const int replaced = ListEntry::SizeOf(entry(deviceArea, destination - 1));
    const int size = ListEntry::SizeOf(entry(fileArea, source - 1));
    if (size == 0) {
        // Found after the lists were asked for: the operation failed.
        platform::ShowMessage(nullptr, "No data to be sent.", "!?");
        session.Leave();
        return cli::Failed;
    }
    if (size > device.FreeMemory() + replaced) {
        platform::ShowMessage(nullptr, "Data size is too large.", "!?");
        session.Leave();
        return cli::Failed;
    }
    if (!devcmd::SaveSafetyCopy(session, {isPattern ? devicelink::Replacement::Kind::OnePattern
                                                    : devicelink::Replacement::Kind::OneSong,
                                          destination - 1})
             .result) {
        session.Leave();
        return session.Failed();
    }
    int blocks = 0;
    const bool sent =
        Tell(device, nullptr, device.SendBulkItem(path, isPattern, source - 1, destination - 1, &blocks)).Succeeded();
    if (sent) std::printf("%s\n", kTransmissionComplete);
    if (session.Cancelled()) {
        session.Leave();
        if (!sent) NotePartItem(isPattern, destination, blocks, size);
        return session.Failed();
    }
    if (!Tell(device, nullptr, isPattern ? device.RequestPatternList() : device.RequestSongList()))
        return session.Failed();
    std::printf("%s\n", FormatListLine(entry(deviceArea, destination - 1),
                                       destination, isPattern)
                            .c_str());
    const bool left = session.Leave();
    return sent && left ? cli::Ok : session.Failed();
}

int RunGetSong(const std::vector<std::string>& argv, devicelink::TransferLog* log) {
    Args args;
    int exitCode = 0;
    if (!devcmd::Parse("get-song", argv, {}, {"--no-voice-header"}, args, exitCode)) return exitCode;
    if (args.positional.size() != 2) return cli::UsageError("get-song", "give a song number and an output file");
    const int song = devcmd::ParseNumber(args.positional[0], kSongCount);
    if (song < 0) return cli::UsageError("get-song", "a song is 1-20");
    if (!cli::OutputCreatable(args.positional[1])) return cli::Usage;

    Session session(log);
    devicelink::DeviceSession& device = session.Device();
    if (int e = session.Open(args)) return e;
    if (!session.Enter()) return session.Failed();
    if (!Tell(device, nullptr, device.RequestSongList())) return session.Failed();
    if (ListEntry::SizeOf(SongEntry(device.deviceSongList.data(), song - 1)) == 0) {
        platform::ShowMessage(nullptr, "No data to be converted.", "Error");
        session.Leave();
        return cli::Failed;
    }
    // The voice-header question's answer.
    device.addAmbitHeader = args.Has("--no-voice-header") ? 0 : 1;
    platform::FileError fileError;
    const bool converted =
        Tell(device, nullptr, device.ConvertSongToFile(args.positional[1], song - 1, device.addAmbitHeader, &fileError))
            .Succeeded();
    // The message said the file could not be written; this says why.
    if (fileError) std::fprintf(stderr, "novox: %s: %s\n", args.positional[1].c_str(), fileError.Text().c_str());
    const bool left = session.Leave();
    if (!converted || !left) return session.Failed();
    ReportCreated(args.positional[1], "The Standard MIDI File has been created.");
    return cli::Ok;
}

int RunPutSong(const std::vector<std::string>& argv, devicelink::TransferLog* log) {
    Args args;
    int exitCode = 0;
    if (!devcmd::Parse("put-song", argv, {}, {"--no-safety-copy"}, args, exitCode)) return exitCode;
    if (args.positional.size() != 2) return cli::UsageError("put-song", "give a MIDI file and a song number");
    const int song = devcmd::ParseNumber(args.positional[1], kSongCount);
    if (song < 0) return cli::UsageError("put-song", "a song is 1-20");
    // A file that cannot be read or is no MIDI file is refused before
    // anything goes to the device.
    if (!cli::InputReadable(args.positional[0]) || !cli::MidiInput(args.positional[0], "No data to be sent.")) return cli::Usage;

    Session session(log);
    devicelink::DeviceSession& device = session.Device();
    if (int e = session.Open(args)) return e;
    if (!session.Enter()) return session.Failed();
    if (!Tell(device, nullptr, device.RequestSongList()) || !Tell(device, nullptr, device.RequestPatternList()))
        return session.Failed();

    SongImage image;
    ConvertSmfToSong(args.positional[0], image); // a file it cannot read leaves no track data
    const int blocks = CountSongBlocks(image);
    if (blocks == 0) {
        platform::ShowMessage(nullptr, "No data to be sent.", "!?");
        session.Leave();
        return cli::Failed;
    }
    const int replaced = ListEntry::SizeOf(SongEntry(device.deviceSongList.data(), song - 1));
    if (blocks > device.FreeMemory() + replaced) {
        platform::ShowMessage(nullptr, "File size is too large.", "!?");
        session.Leave();
        return cli::Failed;
    }
    if (!devcmd::SaveSafetyCopy(session, {devicelink::Replacement::Kind::OneSong, song - 1}).result) {
        session.Leave();
        return session.Failed();
    }
    int sentBlocks = 0;
    const bool sent = Tell(device, nullptr, device.SendConvertedSong(image, song - 1, &sentBlocks)).Succeeded();
    if (sent) std::printf("%s\n", kTransmissionComplete);
    if (session.Cancelled()) {
        session.Leave();
        if (!sent) NotePartItem(false, song, sentBlocks, blocks);
        return session.Failed();
    }
    if (!Tell(device, nullptr, device.RequestSongList())) return session.Failed();
    std::printf("%s\n", FormatListLine(SongEntry(device.deviceSongList.data(), song - 1), song, false).c_str());
    const bool left = session.Leave();
    return sent && left ? cli::Ok : session.Failed();
}

const cli::Registration backupReg{"backup", std::string("FILE.blk ") + kDeviceOptions,
                                  "save the NovoX's whole memory into a bulk file (Save Novo Data)", RunBackup};
const cli::Registration restoreReg{
    "restore",
    std::string("FILE.blk [--yes | --song S --to D | --pattern S --to D] [--no-safety-copy] ") + kDeviceOptions,
    "send a bulk file back whole (replacing everything), or one song or pattern of it as number D; what is replaced "
    "is saved first as a safety copy",
    RunRestore};
const cli::Registration getSongReg{"get-song", std::string("N OUT.mid [--no-voice-header] ") + kDeviceOptions,
                                   "fetch song N (1-20) and write it as a Standard MIDI File (Convert to SMF)",
                                   RunGetSong};
const cli::Registration putSongReg{"put-song", std::string("IN.mid N [--no-safety-copy] ") + kDeviceOptions,
                                   "convert a Standard MIDI File and send it as song N (1-20) (Send SMF); a song it "
                                   "replaces is saved first as a safety copy",
                                   RunPutSong};

} // namespace

} // namespace cli
