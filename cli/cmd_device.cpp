// novox's device commands that talk to the sequencer without a file: list
// and clear. Also the session shared by every device command.

#include "cli/cmd_dev_session.h"
#include "cli/command.h"
#include "bulkfile/bulk_file.h"
#include "devicelink/device_settings.h"
#include "devicelink/link_ui.h"
#include "devicelink/port_binding.h"
#include "devicelink/protocol.h"
#include "devicelink/transfer.h"
#include "platform/clock.h"
#include "platform/messagebox.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using bulkfile::FormatListLine;
using bulkfile::ListEntry;
using bulkfile::PatternEntry;
using bulkfile::SongEntry;
using bulkfile::kPatternCount;
using bulkfile::kSongCount;
using devicelink::DescribeItems;
using devicelink::ProgressWindow;
using devicelink::StatusWindow;

namespace cli {

namespace devcmd {

namespace {

// A signal came: a second one ends the program.
std::atomic<bool> cancelled{false};

// The signals the command takes as a cancel, and the one that tells the
// watcher its session has ended.
constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kStopWatchSignal = SIGUSR2;

// Progress on stderr when it is a terminal: "receiving 120/253  47%  0:31 left".
class TerminalUi final : public devicelink::LinkUi {
public:
    TerminalUi() : tty_(isatty(STDERR_FILENO) == 1) {}
    void ShowStatus(StatusWindow w) override {
        if (tty_) Line(w == StatusWindow::Connect ? "Now confirming the connection..." : "Now converting...");
    }
    void HideStatus(StatusWindow) override { Clear(); }
    void OpenProgress(ProgressWindow w) override {
        label_ = w == ProgressWindow::Send      ? "sending"
                 : w == ProgressWindow::Receive ? "receiving"
                                                : "Saving a safety copy...";
        maximum_ = 0;
        pace_ = {};
        first_ = {};
    }
    void SetRange(int32_t, int32_t maximum) override { maximum_ = maximum; }
    void SetPace(devicelink::ProgressPace pace) override { pace_ = pace; }
    void SetPos(int32_t position) override {
        if (!tty_) return;
        const auto now = std::chrono::steady_clock::now();
        if (first_ == std::chrono::steady_clock::time_point{}) {
            first_ = now;
            firstPos_ = position;
        }
        // A maximum of 0 is a full bar; the share is computed in 64 bits.
        const int64_t max = maximum_ > 0 ? maximum_ : 0;
        const int64_t pos = max == 0 ? 0 : std::min<int64_t>(position, max);
        const int percent = max == 0 ? 100 : static_cast<int>(pos * 100 / max);
        char text[128];
        const int64_t done = pos - firstPos_;
        // The line's pace gives the time left from the first message on;
        // without one, the pace measured so far.
        const std::string left = devicelink::TimeLeftText(devicelink::TimeLeftMs(pace_, pos, max));
        if (!left.empty()) {
            std::snprintf(text, sizeof text, "%s %lld/%lld  %3d%%  %s", label_, static_cast<long long>(pos),
                          static_cast<long long>(max), percent, left.c_str());
        } else if (done > 0 && pos < max) {
            const double seconds = std::chrono::duration<double>(now - first_).count() / static_cast<double>(done) *
                                   static_cast<double>(max - pos);
            const int s = static_cast<int>(seconds + 0.5);
            std::snprintf(text, sizeof text, "%s %lld/%lld  %3d%%  %d:%02d left", label_, static_cast<long long>(pos),
                          static_cast<long long>(max), percent, s / 60, s % 60);
        } else {
            std::snprintf(text, sizeof text, "%s %lld/%lld  %3d%%", label_, static_cast<long long>(pos),
                          static_cast<long long>(max), percent);
        }
        Line(text);
    }
    void CloseProgress() override { Clear(); }

private:
    void Line(const std::string& s) {
        std::fprintf(stderr, "\r\033[K%s", s.c_str());
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear() {
        if (!shown_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        shown_ = false;
    }
    bool tty_;
    bool shown_ = false;
    const char* label_ = "";
    int32_t maximum_ = 0;
    devicelink::ProgressPace pace_;
    std::chrono::steady_clock::time_point first_{};
    int32_t firstPos_ = 0;
};

const std::set<std::string> kDeviceValued = {"--in", "--out", "--device"};

// The lines that follow "Can't find the MIDI device." when a device of the
// command was not found: which name was looked for, where it came from, and
// what to try.
struct Looked {
    std::string name;
    bool missing = false;
    bool fromSettings = false; // the name is novodesk's choice, not an option's
};

std::string NotFoundNote(const Looked& in, const Looked& out) {
    if (!in.missing && !out.missing) return "";
    auto line = [](const char* kind, const Looked& d) {
        if (d.name.empty())
            return std::string("novox: no MIDI ") + kind + "device is chosen" +
                   (d.fromSettings ? " in novodesk's MIDI Port Setup" : "") + "\n";
        return std::string("novox: no MIDI ") + kind + "device named \"" + d.name + "\" was found" +
               (d.fromSettings ? " (chosen in novodesk's MIDI Port Setup)" : "") + "\n";
    };
    std::string note;
    if (in.missing && out.missing && in.name == out.name && in.fromSettings == out.fromSettings) {
        note = line("", in);
    } else {
        if (in.missing) note += line("input ", in);
        if (out.missing) note += line("output ", out);
    }
    return note + "novox: 'novox ports' lists the MIDI devices there are; give one with --device NAME (or --in and "
                  "--out), or use --simulator for the built-in \"NovoX Simulator\"\n";
}

} // namespace

bool Parse(const std::string& command, const std::vector<std::string>& args, const std::set<std::string>& valued,
           const std::set<std::string>& flagNames, Args& out, int& exitCode) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (valued.count(a) || kDeviceValued.count(a)) {
                if (i + 1 >= args.size()) {
                    exitCode = cli::UsageError(command, "option " + a + " needs a value");
                    return false;
                }
                out.values[a] = args[++i];
            } else if (flagNames.count(a) || a == "--simulator") {
                out.flags.insert(a);
            } else {
                exitCode = cli::UsageError(command, "unknown option '" + a + "'");
                return false;
            }
        } else {
            out.positional.push_back(a);
        }
    }
    return true;
}

int ParseNumber(const std::string& text, int max) {
    if (text.empty() || text.size() > 3) return -1;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= max ? n : -1;
}

Session::Session(devicelink::TransferLog* log) { device_.SetTransferLog(log); }

Session::~Session() {
    // A command that ended on a failed list request leaves the device in bulk
    // mode, as the GUI's commands do; like the GUI's exit, novox takes it out
    // before it goes.
    if (inBulkMode_) device_.LeaveBulkModeAtExit();
    if (loaded_) device_.UnloadPortLibrary();
    device_.SetLinkUi(nullptr);
    StopSignalWatcher();
}

// Ctrl-C, SIGTERM, SIGHUP (the terminal closed) and SIGQUIT are blocked in
// every thread and taken by one watcher thread: the first cancels the
// running command (it stops, removes its unfinished file and leaves bulk
// mode), a second one ends the program at once.
void Session::StartSignalWatcher() {
    if (signalWatcher_.joinable()) return;
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCancelSignals) sigaddset(&set, sig);
    sigaddset(&set, kStopWatchSignal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signalWatcher_ = std::thread([this, set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (sig == kStopWatchSignal) return;
            if (cancelled.exchange(true)) _exit(128 + sig);
            static const char note[] = "\nnovox: cancelling...\n";
            [[maybe_unused]] auto n = write(STDERR_FILENO, note, sizeof note - 1);
            device_.RequestTransferCancel();
        }
    });
}

void Session::StopSignalWatcher() {
    if (!signalWatcher_.joinable()) return;
    pthread_kill(signalWatcher_.native_handle(), kStopWatchSignal);
    signalWatcher_.join();
}

int Session::Open(const Args& args) {
    StartSignalWatcher();
    ui_ = std::make_unique<TerminalUi>();
    device_.SetLinkUi(ui_.get());
    if (!device_.LoadPortLibrary()) {
        std::fprintf(stderr, "novox: cannot load the port library %s from the program's folder\n",
                     devicelink::kPortLibraryFileName);
        return cli::Failed;
    }
    loaded_ = true;

    devicelink::StoredDevices devices;
    bool fromSettings = false;
    if (args.flags.count("--simulator")) {
        devices.inDevice = devices.outDevice = "NovoX Simulator";
    } else if (args.values.count("--device")) {
        devices.inDevice = devices.outDevice = args.values.at("--device");
    } else if (!args.values.count("--in") || !args.values.count("--out")) {
        devicelink::ReadDeviceSettings(devicelink::DeviceSettingsPath(), devices);
        fromSettings = true;
    }
    if (args.values.count("--in")) devices.inDevice = args.values.at("--in");
    if (args.values.count("--out")) devices.outDevice = args.values.at("--out");
    device_.inDeviceName = devices.inDevice;
    device_.outDeviceName = devices.outDevice;
    device_.makeSafetyCopies = !args.Has("--no-safety-copy");
    if (!Tell(device_, nullptr, lock_.Take())) return cli::Failed;
    device_.inDeviceNumber = devicelink::FindInputDevice(device_.inDeviceName);
    device_.outDeviceNumber = devicelink::FindOutputDevice(device_.outDeviceName);
    notFound_ = NotFoundNote({devices.inDevice, device_.inDeviceNumber == -1, fromSettings && !args.values.count("--in")},
                             {devices.outDevice, device_.outDeviceNumber == -1, fromSettings && !args.values.count("--out")});
    return cli::Ok;
}

bool Session::Enter() {
    if (Cancelled()) return false;
    if (!Tell(device_, nullptr, device_.EnterBulkMode())) {
        // After the device link's "Can't find the MIDI device." (its
        // message for a device that is not there).
        if (!notFound_.empty()) std::fputs(notFound_.c_str(), stderr);
        return false;
    }
    inBulkMode_ = true;
    return true;
}

bool Session::Leave() {
    inBulkMode_ = false;
    return Tell(device_, nullptr, device_.LeaveBulkMode()).Succeeded();
}

bool Session::Cancelled() const { return cancel_.Requested(); }

int Session::Failed() const {
    if (Cancelled()) std::fprintf(stderr, "novox: cancelled\n");
    return cli::Failed;
}

devicelink::SafetyCopyOutcome SaveSafetyCopy(Session& session, const devicelink::Replacement& replacement,
                                             devicelink::SafetyCopyLists lists) {
    devicelink::SafetyCopyOutcome copy = devicelink::TakeSafetyCopy(session.Device(), replacement, lists);
    Tell(session.Device(), nullptr, copy.result);
    if (!copy.path.empty()) {
        std::fprintf(stderr, "novox: safety copy: %s\n", copy.path.c_str());
        std::fflush(stderr);
    }
    return copy;
}

// One line of the answer to a prompt, read from standard input without its
// newline. False at the end of the input or once the command was cancelled
// (Ctrl-C at the prompt): signals go to the watcher thread and do not
// interrupt a read, so the wait for input looks for the cancel every 100 ms.
bool ReadAnswer(const Session& session, std::string& line) {
    line.clear();
    for (;;) {
        if (session.Cancelled()) return false;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&in, 1, 100);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty() && !session.Cancelled();
        if (c == '\n') return !session.Cancelled();
        line += c;
    }
}

void PrintSongLines(const unsigned char* area) {
    for (int i = 0; i < kSongCount; ++i) std::printf("%s\n", FormatListLine(SongEntry(area, i), i + 1, false).c_str());
}

void PrintPatternLines(const unsigned char* area) {
    for (int i = 0; i < kPatternCount; ++i)
        std::printf("%s\n", FormatListLine(PatternEntry(area, i), i + 1, true).c_str());
}

} // namespace devcmd

namespace {

using devcmd::Args;
using devcmd::Session;

const char* const kDeviceOptions = "[DEVICE]";

int RunList(const std::vector<std::string>& argv, devicelink::TransferLog* log) {
    Args args;
    int exitCode = 0;
    if (!devcmd::Parse("list", argv, {}, {}, args, exitCode)) return exitCode;
    if (!args.positional.empty()) return cli::UsageError("list", "unexpected argument '" + args.positional[0] + "'");
    Session session(log);
    devicelink::DeviceSession& device = session.Device();
    if (int e = session.Open(args)) return e;
    if (!session.Enter()) return session.Failed();
    if (!Tell(device, nullptr, device.RequestSongList()) || !Tell(device, nullptr, device.RequestPatternList()))
        return session.Failed();
    devcmd::PrintSongLines(device.deviceSongList.data());
    devcmd::PrintPatternLines(device.devicePatternList.data());
    const int free = device.FreeMemory();
    std::printf("free %d.%d%%\n", free / 10, free % 10);
    std::fflush(stdout);
    return session.Leave() ? cli::Ok : session.Failed();
}

// The question before every song or every pattern is cleared, on a
// terminal; only "y" goes on.
bool ConfirmClearAll(const Session& session, bool patterns) {
    std::fprintf(stderr, "%s", patterns ? "All patterns stored in NovoX will be erased. Clear all patterns? [y]es, [n]o: "
                                        : "All songs stored in NovoX will be erased. Clear all songs? [y]es, [n]o: ");
    std::fflush(stderr);
    std::string answer;
    if (!devcmd::ReadAnswer(session, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes";
}

int RunClear(const std::vector<std::string>& argv, devicelink::TransferLog* log) {
    Args args;
    int exitCode = 0;
    if (!devcmd::Parse("clear", argv, {"--song", "--pattern"},
                       {"--all-songs", "--all-patterns", "--yes", "--no-safety-copy"}, args, exitCode))
        return exitCode;
    const int choices = static_cast<int>(args.Has("--song")) + args.Has("--pattern") + args.Has("--all-songs") +
                        args.Has("--all-patterns");
    if (choices != 1) return cli::UsageError("clear", "give exactly one of --song, --pattern, --all-songs, --all-patterns");
    if (!args.positional.empty()) return cli::UsageError("clear", "unexpected argument '" + args.positional[0] + "'");
    const bool patterns = args.Has("--pattern") || args.Has("--all-patterns");
    const bool all = args.Has("--all-songs") || args.Has("--all-patterns");
    int number = 0;
    if (!all) {
        number = devcmd::ParseNumber(args.values.at(patterns ? "--pattern" : "--song"), patterns ? kPatternCount : kSongCount);
        if (number < 0) return cli::UsageError("clear", patterns ? "a pattern is 1-64" : "a song is 1-20");
    }
    // Clearing them all erases what no backup may hold: as a whole restore,
    // it asks first on a terminal, and needs --yes without one.
    if (all && !args.Has("--yes") && isatty(STDIN_FILENO) != 1)
        return cli::UsageError("clear", patterns ? "clearing all patterns erases every pattern on the NovoX: add --yes"
                                                 : "clearing all songs erases every song on the NovoX: add --yes");

    Session session(log);
    devicelink::DeviceSession& device = session.Device();
    if (int e = session.Open(args)) return e;
    if (!session.Enter()) return session.Failed();
    if (!Tell(device, nullptr, device.RequestSongList()) || !Tell(device, nullptr, device.RequestPatternList()))
        return session.Failed();

    const uint8_t* area = patterns ? device.devicePatternList.data() : device.deviceSongList.data();
    auto sizeOf = [&](int i) { return ListEntry::SizeOf(patterns ? PatternEntry(area, i) : SongEntry(area, i)); };
    int size = 0;
    if (all) {
        for (int i = 0; i < (patterns ? kPatternCount : kSongCount); ++i) size += sizeOf(i);
    } else {
        size = sizeOf(number - 1);
    }
    if (size == 0) {
        platform::ShowMessage(nullptr, "No data to be cleared.", "!?");
        session.Leave();
        return cli::Failed;
    }
    if (all && !args.Has("--yes") && !ConfirmClearAll(session, patterns)) {
        // "no", the end of the input or Ctrl-C at the prompt: nothing was
        // sent.
        std::fprintf(stderr, "novox: nothing was cleared\n");
        session.Leave();
        return session.Failed();
    }
    // What the clear erases is saved first; a copy that failed or was
    // cancelled clears nothing.
    const devicelink::Replacement replaced{
        all ? (patterns ? devicelink::Replacement::Kind::AllPatterns : devicelink::Replacement::Kind::AllSongs)
            : (patterns ? devicelink::Replacement::Kind::OnePattern : devicelink::Replacement::Kind::OneSong),
        all ? 0 : number - 1};
    if (!devcmd::SaveSafetyCopy(session, replaced).result) {
        std::fprintf(stderr, "novox: nothing was cleared\n");
        session.Leave();
        return session.Failed();
    }
    // Every number is cleared when all are, empty or not; then the list again.
    // A cancel stops before the next clear, and the user learns which were
    // cleared and which are as they were.
    const int first = all ? 0 : number - 1;
    const int last = all ? (patterns ? kPatternCount : kSongCount) - 1 : number - 1;
    std::vector<int> cleared, kept;
    for (int i = first; i <= last; ++i) {
        const bool sent = patterns ? device.ClearPattern(i) : device.ClearSong(i); // false, sending nothing, once cancelled
        (sent ? cleared : kept).push_back(i + 1);
    }
    if (!kept.empty()) {
        const std::vector<int> none;
        auto items = [&](const std::vector<int>& n) { return patterns ? DescribeItems(none, n) : DescribeItems(n, none); };
        if (cleared.empty())
            std::fprintf(stderr, "novox: nothing was cleared\n");
        else
            std::fprintf(stderr, "novox: cleared %s; %s %s as before\n", items(cleared).c_str(), items(kept).c_str(),
                         kept.size() == 1 ? "is" : "are");
        session.Leave();
        return session.Failed();
    }
    if (!Tell(device, nullptr, patterns ? device.RequestPatternList() : device.RequestSongList()))
        return session.Failed();
    for (int i = first; i <= last; ++i)
        std::printf("%s\n", FormatListLine(patterns ? PatternEntry(area, i) : SongEntry(area, i), i + 1, patterns).c_str());
    std::fflush(stdout);
    return session.Leave() ? cli::Ok : session.Failed();
}

const cli::Registration listReg{
    "list", kDeviceOptions,
    "list the NovoX's songs and patterns with their sizes, then its free memory",
    RunList};
const cli::Registration clearReg{
    "clear",
    std::string("--song N | --pattern N | --all-songs [--yes] | --all-patterns [--yes] [--no-safety-copy] ") +
        kDeviceOptions,
    "clear one song (1-20) or pattern (1-64), or all of them (asking first on a terminal), on the NovoX; what is "
    "cleared is saved first as a safety copy",
    RunClear};

} // namespace

} // namespace cli
