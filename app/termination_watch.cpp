#include "app/termination_watch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

namespace app {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal handler can reach only plain, lock-free state: the write end of
// the watch's pipe, and whether a signal came before.
std::atomic<int> signalPipe{-1};
std::atomic<bool> signalled{false};
struct sigaction previousActions[std::size(kSignals)];

void OnSignal(int sig) {
    if (signalled.exchange(true)) _exit(128 + sig);
    const int fd = signalPipe.load();
    if (fd < 0) return;
    const unsigned char number = static_cast<unsigned char>(sig);
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(fd, &number, 1);
    errno = saved;
}

} // namespace

TerminationWatch::TerminationWatch(std::function<void(int)> onMainThread, std::function<void()> cancelNow)
    : onMainThread_(std::move(onMainThread)), cancelNow_(std::move(cancelNow)) {
    // Posted calls to a context that is gone are dropped: a call still
    // queued when the watch ends never runs.
    context_ = std::make_unique<QObject>();
    if (pipe2(pipe_, O_CLOEXEC) != 0) return;
    signalled.store(false);
    signalPipe.store(pipe_[1]);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previousActions[i]);
    thread_ = std::thread([this] { Watch(); });
}

TerminationWatch::~TerminationWatch() {
    if (thread_.joinable()) {
        for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previousActions[i], nullptr);
        signalPipe.store(-1);
        const unsigned char stop = 0;
        [[maybe_unused]] const ssize_t n = write(pipe_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : pipe_)
        if (fd >= 0) close(fd);
}

void TerminationWatch::Watch() {
    for (;;) {
        unsigned char number = 0;
        const ssize_t n = read(pipe_[0], &number, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || number == 0) return;
        // The exchange running now stops at once, wherever the user-interface
        // thread waits; the rest happens on that thread.
        if (cancelNow_) cancelNow_();
        const int sig = number;
        if (!QCoreApplication::instance() ||
            !QMetaObject::invokeMethod(
                context_.get(),
                [this, sig] {
                    if (onMainThread_) onMainThread_(sig);
                    requested_.store(sig, std::memory_order_release);
                },
                Qt::QueuedConnection))
            requested_.store(sig, std::memory_order_release);
    }
}

} // namespace app
