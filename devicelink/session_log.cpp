// The session's operations as the transfer log sees them: each runs its
// steps (protocol.cpp, transfer.cpp) between a "begin" and an "end" line;
// and the port operations that write the messages sent and read.

#include "bulkfile/sysex_buffer.h"
#include "devicelink/device_session.h"
#include "devicelink/protocol.h"
#include "devicelink/transfer_log.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

using song::SongImage;
using bulkfile::BuildPatternClear;
using bulkfile::BuildSongClear;
using bulkfile::SysExBuffer;

namespace devicelink {

namespace {
// The two overloads let Logged take the status from either result type its steps return, a
// LinkResult or a bool.
const char* StatusOf(const LinkResult& result) {
    return result.Succeeded() ? "ok" : result.WasCancelled() ? "cancelled" : "error";
}
// A clear is false when a cancel kept it from going out.
const char* StatusOf(bool done) { return done ? "ok" : "cancelled"; }
} // namespace

// Runs the step exactly once, with or without a log, and hands its result back unchanged. The
// begin line is written before the step starts, so messages read during it stand between the two
// lines. Steps can nest: a bulk receive asks for both lists through the logged methods, which puts
// their lines inside its own.
template <typename Run>
auto DeviceSession::Logged(const std::string& step, Run run) -> decltype(run()) {
    TransferLog* log = GetTransferLog();
    if (!log) return run();
    log->Begin(NowMs(), step);
    auto result = run();
    log->End(NowMs(), step, StatusOf(result));
    return result;
}

std::string DeviceSession::LogPortName(bool output) const {
    const std::string& name = output ? outDeviceName : inDeviceName;
    if (!name.empty()) return name;
    // A port without a name is shown by its device number, as in "#2".
    return "#" + std::to_string(output ? outDeviceNumber : inDeviceNumber);
}

LinkResult DeviceSession::EnterBulkMode() {
    return Logged("handshake", [&] { return RunEnterBulkMode(); });
}

LinkResult DeviceSession::LeaveBulkMode() {
    return Logged("leave-bulk-mode", [&] { return RunLeaveBulkMode(); });
}

LinkResult DeviceSession::RequestSongList() {
    return Logged("song-list", [&] { return RunRequestSongList(); });
}

LinkResult DeviceSession::RequestPatternList() {
    return Logged("pattern-list", [&] { return RunRequestPatternList(); });
}

bool DeviceSession::ClearSong(int n) {
    // Built before the step and captured by reference; it outlives the lambda because Logged runs
    // that before returning.
    const SysExBuffer message = BuildSongClear(n);
    // The log counts from 1: n = 0 is written as "clear-song 1".
    return Logged("clear-song " + std::to_string(n + 1),
                  [&] { return SendClear(message.Bytes(), message.Length()); });
}

bool DeviceSession::ClearPattern(int n) {
    const SysExBuffer message = BuildPatternClear(n);
    return Logged("clear-pattern " + std::to_string(n + 1),
                  [&] { return SendClear(message.Bytes(), message.Length()); });
}

LinkResult DeviceSession::ReceiveBulkFile(const std::string& path, uint32_t* otherMessages, ProgressWindow window) {
    // A safety copy is the same dump under its own name in the log.
    return Logged(window == ProgressWindow::SafetyCopy ? "safety-copy" : "dump-all",
                  [&] { return RunReceiveBulkFile(path, otherMessages, window); });
}

LinkResult DeviceSession::SendBulkFile(const std::string& path, SendAllProgress* sent) {
    return Logged("send-all", [&] { return RunSendBulkFile(path, sent); });
}

LinkResult DeviceSession::SendBulkItem(const std::string& path, bool isPattern, int source, int destination,
                                       int* blocksSent) {
    // Source 2 and destination 4 give "send-song 3 to 5". The text is made before RunSendBulkItem
    // checks the range, so a refused number appears in the log too, with the status "error".
    const std::string step = std::string(isPattern ? "send-pattern " : "send-song ") + std::to_string(source + 1) +
                             " to " + std::to_string(destination + 1);
    return Logged(step, [&] { return RunSendBulkItem(path, isPattern, source, destination, blocksSent); });
}

LinkResult DeviceSession::SendConvertedSong(SongImage& song, int destination, int* blocksSent) {
    return Logged("send-converted-song to " + std::to_string(destination + 1),
                  [&] { return RunSendConvertedSong(song, destination, blocksSent); });
}

LinkResult DeviceSession::ConvertSongToFile(const std::string& path, int songNumber, int32_t withAmbitHeader,
                                            platform::FileError* fileError) {
    // The step covers the conversion as well as the dump, so a file that could not be written also
    // ends it with "error".
    return Logged("song-dump " + std::to_string(songNumber + 1),
                  [&] { return RunConvertSongToFile(path, songNumber, withAmbitHeader, fileError); });
}

// Returns the number of bytes placed in the buffer, or 0 when no message is waiting. Both paths
// must give the caller the same answer, so that switching the log on does not change a transfer.
int32_t DeviceSession::ReadMessage(uint8_t* buffer, uint32_t capacity) {
    TransferLog* log = GetTransferLog();
    if (!log) return static_cast<int32_t>(queue_.Read(buffer, capacity));
    // The log has every byte of the message, also where the reader keeps
    // only its first bytes.
    std::array<uint8_t, ReceiveQueue::kSlotBytes> whole{};
    const size_t n = queue_.Read(whole.data(), whole.size());
    // The receive loops call this again and again while they wait, so an empty read leaves no line
    // in the log.
    if (n == 0) return 0;
    // Logged before the caller strips real-time bytes from its own copy, so the log shows the
    // message as the queue gave it.
    log->Message(NowMs(), TransferLog::Direction::In, LogPortName(false), whole.data(), n);
    // For a message of 10 bytes and a capacity of 4, the log has 10 bytes while the caller gets 4
    // and the return value 4.
    const size_t kept = std::min<size_t>(n, capacity);
    if (kept > 0 && buffer) std::memcpy(buffer, whole.data(), kept);
    return static_cast<int32_t>(kept);
}

} // namespace devicelink
