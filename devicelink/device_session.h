#pragma once
// One conversation with the sequencer: everything a command needs from the
// moment it binds the port library until it lets the device go.
//
// A DeviceSession owns the bound port library (shared when several sessions
// of one process talk through the same loaded library), the receive queue,
// the chosen devices, the lists last received from the device and read from
// a bulk file, the done state of the running exchange, the clock it paces
// its exchanges by, the front end's hooks (LinkUi: status, progress, wait,
// cancel and messages) and the cancel tokens of its running exchanges. Two
// sessions share none of it: a cancel, a list or a done flag of one never
// reaches the other.
//
// The GUI keeps one session for the program's life, novox makes one per
// command, tests make their own.
//
// Operations return a LinkResult: success, cancelled, or an error with the
// message text the system shows for it. They show no message themselves:
// the flow that called one tells its result (Tell, below) through the
// session's LinkUi (ShowMessage, by default the program's message box) as
// soon as it returns, so the user sees the messages in the order they have
// always come. An operation that ends with the result of one it called
// passes that result on, its message with it.
//
// Order within a command: EnterBulkMode; as needed RequestSongList,
// RequestPatternList, clears, a receive or a send; finally LeaveBulkMode.
// When EnterBulkMode fails, the command ends at once without LeaveBulkMode.

#include "bulkfile/bulk_file.h"
#include "devicelink/link_ui.h"
#include "devicelink/port_binding.h"
#include "devicelink/protocol.h"
#include "devicelink/receive_queue.h"
#include "devicelink/transfer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace song {
class SongImage;
}
namespace platform {
class Clock;
struct FileError;
} // namespace platform

namespace devicelink {

class TransferLog;

// What became of one operation.
class LinkResult {
public:
    enum class Status { Success, Cancelled, Error };

    static LinkResult Success() { return LinkResult(Status::Success, {}); }
    static LinkResult Cancelled() { return LinkResult(Status::Cancelled, {}); }
    // `message`: the text to show for the failure, verbatim; empty for a
    // failure that has nothing to tell (a device loss that an earlier
    // result of the command carried already, a number out of range).
    static LinkResult Error(std::string message = {}) { return LinkResult(Status::Error, std::move(message)); }
    // The same for a message that belongs to no window: the MIDI file's own
    // messages of a song conversion and a converted song's send, which the
    // system has always shown on their own.
    static LinkResult UnownedError(std::string message) {
        LinkResult result(Status::Error, std::move(message));
        result.unowned_ = true;
        return result;
    }

    Status GetStatus() const { return status_; }
    bool Succeeded() const { return status_ == Status::Success; }
    bool WasCancelled() const { return status_ == Status::Cancelled; }
    const std::string& Message() const { return message_; }
    // The message is shown owned by no window, whatever the flow's owner.
    bool Unowned() const { return unowned_; }
    explicit operator bool() const { return Succeeded(); }
    // 1 on success, 0 otherwise: the operations' old return values.
    int Code() const { return Succeeded() ? 1 : 0; }

private:
    LinkResult(Status status, std::string message) : status_(status), message_(std::move(message)) {}
    Status status_;
    std::string message_;
    bool unowned_ = false;
};

class DeviceSession {
public:
    DeviceSession();
    // Closes the ports this session has open (the library stays bound for
    // the other sessions that share it).
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // --- The device configuration: product names as stored in the settings
    // and the device numbers they resolve to (-1 = no such device).
    std::string inDeviceName;
    std::string outDeviceName;
    int32_t inDeviceNumber = -1;
    int32_t outDeviceNumber = -1;

    // --- The lists last received from the sequencer and the lists of the
    // bulk file read last; zero at start.
    bulkfile::SongListArea deviceSongList{};
    bulkfile::PatternListArea devicePatternList{};
    bulkfile::SongListArea fileSongList{};
    bulkfile::PatternListArea filePatternList{};
    // Set once the running exchange has its answer.
    bool deviceDoneFlag = false;
    // 1 = a song received as a MIDI file gets the Ambit voice data header:
    // the user's last answer, kept between commands; ConvertSongToFile takes
    // it as its argument.
    int32_t addAmbitHeader = 0;
    // Whether a command saves what it is about to replace first (the safety
    // copy, devicelink/safety_copy.h): on unless the user turned it off.
    bool makeSafetyCopies = true;

    // --- The port library (devicelink/port_binding.h). Loaded from the
    // program's folder (then lib/novodesk beside bin/), each by absolute
    // path; 1 loaded and bound, 0 not (silently). A second load while one is
    // bound returns 0 and keeps the binding.
    int LoadPortLibrary();
    int LoadPortLibraryFrom(const std::string& absolutePath);
    // Closes both ports and lets go of the binding (released when no other
    // session shares it). Nothing happens when none is bound.
    void UnloadPortLibrary();
    // Shares another session's binding (several sessions of one process on
    // one loaded library); null unbinds, as UnloadPortLibrary.
    void BindPortLibrary(std::shared_ptr<PortLibrary> library);
    std::shared_ptr<PortLibrary> SharedPortLibrary() const { return library_; }
    // The bound library, or null.
    PortLibrary* GetPortLibrary() const { return library_.get(); }

    // Port operations, with the port wrappers' results: 0 ok, 5 failure.
    // While no library is bound, the open and close operations and
    // SendToDevice return 0, the checks return 0.
    int OpenInputPort(int32_t device);
    int IsInputPortOn(int32_t device);
    int OpenOutputPort(int32_t device);
    int IsOutputPortOn(int32_t device);
    int CloseInputPort();
    int CloseOutputPort();
    // Sends `length` bytes as one long message when the library's output
    // port is on `device`; the result is the output port's last result (0 =
    // success), and 0 when nothing was sent because the port is on another
    // device.
    int32_t SendToDevice(const uint8_t* bytes, uint32_t length, int32_t device);
    // The same send with its true outcome (SendOutcome).
    SendOutcome SendToDeviceChecked(const uint8_t* bytes, uint32_t length, int32_t device);

    // --- The receive queue: filled by the port library's input thread while
    // this session's input port is open, read by the exchanges.
    // The oldest complete message, cut to `capacity`; 0 when none.
    int32_t ReadMessage(uint8_t* buffer, uint32_t capacity);
    void ResetReceiveQueue();
    ReceiveQueue& GetReceiveQueue() { return queue_; }
    // Bytes the input port delivered (what ReceiveToQueue hands on).
    void Receive(const uint8_t* bytes, int32_t length);

    // --- The front end (devicelink/link_ui.h). The caller keeps ownership;
    // nullptr restores the do-nothing default (whose messages, told by the
    // flows, still go to the program's message box).
    void SetLinkUi(LinkUi* ui);
    LinkUi& GetLinkUi() const;

    // --- The clock the exchanges are paced by; nullptr (the default): the
    // program's clock (platform::GetClock()).
    void SetClock(platform::Clock* clock);
    platform::Clock& GetClock() const;
    uint64_t NowMs() const;

    // --- The transfer log (devicelink/transfer_log.h) the session writes
    // its exchanges to: every message sent and read, every pause, the steps
    // and their ends, a cancel. The caller keeps ownership; null (the
    // default) logs nothing. Only between exchanges.
    void SetTransferLog(TransferLog* log) { log_.store(log, std::memory_order_release); }
    TransferLog* GetTransferLog() const { return log_.load(std::memory_order_acquire); }

    // --- Cancel (CancelToken, devicelink/link_ui.h).
    // The innermost token alive; null between exchanges.
    CancelToken* RunningCancelToken() const;
    // From any thread (a signal-watching thread): requests every token alive
    // - the running exchange and the command around it - and wakes the
    // running wait at once. Does nothing between exchanges.
    void RequestTransferCancel();
    // The running exchange was cancelled (false between exchanges).
    bool TransferCancelRequested() const;

    // --- The short exchanges (devicelink/protocol.h).
    LinkResult EnterBulkMode();
    // Always closes both ports.
    LinkResult LeaveBulkMode();
    // At program exit: BulkModeOff without waiting for an answer, ports
    // closed.
    void LeaveBulkModeAtExit();
    // Fill deviceSongList / devicePatternList.
    LinkResult RequestSongList();
    LinkResult RequestPatternList();
    // n: song 0-19, pattern 0-63. No answer is awaited. False, with nothing
    // sent, when the running exchange was cancelled before the clear.
    bool ClearSong(int n);
    bool ClearPattern(int n);
    // 1000 minus the sizes of all 20 songs and 64 patterns of the device
    // lists, not below 0; in tenths of a percent.
    int FreeMemory() const;
    // Fills fileSongList and filePatternList from a bulk file's header (see
    // ReadBulkFileListsInto, bulkfile/bulk_file.h).
    platform::Outcome ReadBulkFileLists(const std::string& path);

    // --- The long exchanges (devicelink/transfer.h). A transfer holds its
    // own CancelToken: the progress window's Cancel and a signal end it and
    // nothing after it.
    // `window`: the progress window it shows (a safety copy has its own).
    LinkResult ReceiveBulkFile(const std::string& path, uint32_t* otherMessages = nullptr,
                               ProgressWindow window = ProgressWindow::Receive);
    LinkResult SendBulkFile(const std::string& path, SendAllProgress* sent = nullptr);
    LinkResult SendBulkItem(const std::string& path, bool isPattern, int source, int destination,
                            int* blocksSent = nullptr);
    // Its messages belong to no window (LinkResult::Unowned).
    LinkResult SendConvertedSong(song::SongImage& song, int destination, int* blocksSent = nullptr);
    LinkResult ConvertSongToFile(const std::string& path, int songNumber, int32_t withAmbitHeader,
                                 platform::FileError* fileError = nullptr);

    // --- The pieces the exchanges are built of.
    // Pauses `ms` program milliseconds, calling the front end's wait hook.
    // False when the transfer was cancelled meanwhile (the pause still ends
    // early then).
    bool Pause(uint64_t ms);
    // The same for the closing steps: ignores a cancel.
    void PauseUninterrupted(uint64_t ms);
    // Waits until a message can be read or program time reaches `deadline`;
    // calls the wait hook. True when a message is there.
    bool WaitForAnswer(uint64_t deadlineMs);
    // The same, not ended by a cancel (the rest of a dump after a cancel).
    bool WaitForAnswerUninterrupted(uint64_t deadlineMs);
    // True when the user asked to stop the running transfer.
    bool Cancelled() const { return TransferCancelRequested(); }
    // The device's port is gone (its input's callback said so, or a port's
    // last result is kPortGoneResult): every wait ends at once and nothing
    // more goes out.
    bool DevicePortsGone() const;
    bool PortsGone() const { return DevicePortsGone(); }
    // The end of an exchange whose device went away: an error with the
    // connection message, kMsgNoIdentity, on the first call after a loss; a
    // plain error, with nothing to tell, on every later call and while the
    // ports are there - so the command's flow shows the loss once.
    LinkResult ConnectionLost();
    // Sends one message to outDeviceNumber, waiting for a free output slot
    // on the clock when all are busy; false when it could not be sent or the
    // running exchange was cancelled (then nothing is sent).
    bool SendMessage(const uint8_t* bytes, uint32_t length);

private:
    friend class CancelToken;
    enum class WaitEnd { Message, Deadline, Cancelled, Gone };
    enum class Answer { Matched, TimedOut, Cancelled, Gone };
    WaitEnd Wait(uint64_t deadline, bool forMessage, bool cancellable);
    void RunWaitHook();
    uint64_t ProgramSpan(int realMs) const;
    void Send(const uint8_t* bytes, uint32_t length);
    template <typename Match>
    Answer AwaitAnswer(Match match, bool cancellable);
    bool SendClear(const uint8_t* bytes, uint32_t length);
    PortLibrary* Bound() const;
    // The operations' steps; the public operations run them between the
    // log's begin and end lines.
    LinkResult RunEnterBulkMode();
    LinkResult RunLeaveBulkMode();
    LinkResult RunRequestSongList();
    LinkResult RunRequestPatternList();
    LinkResult RunReceiveBulkFile(const std::string& path, uint32_t* otherMessages, ProgressWindow window);
    LinkResult RunSendBulkFile(const std::string& path, SendAllProgress* sent);
    LinkResult RunSendBulkItem(const std::string& path, bool isPattern, int source, int destination,
                               int* blocksSent);
    LinkResult RunSendConvertedSong(song::SongImage& song, int destination, int* blocksSent);
    LinkResult RunConvertSongToFile(const std::string& path, int songNumber, int32_t withAmbitHeader,
                                    platform::FileError* fileError);
    // Runs `run` (returning a LinkResult or a bool) between the log's
    // "begin STEP" and "end STEP STATUS" lines; just runs it without a log.
    template <typename Run>
    auto Logged(const std::string& step, Run run) -> decltype(run());
    // The names the log gives the ports: the device names, else the numbers.
    std::string LogPortName(bool output) const;

    std::shared_ptr<PortLibrary> library_;
    ReceiveQueue queue_;
    LinkUi defaultUi_;
    std::atomic<LinkUi*> ui_{nullptr};
    platform::Clock* clock_ = nullptr;
    // The innermost CancelToken alive. Only the exchanges' thread makes and
    // ends tokens; the mutex keeps a request from another thread off a token
    // that is ending.
    std::atomic<CancelToken*> runningToken_{nullptr};
    mutable std::mutex tokenMutex_;
    std::atomic<TransferLog*> log_{nullptr};
};

// The flows' one way to tell what an operation came to: shows the result's
// message, when it has one, through the session's front end
// (LinkUi::ShowMessage) owned by `owner` (by no window for an unowned
// LinkResult), and returns the result. The same for the bulk-file and MIDI
// file operations' platform::Outcome.
LinkResult Tell(DeviceSession& session, const void* owner, LinkResult result);
platform::Outcome Tell(DeviceSession& session, const void* owner, platform::Outcome result);

} // namespace devicelink
