#include "devicelink/link_ui.h"

#include "devicelink/device_session.h"

namespace devicelink {

CancelToken::CancelToken(devicelink::DeviceSession& session) : session_(session) {
    std::lock_guard<std::mutex> lock(session_.tokenMutex_);
    outer_ = session_.runningToken_.load(std::memory_order_relaxed);
    session_.runningToken_.store(this, std::memory_order_release);
}

CancelToken::~CancelToken() {
    {
        std::lock_guard<std::mutex> lock(session_.tokenMutex_);
        session_.runningToken_.store(outer_, std::memory_order_release);
    }
    // The wake that a request left on the receive queue belongs to this
    // token's waits; an enclosing token that is requested is still seen by
    // every wait before it sleeps.
    if (requested_.load(std::memory_order_acquire)) session_.GetReceiveQueue().ClearWake();
}

void CancelToken::Request() {
    requested_.store(true, std::memory_order_release);
    // A wait for an answer or a pause sleeps on the receive queue's signal.
    session_.GetReceiveQueue().Wake();
}

bool CancelToken::Requested() const {
    for (const CancelToken* t = this; t; t = t->outer_)
        if (t->requested_.load(std::memory_order_acquire)) return true;
    return false;
}

} // namespace devicelink
