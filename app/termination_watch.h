#pragma once
// SIGINT, SIGTERM, SIGHUP (the terminal novodesk was started from closed)
// and SIGQUIT end novodesk the way its own exit does instead of killing it
// where it stands: the running exchange is cancelled at once (a receive
// removes its unfinished file, every command leaves bulk mode on its way
// out), `onMainThread` runs on the user-interface thread with the signal's
// number (the program marks every later exchange cancelled and ends its
// event loops, which ends any open dialog), and the program ends through its
// normal exit. A second signal ends the program at once.
//
// While a TerminationWatch lives it owns those four signals: a handler that
// only writes the signal's number into a pipe, and a thread that reads the
// pipe. The handlers that were there before come back when it ends. One at
// a time per process.

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace app {

class TerminationWatch {
public:
    // `cancelNow` runs on the watch's own thread as a signal comes: it
    // cancels the running exchange wherever the user-interface thread waits
    // (DeviceSession::RequestTransferCancel, safe from any thread).
    TerminationWatch(std::function<void(int signal)> onMainThread, std::function<void()> cancelNow);
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    // The signal whose `onMainThread` has run; 0 before.
    int Requested() const { return requested_.load(std::memory_order_acquire); }

private:
    void Watch();

    std::function<void(int)> onMainThread_;
    std::function<void()> cancelNow_;
    std::unique_ptr<QObject> context_;
    std::atomic<int> requested_{0};
    int pipe_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace app
