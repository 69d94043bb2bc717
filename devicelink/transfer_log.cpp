/*
 * Appends timed lines describing a device exchange to a file, and looks after the folder where
 * such files collect. The event methods format their text and, under one mutex, pass it to Write,
 * which puts the elapsed time in front, and on to WriteRaw, which hands it to the descriptor.
 * Start belongs before the events because it sets the zero their times are measured from. Two
 * flags gathered along the way decide the closing word. The folder functions rely on file names
 * whose text order is also their time order.
 */
#include "devicelink/transfer_log.h"

#include "platform/clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace devicelink {

std::string HexBytes(const uint8_t* bytes, size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Zero bytes must leave here: the size below, length * 3 - 1, would wrap round. Three bytes
    // give 8 characters, the separating spaces already filled in, so the loop places digits only.
    if (length == 0) return text;
    text.resize(length * 3 - 1, ' ');
    for (size_t i = 0; i < length; ++i) {
        text[i * 3] = digits[bytes[i] >> 4];
        text[i * 3 + 1] = digits[bytes[i] & 0x0F];
    }
    return text;
}

std::string QuotedField(const std::string& text) {
    std::string quoted = "\"";
    // Read as unsigned so that bytes from 0x80 up compare above 0x7E and print as two digits; a
    // signed char would be negative.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + '"';
}

TransferLog::TransferLog(const std::string& path) : path_(path) {
    // A failed open leaves fd_ negative, which turns every later write into a no-op, so callers
    // may log without asking Opened() first. O_CLOEXEC keeps the descriptor out of programs this
    // process executes.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) error_ = std::strerror(errno);
}

TransferLog::~TransferLog() {
    if (fd_ >= 0) ::close(fd_);
}

// The caller holds mutex_, so the pieces of a line that needs several writes are not mixed with
// another thread's line.
void TransferLog::WriteRaw(const std::string& line) {
    if (fd_ < 0) return;
    // One write a line: what was written is in the file even if the program
    // dies the next moment. A short write (a full disk) loses the rest of
    // the line, never the lines before it.
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Called with mutex_ held; locking again here would deadlock, since std::mutex is not recursive.
void TransferLog::Write(uint64_t nowMs, const std::string& event) {
    char time[24];
    // A time before startMs_ is shown as 0 instead of wrapping to a huge unsigned number. With
    // startMs_ 5000, an event at 5031 is written as 31, right-aligned in seven columns.
    std::snprintf(time, sizeof time, "%7" PRIu64 " ", nowMs > startMs_ ? nowMs - startMs_ : 0);
    std::string line;
    line.reserve(sizeof time + event.size() + 1);
    line += time;
    line += event;
    line += '\n';
    WriteRaw(line);
}

void TransferLog::Start(uint64_t startMs, const std::string& command, std::time_t startedAt) {
    std::lock_guard<std::mutex> lock(mutex_);
    startMs_ = startMs;
    std::tm utc{};
    gmtime_r(&startedAt, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    WriteRaw("# novodesk transfer log " + std::to_string(kTransferLogFormat) + "\n# command: " + command +
             "\n# started: " + when + "\n");
}

// The text is built before the lock is taken, so other threads wait only for the write. `end`
// counts for outgoing messages only. A failed send changes the event word but not the outcome
// flags; those are set by End and Cancel.
void TransferLog::Message(uint64_t nowMs, Direction direction, const std::string& port, const uint8_t* bytes,
                          size_t length, SendEnd end) {
    const char* event = direction == Direction::In ? "in" : end == SendEnd::Busy ? "out-busy"
                                                        : end == SendEnd::Failed ? "out-failed"
                                                                                 : "out";
    std::string text = event;
    text += ' ';
    text += QuotedField(port);
    text += ' ';
    text += std::to_string(length);
    if (length > 0) {
        text += ' ';
        text += HexBytes(bytes, length);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Write(nowMs, text);
}

void TransferLog::Begin(uint64_t nowMs, const std::string& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    Write(nowMs, "begin " + step);
}

void TransferLog::End(uint64_t nowMs, const std::string& step, const char* status) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both flags stay set for the life of the log: a later step that ends "ok" does not clear an
    // earlier error.
    if (std::strcmp(status, "error") == 0) sawError_ = true;
    if (std::strcmp(status, "cancelled") == 0) sawCancel_ = true;
    Write(nowMs, "end " + step + " " + status);
}

void TransferLog::Pause(uint64_t nowMs, uint64_t lengthMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    Write(nowMs, "pause " + std::to_string(lengthMs));
}

void TransferLog::Cancel(uint64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    sawCancel_ = true;
    Write(nowMs, "cancel");
}

void TransferLog::Shown(uint64_t nowMs, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    Write(nowMs, "message " + QuotedField(text));
}

std::string TransferLog::OutcomeWord() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A cancel outranks an error, so a step that ends in "error" around a cancel still gives
    // "cancelled".
    return sawCancel_ ? "cancelled" : sawError_ ? "failed" : "success";
}

void TransferLog::Outcome(uint64_t nowMs) {
    // Fetched before locking because OutcomeWord takes the same non-recursive mutex.
    const std::string word = OutcomeWord();
    std::lock_guard<std::mutex> lock(mutex_);
    Write(nowMs, "outcome " + word);
}

void TransferLog::Outcome(uint64_t nowMs, int exitStatus) {
    // A non-zero exit status is never logged as success: status 2 with neither flag set gives
    // "failed", and with a cancel seen "cancelled".
    const std::string word = exitStatus == 0 ? "success" : OutcomeWord() == "cancelled" ? "cancelled" : "failed";
    std::lock_guard<std::mutex> lock(mutex_);
    Write(nowMs, "outcome " + word + " exit " + std::to_string(exitStatus));
}

// previous_ is read in the initializer list, before the body installs this object; the other way
// round, Show would call itself. The log and the clock are held by reference and must outlive this
// object.
LoggedMessages::LoggedMessages(TransferLog& log, platform::Clock& clock)
    : log_(log), clock_(clock), previous_(&platform::GetMessagePresenter()) {
    platform::SetMessagePresenter(this);
}

// Puts back the presenter found at construction, so nested instances have to be destroyed in
// reverse order.
LoggedMessages::~LoggedMessages() { platform::SetMessagePresenter(previous_); }

int LoggedMessages::Show(const void* owner, const std::string& text, const std::string& caption, unsigned flags) {
    // Logged first, so the line carries the time the message was raised and is written even if the
    // box never returns. Shown has released the log's mutex by the time the box is up, so other
    // threads can go on logging.
    log_.Shown(clock_.NowMs(), text);
    return previous_->Show(owner, text, caption, flags);
}

namespace {

bool IsLogName(const std::string& name) {
    // "YYYY-MM-DD_HH-MM-SS.mmmZ_" and at least one letter of the command.
    return name.size() > 30 && name[4] == '-' && name[10] == '_' && name[23] == 'Z' && name[24] == '_' &&
           name.compare(name.size() - 4, 4, ".log") == 0;
}

} // namespace

std::string TransferLogFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative path is passed over, as the logs would otherwise land in a place that depends on
    // the working directory.
    if (state && state[0] == '/') return std::string(state) + "/novodesk/logs";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/novodesk/logs";
    return {};
}

std::string TransferLogFileName(std::time_t seconds, int milliseconds, const std::string& command) {
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d_%H-%M-%S", &utc);
    char name[48];
    // Zero padding keeps the width fixed, which sorting by name needs: 7 ms becomes "007" and
    // sorts before "012".
    std::snprintf(name, sizeof name, "%s.%03dZ_", when, milliseconds % 1000);
    return name + command + ".log";
}

std::vector<std::string> KeptTransferLogs(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code given, a folder that is missing or cannot be opened yields an empty list
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsLogName(name) && entry.is_regular_file(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void PruneTransferLogs(const std::string& folder, size_t keep) {
    const std::vector<std::string> names = KeptTransferLogs(folder);
    // Names come oldest first, so the front of the list goes: 23 logs with keep 20 lose indexes 0
    // to 2. Adding keep to i, rather than subtracting it from the size, avoids wrapping when there
    // are fewer logs than keep. Files that IsLogName rejects are not in the list and so are not
    // removed.
    for (size_t i = 0; i + keep < names.size(); ++i) ::unlink((folder + "/" + names[i]).c_str());
}

std::string NewTransferLogPath(const std::string& folder, const std::string& command) {
    if (folder.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // This test decides, not the result of create_directories, so a folder that already exists is
    // accepted.
    if (!std::filesystem::is_directory(folder, ec)) return {};
    using namespace std::chrono;
    // Two commands within one millisecond: the second takes the next free
    // millisecond, so that the names still sort in the order of the commands.
    int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Seconds and milliseconds are both derived from ms on each try, so stepping past .999 carries
    // into the next second. The path is only chosen here; the file comes into being when a
    // TransferLog opens it. After 1000 taken names the result is empty, as for a folder that
    // cannot be made.
    for (int tries = 0; tries < 1000; ++tries, ++ms) {
        const std::string path =
            folder + "/" + TransferLogFileName(static_cast<std::time_t>(ms / 1000), static_cast<int>(ms % 1000), command);
        if (!std::filesystem::exists(path, ec)) return path;
    }
    return {};
}

} // namespace devicelink
