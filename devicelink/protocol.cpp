#include "devicelink/protocol.h"

#include "bulkfile/bulk_file.h"
#include "bulkfile/sysex_buffer.h"
#include "devicelink/device_session.h"
#include "devicelink/link_ui.h"
#include "devicelink/port_binding.h"
#include "devicelink/transfer.h"
#include "devicelink/transfer_log.h"
#include "platform/clock.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

using bulkfile::FreeMemoryOf;
using bulkfile::ReadBulkFileListsInto;
using bulkfile::kPatternListAreaSize;
using bulkfile::kSongListAreaSize;

namespace devicelink {
namespace {

template <size_t N>
bool StartsWith(const uint8_t* message, size_t length, const uint8_t (&expected)[N]) {
    return length >= N && std::memcmp(message, expected, N) == 0;
}

} // namespace

bool IsSequencerIdentityReply(const uint8_t* message, size_t length) {
    if (length != sizeof kIdentityReplyPattern) return false;
    for (size_t i = 0; i < length; ++i)
        if (kIdentityReplyPattern[i] != 0xFF && kIdentityReplyPattern[i] != message[i]) return false;
    return true;
}

DeviceSession::DeviceSession() = default;

void DeviceSession::SetLinkUi(LinkUi* ui) { ui_.store(ui, std::memory_order_release); }

LinkUi& DeviceSession::GetLinkUi() const {
    LinkUi* ui = ui_.load(std::memory_order_acquire);
    return ui ? *ui : const_cast<LinkUi&>(defaultUi_);
}

void DeviceSession::SetClock(platform::Clock* clock) {
    clock_ = clock;
    queue_.SetClock(clock);
}

LinkResult Tell(DeviceSession& session, const void* owner, LinkResult result) {
    if (!result.Message().empty())
        session.GetLinkUi().ShowMessage(result.Unowned() ? nullptr : owner, result.Message());
    return result;
}

platform::Outcome Tell(DeviceSession& session, const void* owner, platform::Outcome result) {
    if (!result.Message().empty()) session.GetLinkUi().ShowMessage(owner, result.Message());
    return result;
}

platform::Clock& DeviceSession::GetClock() const { return clock_ ? *clock_ : platform::GetClock(); }

uint64_t DeviceSession::NowMs() const { return GetClock().NowMs(); }

CancelToken* DeviceSession::RunningCancelToken() const { return runningToken_.load(std::memory_order_acquire); }

void DeviceSession::RequestTransferCancel() {
    std::lock_guard<std::mutex> lock(tokenMutex_);
    CancelToken* running = runningToken_.load(std::memory_order_acquire);
    if (TransferLog* log = GetTransferLog(); log && running) log->Cancel(NowMs());
    for (CancelToken* t = running; t; t = t->outer_) t->Request();
}

bool DeviceSession::TransferCancelRequested() const {
    const CancelToken* t = RunningCancelToken();
    return t && t->Requested();
}

// Program milliseconds that `realMs` of real time take on the program clock.
uint64_t DeviceSession::ProgramSpan(int realMs) const {
    if (realMs <= 0) return 0;
    double scale = 1.0;
    if (auto* scaled = dynamic_cast<platform::ScaledClock*>(&GetClock())) scale = scaled->Scale();
    return std::max<uint64_t>(1, static_cast<uint64_t>(realMs * scale));
}

void DeviceSession::RunWaitHook() {
    LinkUi& ui = GetLinkUi();
    ui.DuringWait();
    // The front end's Cancel belongs to the exchange whose window is up: the
    // innermost token, never a later exchange.
    if (ui.CancelRequested()) {
        if (CancelToken* running = RunningCancelToken()) {
            if (TransferLog* log = GetTransferLog(); log && !running->Requested()) log->Cancel(NowMs());
            running->Request();
        }
    }
}

// Sleeps until `deadline` (or, with forMessage, until a message can be read)
// on the receive queue's signal, calling the front end's hook at the start
// and every repaint interval. A cancellable wait also ends on a cancel.
DeviceSession::WaitEnd DeviceSession::Wait(uint64_t deadline, bool forMessage, bool cancellable) {
    RunWaitHook();
    const uint64_t slice = ProgramSpan(GetLinkUi().RepaintIntervalMs());
    for (;;) {
        if (forMessage && !queue_.Empty()) return WaitEnd::Message;
        if (cancellable && Cancelled()) return WaitEnd::Cancelled;
        if (PortsGone()) return WaitEnd::Gone;
        const uint64_t now = NowMs();
        if (now >= deadline) return WaitEnd::Deadline;
        const uint64_t end = slice ? std::min(deadline, now + slice) : deadline;
        if (forMessage) {
            queue_.WaitForMessage(end, cancellable);
        } else {
            queue_.SleepUntil(end, cancellable);
        }
        if (slice) RunWaitHook();
    }
}

void DeviceSession::Send(const uint8_t* bytes, uint32_t length) { SendToDevice(bytes, length, outDeviceNumber); }

// The identity and bulk-mode loops: read what comes, every message that is
// not the expected one restarts the 3-second time-out, and the whole loop
// still ends after kHandshakeTotalLimitMs.
template <typename Match>
DeviceSession::Answer DeviceSession::AwaitAnswer(Match match, bool cancellable) {
    // A time-out has passed when more than the limit has gone by since
    // start; 64-bit program time never wraps.
    auto expired = [this](uint64_t start, uint64_t limit) { return NowMs() - start > limit; };
    std::array<uint8_t, 16> buffer{};
    const uint64_t loopStart = NowMs();
    uint64_t start = loopStart;
    deviceDoneFlag = false;
    while (!deviceDoneFlag) {
        if (expired(start, kAnswerTimeoutMs) || expired(loopStart, kHandshakeTotalLimitMs)) return Answer::TimedOut;
        if (PortsGone() && queue_.Empty()) return Answer::Gone;
        const int32_t n = ReadMessage(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (n > 0) {
            StripRealTimeBytes(buffer.data(), static_cast<size_t>(n));
            if (match(buffer.data(), static_cast<size_t>(n))) {
                deviceDoneFlag = true;
            } else {
                start = NowMs();
            }
            continue;
        }
        const uint64_t deadline = std::min(start + kAnswerTimeoutMs, loopStart + kHandshakeTotalLimitMs) + 1;
        if (Wait(deadline, true, cancellable) == WaitEnd::Cancelled) return Answer::Cancelled;
    }
    return Answer::Matched;
}

LinkResult DeviceSession::ConnectionLost() {
    return PortsGone() && queue_.TakeGoneReport() ? LinkResult::Error(kMsgNoIdentity) : LinkResult::Error();
}

bool IsForeignMessage(const uint8_t* message, size_t length) {
    return length >= 2 && message[0] == 0xF0 && message[1] != 0x43 && message[1] != 0x7E && message[1] != 0x7F;
}

bool DeviceSession::Pause(uint64_t ms) {
    const uint64_t now = NowMs();
    if (TransferLog* log = GetTransferLog()) log->Pause(now, ms);
    return Wait(now + ms, false, true) != WaitEnd::Cancelled;
}

void DeviceSession::PauseUninterrupted(uint64_t ms) {
    const uint64_t now = NowMs();
    if (TransferLog* log = GetTransferLog()) log->Pause(now, ms);
    Wait(now + ms, false, false);
}

bool DeviceSession::WaitForAnswer(uint64_t deadlineMs) { return Wait(deadlineMs, true, true) == WaitEnd::Message; }

bool DeviceSession::WaitForAnswerUninterrupted(uint64_t deadlineMs) {
    return Wait(deadlineMs, true, false) == WaitEnd::Message;
}

bool DeviceSession::SendMessage(const uint8_t* bytes, uint32_t length) {
    // Nothing goes out once the exchange was cancelled: a block, a song's
    // piece or the erase-all prelude after a cancel would change the memory
    // the user asked to leave alone.
    if (Cancelled()) return false;
    const uint64_t start = NowMs();
    for (;;) {
        switch (SendToDeviceChecked(bytes, length, outDeviceNumber)) {
        case SendOutcome::Sent:
            return true;
        case SendOutcome::NoFreeSlot:
            // All output slots are still in the driver's hands: one comes
            // free when its message has left the line, so wait about one
            // message's wire time and try again - never drop the message.
            if (NowMs() - start > kSlotWaitLimitMs) return false;
            if (!Pause(std::max<uint64_t>(1, WireTimeMs(length)))) return false;
            break;
        default:
            return false;
        }
    }
}

LinkResult DeviceSession::RunEnterBulkMode() {
    // The connection check is an exchange of its own: a cancel of it ends
    // only it (and the command's caller sees the failure).
    CancelToken cancel(*this);
    LinkUi& ui = GetLinkUi();
    ui.SetWaitCursor(true);
    ui.ShowStatus(StatusWindow::Connect);
    bool bulkModeSent = false;
    auto fail = [&](const char* message) {
        ui.HideStatus(StatusWindow::Connect);
        ui.SetWaitCursor(false);
        LinkResult result = message ? LinkResult::Error(message) : LinkResult::Cancelled();
        // A cancel after the switch: take the device out of bulk mode again.
        if (bulkModeSent && !message) SendToDevice(kBulkModeOff, sizeof kBulkModeOff, outDeviceNumber);
        CloseInputPort();
        CloseOutputPort();
        return result;
    };
    // The device went away during the handshake: nothing more is sent, and
    // the connection message is carried once.
    auto lost = [&] {
        ui.HideStatus(StatusWindow::Connect);
        ui.SetWaitCursor(false);
        LinkResult result = ConnectionLost();
        CloseInputPort();
        CloseOutputPort();
        return result;
    };

    // Every command looks its devices up again by name: a device that was
    // unplugged and came back, or one added meanwhile, may sit at another
    // number now (a stale number would open whatever is there).
    if (!inDeviceName.empty()) inDeviceNumber = FindInputDevice(inDeviceName);
    if (!outDeviceName.empty()) outDeviceNumber = FindOutputDevice(outDeviceName);
    if (OpenInputPort(inDeviceNumber) != 0 || !IsInputPortOn(inDeviceNumber))
        return fail(inDeviceNumber == -1 ? kMsgNoDevice : kMsgDeviceInUse);
    if (OpenOutputPort(outDeviceNumber) != 0 || !IsOutputPortOn(outDeviceNumber))
        return fail(outDeviceNumber == -1 ? kMsgNoDevice : kMsgDeviceInUse);

    // Identity: any version of this sequencer's identity reply will do.
    if (!Pause(kShortRequestPauseMs)) return fail(nullptr);
    Send(kIdentityRequest, sizeof kIdentityRequest);
    switch (AwaitAnswer(IsSequencerIdentityReply, true)) {
    case Answer::Gone:
        return lost();
    case Answer::TimedOut:
        return fail(kMsgNoIdentity);
    case Answer::Cancelled:
        return fail(nullptr);
    case Answer::Matched:
        break;
    }
    if (Cancelled()) return fail(nullptr);

    // Switch: the device acknowledges bulk mode on; whatever comes first (or
    // nothing within 3 s) is dropped unexamined - the query decides. Another
    // device's message is not the acknowledgement: it is skipped, or the
    // acknowledgement would stay behind to answer the query and the query's
    // own answer would be taken for the next exchange's.
    Send(kBulkModeOn, sizeof kBulkModeOn);
    bulkModeSent = true;
    if (!Pause(kBulkSwitchPauseMs)) return fail(nullptr);
    deviceDoneFlag = false;
    {
        const uint64_t start = NowMs();
        for (;;) {
            if (!WaitForAnswer(start + kAnswerTimeoutMs + 1)) {
                if (Cancelled()) return fail(nullptr);
                break;
            }
            std::array<uint8_t, 16> dropped{};
            const int32_t n = ReadMessage(dropped.data(), static_cast<uint32_t>(dropped.size()));
            if (n <= 0 || !IsForeignMessage(dropped.data(), static_cast<size_t>(n))) break;
        }
    }

    // Confirm.
    if (!Pause(kShortRequestPauseMs)) return fail(nullptr);
    Send(kBulkModeQuery, sizeof kBulkModeQuery);
    switch (AwaitAnswer([](const uint8_t* m, size_t n) { return StartsWith(m, n, kBulkModeOn); }, true)) {
    case Answer::Gone:
        return lost();
    case Answer::TimedOut:
        return fail(kMsgNoBulkMode);
    case Answer::Cancelled:
        return fail(nullptr);
    case Answer::Matched:
        break;
    }

    ui.HideStatus(StatusWindow::Connect);
    ui.SetWaitCursor(false);
    return LinkResult::Success();
}

LinkResult DeviceSession::RunLeaveBulkMode() {
    LinkUi& ui = GetLinkUi();
    ui.SetWaitCursor(true);
    // A device that is gone cannot be taken out of bulk mode: nothing is
    // sent, and the result carries the loss unless a step before did.
    auto gone = [&] {
        CloseInputPort();
        CloseOutputPort();
        ui.SetWaitCursor(false);
        return ConnectionLost();
    };
    if (PortsGone()) return gone();
    // Leaving bulk mode is how every command ends, a cancelled one too, so
    // these steps do not stop on a cancel.
    PauseUninterrupted(kShortRequestPauseMs);
    Send(kBulkModeOff, sizeof kBulkModeOff);
    PauseUninterrupted(kBulkSwitchPauseMs);
    PauseUninterrupted(kShortRequestPauseMs);
    Send(kBulkModeQuery, sizeof kBulkModeQuery);
    LinkResult result = LinkResult::Success();
    const Answer answer = AwaitAnswer([](const uint8_t* m, size_t n) { return StartsWith(m, n, kBulkModeOff); }, false);
    if (answer == Answer::Gone) return gone();
    if (answer != Answer::Matched) {
        ui.SetWaitCursor(false);
        result = LinkResult::Error(kMsgBulkModeError);
    }
    CloseInputPort();
    CloseOutputPort();
    ui.SetWaitCursor(false);
    return result;
}

void DeviceSession::LeaveBulkModeAtExit() {
    if (TransferLog* log = GetTransferLog()) log->Begin(NowMs(), "bulk-mode-off-at-exit");
    PauseUninterrupted(kShortRequestPauseMs);
    Send(kBulkModeOff, sizeof kBulkModeOff);
    CloseInputPort();
    CloseOutputPort();
    GetLinkUi().SetWaitCursor(false);
    if (TransferLog* log = GetTransferLog()) log->End(NowMs(), "bulk-mode-off-at-exit", "ok");
}

LinkResult DeviceSession::RunRequestSongList() {
    std::array<uint8_t, kSongListAreaSize> buffer{};
    deviceSongList.fill(0);
    deviceDoneFlag = false;
    if (!Pause(kShortRequestPauseMs)) return LinkResult::Cancelled();
    Send(kSongListRequest, sizeof kSongListRequest);
    uint64_t start = NowMs();
    while (!deviceDoneFlag) {
        if (NowMs() - start > kAnswerTimeoutMs) return LinkResult::Error(kMsgListError);
        if (PortsGone() && queue_.Empty()) return ConnectionLost();
        const int32_t n = ReadMessage(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (n > 0) {
            // Another device's message is not an answer: skipped.
            if (IsForeignMessage(buffer.data(), static_cast<size_t>(n))) continue;
            StripRealTimeBytes(buffer.data(), buffer.size());
            if (!StartsWith(buffer.data(), buffer.size(), kSongListReplyHeader))
                return LinkResult::Error(kMsgListError);
            deviceDoneFlag = true;
            continue;
        }
        if (!WaitForAnswer(start + kAnswerTimeoutMs + 1) && Cancelled()) return LinkResult::Cancelled();
    }
    // The 320 data bytes (20 entries) follow the 9-byte header; the checksum
    // is not verified.
    std::memcpy(deviceSongList.data(), buffer.data() + 9, 320);
    return LinkResult::Success();
}

LinkResult DeviceSession::RunRequestPatternList() {
    std::array<uint8_t, kPatternListAreaSize> buffer{};
    devicePatternList.fill(0);
    int half = 0;
    deviceDoneFlag = false;
    uint8_t request[sizeof kPatternListRequest];
    std::memcpy(request, kPatternListRequest, sizeof request);
    if (!Pause(kFirstPatternPauseMs)) return LinkResult::Cancelled();
    request[6] = 0x00;
    Send(request, sizeof request);
    uint64_t start = NowMs();
    while (!deviceDoneFlag) {
        if (NowMs() - start > kAnswerTimeoutMs) return LinkResult::Error(kMsgListError);
        if (PortsGone() && queue_.Empty()) return ConnectionLost();
        const int32_t n = ReadMessage(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (n > 0) {
            if (IsForeignMessage(buffer.data(), static_cast<size_t>(n))) continue;
            // Compared as read; byte 8 (the half) is not looked at, and the
            // halves are stored in arrival order.
            if (!StartsWith(buffer.data(), buffer.size(), kPatternListReplyHeader))
                return LinkResult::Error(kMsgListError);
            std::memcpy(devicePatternList.data() + half * 512, buffer.data() + 9, 512);
            ++half;
            if (half == 1) {
                if (!Pause(kSecondPatternPauseMs)) return LinkResult::Cancelled();
                request[6] = 0x01;
                Send(request, sizeof request);
                start = NowMs();
            } else {
                deviceDoneFlag = true;
            }
            continue;
        }
        if (!WaitForAnswer(start + kAnswerTimeoutMs + 1) && Cancelled()) return LinkResult::Cancelled();
    }
    StripRealTimeBytes(devicePatternList.data(), devicePatternList.size());
    return LinkResult::Success();
}

// A clear goes out only when no cancel was seen before it, in the pause
// ahead of it included; the pause after it lets the device finish.
bool DeviceSession::SendClear(const uint8_t* bytes, uint32_t length) {
    if (Cancelled() || !Pause(kShortRequestPauseMs)) return false;
    Send(bytes, length);
    PauseUninterrupted(kShortRequestPauseMs);
    return true;
}

// ClearSong and ClearPattern: devicelink/session_log.cpp.

int DeviceSession::FreeMemory() const { return FreeMemoryOf(deviceSongList.data(), devicePatternList.data()); }

platform::Outcome DeviceSession::ReadBulkFileLists(const std::string& path) {
    return ReadBulkFileListsInto(path, fileSongList, filePatternList);
}

void StripRealTimeBytes(uint8_t* buffer, size_t length) {
    if (!buffer || length == 0) return;
    std::vector<uint8_t> copy(buffer, buffer + length);
    size_t out = 0;
    for (uint8_t b : copy) {
        if (b != 0xF8 && b != 0xFE) buffer[out++] = b;
    }
}

} // namespace devicelink
