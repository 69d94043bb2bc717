#pragma once
// What the novox device commands share: the device options, the port
// library, the devices resolved from names, Ctrl-C as a cancel, progress on
// stderr, and the sequencer left out of bulk mode however a command ends.

#include "devicelink/command_lock.h"
#include "devicelink/device_session.h"
#include "devicelink/link_ui.h"
#include "devicelink/safety_copy.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cli::devcmd {

// Parsed command line: options with a value, flags, and the positional
// arguments, in order.
struct Args {
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> positional;
    bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
};

// Splits `args`. Options in `valued` take the next argument; those in
// `flagNames` stand alone; --in, --out, --device take a value and
// --simulator stands alone in every command. --no-safety-copy turns the
// safety copy off in the commands that list it in `flagNames`. False (usage
// printed) on an unknown option or a missing value.
bool Parse(const std::string& command, const std::vector<std::string>& args, const std::set<std::string>& valued,
           const std::set<std::string>& flagNames, Args& out, int& exitCode);

// A number as users see it (1-based), in [1, max]; -1 when not.
int ParseNumber(const std::string& text, int max);

// One command's connection to the device, made on the main thread: it owns
// the command's DeviceSession.
class Session {
public:
    // `log`: the command's transfer log, written by its device session (null:
    // none); the caller keeps it.
    explicit Session(devicelink::TransferLog* log = nullptr);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Blocks Ctrl-C into a cancel, binds the port library, resolves the
    // devices from the options (or the GUI's settings), takes the lock on
    // them for the whole command (a device in use by another program: its
    // refusal, exit 1, nothing sent) and installs the progress display. 0
    // when ready, otherwise the exit status.
    int Open(const Args& args);
    // The command's conversation with the device.
    devicelink::DeviceSession& Device() { return device_; }
    // EnterBulkMode, its message told; false when it failed.
    bool Enter();
    // LeaveBulkMode, its message told; false when the device did not
    // confirm.
    bool Leave();
    // True once a signal (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) asked the
    // command to stop.
    bool Cancelled() const;
    // The exit status of a failed exchange: prints "novox: cancelled" when
    // the user cancelled.
    int Failed() const;

private:
    // Takes Ctrl-C, SIGTERM, SIGHUP and SIGQUIT on a thread of the session's
    // own (blocked in every other thread) until the session ends.
    void StartSignalWatcher();
    void StopSignalWatcher();

    devicelink::DeviceSession device_;
    // The progress display on stderr.
    std::unique_ptr<devicelink::LinkUi> ui_;
    // The command's cancel: every exchange of the command runs inside it,
    // so a signal stops whichever one is running and every one after it.
    devicelink::CancelToken cancel_{device_};
    std::thread signalWatcher_;
    bool loaded_ = false;
    bool inBulkMode_ = false;
    // What to tell the user when a device was not found: the name looked
    // for and what to try; empty when both were found.
    std::string notFound_;
    // Let go after the destructor has left bulk mode and released the port
    // library.
    devicelink::CommandLock lock_{device_};
};

// The safety copy before the command replaces `replacement` (unless
// --no-safety-copy was given): its path is printed on stderr as
// "novox: safety copy: PATH" once it is written. A result that failed is
// told here (the receive's message); the command then replaces nothing.
devicelink::SafetyCopyOutcome SaveSafetyCopy(Session& session, const devicelink::Replacement& replacement,
                                             devicelink::SafetyCopyLists lists = devicelink::SafetyCopyLists::Known);

// One line of the answer to a prompt, read from standard input without its
// newline. False at the end of the input or once the command was cancelled
// (Ctrl-C at the prompt).
bool ReadAnswer(const Session& session, std::string& line);

// Prints the lines of a song list or a pattern list area as the list
// control formats them.
void PrintSongLines(const unsigned char* songListArea);
void PrintPatternLines(const unsigned char* patternListArea);

} // namespace cli::devcmd
