// novox: the command-line companion of novodesk. Every sub-command runs the
// same core code as the GUI command it mirrors.

#include "cli/command.h"
#include "devicelink/transfer_log.h"
#include "fromsmf/smf_to_song.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/messagebox.h"
#include "platform/midi_device.h"
#include "platform/midi_rtmidi_backend.h"
#include "simulator/sim_backend.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

using fromsmf::KindOfSmfFile;
using fromsmf::SmfFileKind;
using simulator::MakeSimulatorBackend;

namespace cli {

namespace {
std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}
} // namespace

Registration::Registration(std::string name, std::string synopsis, std::string summary, Handler run) {
    Registry().push_back({std::move(name), std::move(synopsis), std::move(summary), run, nullptr});
}

Registration::Registration(std::string name, std::string synopsis, std::string summary, DeviceHandler run) {
    Registry().push_back({std::move(name), std::move(synopsis), std::move(summary), nullptr, run});
}

const std::vector<Command>& Commands() { return Registry(); }

int UsageError(const std::string& command, const std::string& text) {
    std::fprintf(stderr, "novox: %s\n", text.c_str());
    for (const auto& c : Registry())
        if (c.name == command) std::fprintf(stderr, "usage: novox %s %s\n", c.name.c_str(), c.synopsis.c_str());
    return Usage;
}

namespace {
// The message every file check shows first, as the GUI does for a file it
// cannot use; the line after it says why.
constexpr const char* kCantOpenFile = "Can't open the file.";

bool FileRefused(const std::string& path, int code) {
    platform::ShowMessage(nullptr, kCantOpenFile);
    std::fprintf(stderr, "novox: %s: %s\n", path.c_str(), platform::FileError{code}.Text().c_str());
    return false;
}
} // namespace

bool InputReadable(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return FileRefused(path, errno);
    if (S_ISDIR(st.st_mode)) return FileRefused(path, EISDIR);
    if (!S_ISREG(st.st_mode)) return true;
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) return FileRefused(path, file.Error().code);
    return true;
}

bool OutputCreatable(const std::string& path) {
    platform::FileError error;
    if (platform::OutputWritable(path, &error)) return true;
    return FileRefused(path, error.code);
}

bool MidiInput(const std::string& path, const char* message) {
    // A FIFO or a device is read once, by the conversion itself.
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    if (KindOfSmfFile(path) == SmfFileKind::Midi) return true;
    if (message) platform::ShowMessage(nullptr, message);
    std::fprintf(stderr, "novox: %s is not a MIDI file\n", path.c_str());
    return false;
}

namespace {

// Message boxes in a terminal: their text alone, one line on stderr. A
// caption ("!?", "Error") is a window's title: it says nothing on a line of
// its own. Questions take the default answer, as the commands ask theirs
// themselves before they run.
class TerminalMessages final : public platform::MessagePresenter {
public:
    int Show(const void*, const std::string& text, const std::string&, unsigned flags) override {
        std::fprintf(stderr, "%s\n", text.c_str());
        const unsigned buttons = flags & 0xF;
        return buttons == platform::MbYesNo || buttons == platform::MbYesNoCancel ? platform::IdYes : platform::IdOk;
    }
};

} // namespace

static void PrintUsage(FILE* out) {
    auto commands = cli::Commands();
    std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    std::fprintf(out,
                 "usage: novox COMMAND [ARGS]\n"
                 "\n"
                 "Backs up, restores and converts the songs and patterns of a NovoX sequencer.\n"
                 "\n"
                 "Commands:\n");
    for (const auto& c : commands) {
        std::string head = c.synopsis.empty() ? c.name : c.name + " " + c.synopsis;
        std::fprintf(out, "  %s\n      %s\n", head.c_str(), c.summary.c_str());
    }
    std::fprintf(out,
                 "\n"
                 "DEVICE, for every command that talks to the sequencer: --in NAME --out NAME,\n"
                 "--device NAME (both), or --simulator (the built-in \"NovoX Simulator\");\n"
                 "without them, the MIDI IN and OUT devices chosen in novodesk are used.\n"
                 "--log FILE, before the command or among its options, writes the command's\n"
                 "transfer log to FILE as it runs: every message sent and received in hex, the\n"
                 "steps and pauses, the messages shown and the outcome (for a bug report).\n"
                 "Songs are numbered 1-20 and patterns 1-64, as the sequencer shows them.\n"
                 "\n"
                 "Exit status: 0 on success; 2 for a usage error or a file that cannot be used\n"
                 "(an input that cannot be read or is not what the command takes, an output\n"
                 "that cannot be created), found before anything is sent or written; 1 when\n"
                 "the operation failed. Run 'novox COMMAND --help' for a command's usage,\n"
                 "'novox --version' for the version.\n");
}

// What a command printed must have reached the standard output: when it
// could not be written (a full disk, a reader that went away) the command
// failed, whatever it did besides.
static int WithOutputChecked(int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && !std::ferror(stdout)) return status;
    const int code = flushed ? 0 : errno;
    if (code)
        std::fprintf(stderr, "novox: the standard output could not be written: %s\n", std::strerror(code));
    else
        std::fprintf(stderr, "novox: the standard output could not be written\n");
    return status == cli::Ok ? cli::Failed : status;
}

// Runs a device command with its transfer log: the header, every line its
// session writes, the message boxes shown, and the outcome with the exit
// status. A log that cannot be created is a file that cannot be used.
static int RunLogged(const cli::Command& command, const std::vector<std::string>& args, const std::string& path,
                     int argc, char** argv) {
    devicelink::TransferLog log(path);
    if (!log.Opened()) {
        std::fprintf(stderr, "novox: %s: the transfer log cannot be created: %s\n", path.c_str(), log.Error().c_str());
        return cli::Usage;
    }
    std::string line = "novox";
    for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
    platform::Clock& clock = platform::GetClock();
    log.Start(clock.NowMs(), line, std::time(nullptr));
    int status = cli::Failed;
    {
        devicelink::LoggedMessages messages(log, clock);
        status = command.runDevice(args, &log);
    }
    log.Outcome(clock.NowMs(), status);
    return status;
}

} // namespace cli

using cli::PrintUsage;
using cli::TerminalMessages;
using cli::WithOutputChecked;

int main(int argc, char** argv) {
    static TerminalMessages messages;
    platform::SetMessagePresenter(&messages);
    // A reader of the output that goes away fails the write (EPIPE) instead
    // of ending novox in the middle of a command, with the sequencer left
    // in bulk mode.
    std::signal(SIGPIPE, SIG_IGN);
    // The MIDI devices novox lists: ALSA's and JACK's, then the built-in
    // simulator.
    for (auto& backend : platform::MakeRtMidiBackends()) platform::RegisterMidiBackend(std::move(backend));
    platform::RegisterMidiBackend(MakeSimulatorBackend());
    if (argc < 2) {
        PrintUsage(stderr);
        return cli::Usage;
    }
    std::vector<std::string> words(argv + 1, argv + argc);
    // --log FILE: the one option that stands before the command too.
    std::string logPath;
    bool logGiven = false;
    while (words.size() >= 2 && words[0] == "--log") {
        logPath = words[1];
        logGiven = true;
        words.erase(words.begin(), words.begin() + 2);
    }
    if (words.empty()) {
        if (logGiven) std::fprintf(stderr, "novox: --log needs a command that talks to the NovoX\n\n");
        PrintUsage(stderr);
        return cli::Usage;
    }
    if (words[0] == "--log") {
        std::fprintf(stderr, "novox: option --log needs a value\n");
        return cli::Usage;
    }
    std::string name = words[0];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return WithOutputChecked(cli::Ok);
    }
    if (name == "--version") {
        std::printf("novox %s\n", NOVODESK_VERSION);
        return cli::Ok;
    }
    for (const auto& c : cli::Commands()) {
        if (c.name != name) continue;
        std::vector<std::string> args(words.begin() + 1, words.end());
        for (const auto& a : args) {
            if (a == "--help" || a == "-h") {
                std::printf("usage: novox %s %s\n  %s\n", c.name.c_str(), c.synopsis.c_str(), c.summary.c_str());
                return WithOutputChecked(cli::Ok);
            }
        }
        if (!c.runDevice) {
            if (logGiven) return cli::UsageError(c.name, "--log is for the commands that talk to the NovoX");
            return WithOutputChecked(c.run(args));
        }
        // --log among the command's options.
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] != "--log") continue;
            if (i + 1 >= args.size()) return cli::UsageError(c.name, "option --log needs a value");
            logPath = args[i + 1];
            logGiven = true;
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            --i;
        }
        if (!logGiven) return WithOutputChecked(c.runDevice(args, nullptr));
        return WithOutputChecked(RunLogged(c, args, logPath, argc, argv));
    }
    std::fprintf(stderr, "novox: unknown command '%s'\n\n", name.c_str());
    PrintUsage(stderr);
    return cli::Usage;
}
