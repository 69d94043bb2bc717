#include "devicelink/link_ui.h"

#include "devicelink/port_binding.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {
LinkUi defaultUi;
std::atomic<LinkUi*> installedUi{nullptr};
std::atomic<bool> cancelFlag{false};
} // namespace

void SetLinkUi(LinkUi* ui) { installedUi.store(ui, std::memory_order_release); }

LinkUi& GetLinkUi() {
    LinkUi* ui = installedUi.load(std::memory_order_acquire);
    return ui ? *ui : defaultUi;
}

void RequestTransferCancel() {
    cancelFlag.store(true, std::memory_order_release);
    // A wait for an answer or a pause sleeps on the receive queue's signal.
    GetReceiveQueue().Wake();
}

bool TransferCancelRequested() { return cancelFlag.load(std::memory_order_acquire); }

void ClearTransferCancel() {
    cancelFlag.store(false, std::memory_order_release);
    GetReceiveQueue().ClearWake();
}
