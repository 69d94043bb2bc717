#include "devicelink/link_ui.h"

#include "devicelink/port_binding.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
LinkUi defaultUi;
std::atomic<LinkUi*> installedUi{nullptr};
// The innermost CancelToken alive. Only the exchanges' thread makes and
// ends tokens; the mutex keeps a request from another thread off a token
// that is ending.
std::atomic<CancelToken*> runningToken{nullptr};
std::mutex tokenMutex;
} // namespace

void SetLinkUi(LinkUi* ui) { installedUi.store(ui, std::memory_order_release); }

LinkUi& GetLinkUi() {
    LinkUi* ui = installedUi.load(std::memory_order_acquire);
    return ui ? *ui : defaultUi;
}

CancelToken::CancelToken() {
    std::lock_guard<std::mutex> lock(tokenMutex);
    outer_ = runningToken.load(std::memory_order_relaxed);
    runningToken.store(this, std::memory_order_release);
}

CancelToken::~CancelToken() {
    {
        std::lock_guard<std::mutex> lock(tokenMutex);
        runningToken.store(outer_, std::memory_order_release);
    }
    // The wake that a request left on the receive queue belongs to this
    // token's waits; an enclosing token that is requested is still seen by
    // every wait before it sleeps.
    if (requested_.load(std::memory_order_acquire)) GetReceiveQueue().ClearWake();
}

void CancelToken::Request() {
    requested_.store(true, std::memory_order_release);
    // A wait for an answer or a pause sleeps on the receive queue's signal.
    GetReceiveQueue().Wake();
}

bool CancelToken::Requested() const {
    for (const CancelToken* t = this; t; t = t->outer_)
        if (t->requested_.load(std::memory_order_acquire)) return true;
    return false;
}

CancelToken* RunningCancelToken() { return runningToken.load(std::memory_order_acquire); }

void RequestTransferCancel() {
    std::lock_guard<std::mutex> lock(tokenMutex);
    for (CancelToken* t = runningToken.load(std::memory_order_acquire); t; t = t->outer_) t->Request();
}

bool TransferCancelRequested() {
    const CancelToken* t = RunningCancelToken();
    return t && t->Requested();
}
