#pragma once
// The transfer log: one line for every message that goes to or comes from
// the sequencer, every step of the flow, every pause, the messages shown and
// the outcome, written while the command runs (docs/transfer-log.md gives
// the format field by field).
//
// A log is attached to one DeviceSession (SetTransferLog), never to the
// process: the session writes the exchange's lines, the front end that made
// the log writes the outcome. Each line goes to the file with one write(2)
// as soon as it is made - nothing is kept back in memory - so a command
// that crashes or is killed leaves every line up to its end in the file.
//
//   # novodesk transfer log 1
//   # command: novox backup a.blk
//   # started: 2026-12-18T13:05:00Z
//        0 begin handshake
//        0 pause 10
//       10 out "NovoX Simulator" 6 F0 7E 7F 06 01 F7
//       31 in "NovoX Simulator" 15 F0 7E 7F 06 02 43 00 41 5F 01 00 00 00 01 F7
//   ...
//     9240 outcome success exit 0

#include "platform/messagebox.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class Clock;
}

namespace devicelink {

// The version of the format, on the log's first line.
inline constexpr int kTransferLogFormat = 1;

// "F0 7E 7F": two upper-case hex digits a byte, one space between.
std::string HexBytes(const uint8_t* bytes, size_t length);
// `text` in double quotes: a quote and a backslash get a backslash before
// them, a byte outside printable ASCII is written \xNN, so a line never
// breaks and a field never runs into the next.
std::string QuotedField(const std::string& text);

class TransferLog {
public:
    enum class Direction { Out, In };
    // How a send ended: handed to the port, refused for want of a free
    // output slot (tried again), or refused by the port.
    enum class SendEnd { Sent, Busy, Failed };

    // Creates (or empties) the file at `path`; Opened() tells whether it
    // could, Error() why not (the system's text).
    explicit TransferLog(const std::string& path);
    ~TransferLog();
    TransferLog(const TransferLog&) = delete;
    TransferLog& operator=(const TransferLog&) = delete;

    bool Opened() const { return fd_ >= 0; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

    // The header lines; `startMs` (the session clock's time at the command's
    // start) is time 0 of every later line, `startedAt` the wall-clock time
    // written in the header.
    void Start(uint64_t startMs, const std::string& command, std::time_t startedAt);

    // The events, each with the session clock's time it happened at.
    void Message(uint64_t nowMs, Direction direction, const std::string& port, const uint8_t* bytes, size_t length,
                 SendEnd end = SendEnd::Sent);
    void Begin(uint64_t nowMs, const std::string& step);
    // `status`: "ok", "error" or "cancelled".
    void End(uint64_t nowMs, const std::string& step, const char* status);
    void Pause(uint64_t nowMs, uint64_t lengthMs);
    void Cancel(uint64_t nowMs);
    void Shown(uint64_t nowMs, const std::string& text);
    // The last line: "success" when no step ended in an error or a cancel,
    // "cancelled" when a cancel came, "failed" otherwise; with the exit
    // status when there is one (novox's), which decides instead: 0 is a
    // success whatever a step said.
    void Outcome(uint64_t nowMs);
    void Outcome(uint64_t nowMs, int exitStatus);
    // What Outcome would write now.
    std::string OutcomeWord() const;

private:
    void Write(uint64_t nowMs, const std::string& event);
    void WriteRaw(const std::string& line);

    std::string path_;
    std::string error_;
    int fd_ = -1;
    uint64_t startMs_ = 0;
    bool sawError_ = false;
    bool sawCancel_ = false;
    // Lines come from the exchanges' thread and, for a cancel, from the
    // thread that takes the signals.
    mutable std::mutex mutex_;
};

// While it lives, every message box of the program is written to `log` as a
// "message" line before it is shown by the presenter that was installed.
class LoggedMessages final : public platform::MessagePresenter {
public:
    LoggedMessages(TransferLog& log, platform::Clock& clock);
    ~LoggedMessages() override;
    LoggedMessages(const LoggedMessages&) = delete;
    LoggedMessages& operator=(const LoggedMessages&) = delete;
    int Show(const void* owner, const std::string& text, const std::string& caption, unsigned flags) override;

private:
    TransferLog& log_;
    platform::Clock& clock_;
    platform::MessagePresenter* previous_;
};

// --- The logs novodesk keeps: one file per command in the user's state
// folder, the newest ones kept.
inline constexpr size_t kKeptTransferLogs = 20;
// $XDG_STATE_HOME/novodesk/logs (an absolute XDG_STATE_HOME only), else
// ~/.local/state/novodesk/logs; empty when there is no home either.
std::string TransferLogFolder();
// "2026-12-18_13-05-00.123Z_save-novo-data.log": the UTC date and time to
// the millisecond, then the command; names sort by time.
std::string TransferLogFileName(std::time_t seconds, int milliseconds, const std::string& command);
// The logs in `folder` (file names as TransferLogFileName makes them), oldest
// first.
std::vector<std::string> KeptTransferLogs(const std::string& folder);
// Removes all but the newest `keep` logs of `folder`.
void PruneTransferLogs(const std::string& folder, size_t keep = kKeptTransferLogs);
// The full path of a new log for `command` in `folder` (created with the
// folders above it); empty when the folder cannot be made.
std::string NewTransferLogPath(const std::string& folder, const std::string& command);

} // namespace devicelink
