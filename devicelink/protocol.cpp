#include "devicelink/protocol.h"

#include "bulkfile/bulk_file.h"
#include "devicelink/link_ui.h"
#include "devicelink/port_binding.h"
#include "bulkfile/sysex_buffer.h"
#include "devicelink/transfer.h"
#include "platform/clock.h"
#include "platform/messagebox.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

bool deviceDoneFlag = false;

namespace devicelink {
namespace {

// Program milliseconds that `realMs` of real time take on the program clock.
uint64_t ProgramSpan(int realMs) {
    if (realMs <= 0) return 0;
    double scale = 1.0;
    if (auto* scaled = dynamic_cast<platform::ScaledClock*>(&platform::GetClock())) scale = scaled->Scale();
    return std::max<uint64_t>(1, static_cast<uint64_t>(realMs * scale));
}

void RunWaitHook() {
    LinkUi& ui = GetLinkUi();
    ui.DuringWait();
    // The front end's Cancel belongs to the exchange whose window is up: the
    // innermost token, never a later exchange.
    if (ui.CancelRequested()) {
        if (CancelToken* running = RunningCancelToken()) running->Request();
    }
}

enum class WaitEnd { Message, Deadline, Cancelled, Gone };

// Sleeps until `deadline` (or, with forMessage, until a message can be read)
// on the receive queue's signal, calling the front end's hook at the start
// and every repaint interval. A cancellable wait also ends on a cancel.
WaitEnd Wait(uint64_t deadline, bool forMessage, bool cancellable) {
    RunWaitHook();
    ReceiveQueue& queue = GetReceiveQueue();
    const uint64_t slice = ProgramSpan(GetLinkUi().RepaintIntervalMs());
    for (;;) {
        if (forMessage && !queue.Empty()) return WaitEnd::Message;
        if (cancellable && Cancelled()) return WaitEnd::Cancelled;
        if (PortsGone()) return WaitEnd::Gone;
        const uint64_t now = platform::NowMs();
        if (now >= deadline) return WaitEnd::Deadline;
        const uint64_t end = slice ? std::min(deadline, now + slice) : deadline;
        if (forMessage) {
            queue.WaitForMessage(end, cancellable);
        } else {
            queue.SleepUntil(end, cancellable);
        }
        if (slice) RunWaitHook();
    }
}

// A time-out has passed when more than the limit has gone by since start;
// 64-bit program time never wraps.
bool Expired(uint64_t start, uint64_t limit) { return platform::NowMs() - start > limit; }

void Send(const uint8_t* bytes, uint32_t length) { SendToDevice(bytes, length, outDeviceNumber); }

template <size_t N>
void Send(const uint8_t (&message)[N]) {
    Send(message, static_cast<uint32_t>(N));
}

bool MatchesIdentityReply(const uint8_t* message, size_t length) {
    if (length < sizeof kIdentityReplyPattern) return false;
    for (size_t i = 0; i < sizeof kIdentityReplyPattern; ++i) {
        if (kIdentityReplyPattern[i] != 0xFF && kIdentityReplyPattern[i] != message[i]) return false;
    }
    return true;
}

template <size_t N>
bool StartsWith(const uint8_t* message, size_t length, const uint8_t (&expected)[N]) {
    return length >= N && std::memcmp(message, expected, N) == 0;
}

enum class Answer { Matched, TimedOut, Cancelled, Gone };

// The identity and bulk-mode loops: read what comes, every message that is
// not the expected one restarts the 3-second time-out, and the whole loop
// still ends after kHandshakeTotalLimitMs.
template <typename Match>
Answer AwaitAnswer(Match match, bool cancellable) {
    std::array<uint8_t, 16> buffer{};
    const uint64_t loopStart = platform::NowMs();
    uint64_t start = loopStart;
    deviceDoneFlag = false;
    while (!deviceDoneFlag) {
        if (Expired(start, kAnswerTimeoutMs) || Expired(loopStart, kHandshakeTotalLimitMs)) return Answer::TimedOut;
        if (PortsGone() && GetReceiveQueue().Empty()) return Answer::Gone;
        const int32_t n = ReadMessage(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (n > 0) {
            StripRealTimeBytes(buffer.data(), static_cast<size_t>(n));
            if (match(buffer.data(), static_cast<size_t>(n))) {
                deviceDoneFlag = true;
            } else {
                start = platform::NowMs();
            }
            continue;
        }
        const uint64_t deadline = std::min(start + kAnswerTimeoutMs, loopStart + kHandshakeTotalLimitMs) + 1;
        if (Wait(deadline, true, cancellable) == WaitEnd::Cancelled) return Answer::Cancelled;
    }
    return Answer::Matched;
}

} // namespace

bool Cancelled() { return TransferCancelRequested(); }

bool PortsGone() { return DevicePortsGone(); }

const char* LostConnectionMessage() {
    return PortsGone() && GetReceiveQueue().TakeGoneReport() ? kMsgNoIdentity : nullptr;
}

bool IsForeignMessage(const uint8_t* message, size_t length) {
    return length >= 2 && message[0] == 0xF0 && message[1] != 0x43 && message[1] != 0x7E && message[1] != 0x7F;
}

bool Pause(uint64_t ms) { return Wait(platform::NowMs() + ms, false, true) != WaitEnd::Cancelled; }

void PauseUninterrupted(uint64_t ms) { Wait(platform::NowMs() + ms, false, false); }

bool WaitForAnswer(uint64_t deadlineMs) { return Wait(deadlineMs, true, true) == WaitEnd::Message; }

bool WaitForAnswerUninterrupted(uint64_t deadlineMs) { return Wait(deadlineMs, true, false) == WaitEnd::Message; }

bool SendMessage(const uint8_t* bytes, uint32_t length) {
    // Nothing goes out once the exchange was cancelled: a block, a song's
    // piece or the erase-all prelude after a cancel would change the memory
    // the user asked to leave alone.
    if (Cancelled()) return false;
    const uint64_t start = platform::NowMs();
    for (;;) {
        switch (SendToDeviceChecked(bytes, length, outDeviceNumber)) {
        case SendOutcome::Sent:
            return true;
        case SendOutcome::NoFreeSlot:
            // All output slots are still in the driver's hands: one comes
            // free when its message has left the line, so wait about one
            // message's wire time and try again - never drop the message.
            if (Expired(start, kSlotWaitLimitMs)) return false;
            if (!Pause(std::max<uint64_t>(1, WireTimeMs(length)))) return false;
            break;
        default:
            return false;
        }
    }
}

} // namespace devicelink

using devicelink::Pause;
using devicelink::PauseUninterrupted;

void StripRealTimeBytes(uint8_t* buffer, size_t length) {
    if (!buffer || length == 0) return;
    std::vector<uint8_t> copy(buffer, buffer + length);
    size_t out = 0;
    for (uint8_t b : copy) {
        if (b != 0xF8 && b != 0xFE) buffer[out++] = b;
    }
}

int EnterBulkMode(const void* owner) {
    // The connection check is an exchange of its own: a cancel of it ends
    // only it (and the command's caller sees the failure).
    CancelToken cancel;
    LinkUi& ui = GetLinkUi();
    ui.SetWaitCursor(true);
    ui.ShowStatus(StatusWindow::Connect);
    bool bulkModeSent = false;
    auto fail = [&](const char* message) {
        ui.HideStatus(StatusWindow::Connect);
        ui.SetWaitCursor(false);
        if (message) platform::ShowMessage(owner, message);
        // A cancel after the switch: take the device out of bulk mode again.
        if (bulkModeSent && !message) SendToDevice(kBulkModeOff, sizeof kBulkModeOff, outDeviceNumber);
        CloseInputPort();
        CloseOutputPort();
        return 0;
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
    devicelink::Send(kIdentityRequest);
    switch (devicelink::AwaitAnswer(devicelink::MatchesIdentityReply, true)) {
    case devicelink::Answer::Gone:
        return fail(devicelink::LostConnectionMessage());
    case devicelink::Answer::TimedOut:
        return fail(kMsgNoIdentity);
    case devicelink::Answer::Cancelled:
        return fail(nullptr);
    case devicelink::Answer::Matched:
        break;
    }
    if (devicelink::Cancelled()) return fail(nullptr);

    // Switch: the device acknowledges bulk mode on; whatever comes first (or
    // nothing within 3 s) is dropped unexamined - the query decides. Another
    // device's message is not the acknowledgement: it is skipped, or the
    // acknowledgement would stay behind to answer the query and the query's
    // own answer would be taken for the next exchange's.
    devicelink::Send(kBulkModeOn);
    bulkModeSent = true;
    if (!Pause(kBulkSwitchPauseMs)) return fail(nullptr);
    deviceDoneFlag = false;
    {
        const uint64_t start = platform::NowMs();
        for (;;) {
            if (!devicelink::WaitForAnswer(start + kAnswerTimeoutMs + 1)) {
                if (devicelink::Cancelled()) return fail(nullptr);
                break;
            }
            std::array<uint8_t, 16> dropped{};
            const int32_t n = ReadMessage(dropped.data(), static_cast<uint32_t>(dropped.size()));
            if (n <= 0 || !devicelink::IsForeignMessage(dropped.data(), static_cast<size_t>(n))) break;
        }
    }

    // Confirm.
    if (!Pause(kShortRequestPauseMs)) return fail(nullptr);
    devicelink::Send(kBulkModeQuery);
    switch (devicelink::AwaitAnswer(
        [](const uint8_t* m, size_t n) { return devicelink::StartsWith(m, n, kBulkModeOn); }, true)) {
    case devicelink::Answer::Gone:
        return fail(devicelink::LostConnectionMessage());
    case devicelink::Answer::TimedOut:
        return fail(kMsgNoBulkMode);
    case devicelink::Answer::Cancelled:
        return fail(nullptr);
    case devicelink::Answer::Matched:
        break;
    }

    ui.HideStatus(StatusWindow::Connect);
    ui.SetWaitCursor(false);
    return 1;
}

int LeaveBulkMode(const void* owner) {
    LinkUi& ui = GetLinkUi();
    ui.SetWaitCursor(true);
    // A device that is gone cannot be taken out of bulk mode: nothing is
    // sent, and the loss is told unless a step before did.
    auto gone = [&] {
        CloseInputPort();
        CloseOutputPort();
        ui.SetWaitCursor(false);
        if (const char* message = devicelink::LostConnectionMessage()) platform::ShowMessage(owner, message);
        return 0;
    };
    if (devicelink::PortsGone()) return gone();
    // Leaving bulk mode is how every command ends, a cancelled one too, so
    // these steps do not stop on a cancel.
    PauseUninterrupted(kShortRequestPauseMs);
    devicelink::Send(kBulkModeOff);
    PauseUninterrupted(kBulkSwitchPauseMs);
    PauseUninterrupted(kShortRequestPauseMs);
    devicelink::Send(kBulkModeQuery);
    int result = 1;
    const devicelink::Answer answer = devicelink::AwaitAnswer(
        [](const uint8_t* m, size_t n) { return devicelink::StartsWith(m, n, kBulkModeOff); }, false);
    if (answer == devicelink::Answer::Gone) return gone();
    if (answer != devicelink::Answer::Matched) {
        ui.SetWaitCursor(false);
        platform::ShowMessage(owner, kMsgBulkModeError);
        result = 0;
    }
    CloseInputPort();
    CloseOutputPort();
    ui.SetWaitCursor(false);
    return result;
}

void LeaveBulkModeAtExit() {
    PauseUninterrupted(kShortRequestPauseMs);
    devicelink::Send(kBulkModeOff);
    CloseInputPort();
    CloseOutputPort();
    GetLinkUi().SetWaitCursor(false);
}

int RequestSongList(const void* owner) {
    std::array<uint8_t, kSongListAreaSize> buffer{};
    deviceSongList.fill(0);
    deviceDoneFlag = false;
    if (!Pause(kShortRequestPauseMs)) return 0;
    devicelink::Send(kSongListRequest);
    uint64_t start = platform::NowMs();
    while (!deviceDoneFlag) {
        if (devicelink::Expired(start, kAnswerTimeoutMs)) {
            platform::ShowMessage(owner, kMsgListError);
            return 0;
        }
        if (devicelink::PortsGone() && GetReceiveQueue().Empty()) {
            if (const char* message = devicelink::LostConnectionMessage()) platform::ShowMessage(owner, message);
            return 0;
        }
        const int32_t n = ReadMessage(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (n > 0) {
            // Another device's message is not an answer: skipped.
            if (devicelink::IsForeignMessage(buffer.data(), static_cast<size_t>(n))) continue;
            StripRealTimeBytes(buffer.data(), buffer.size());
            if (!devicelink::StartsWith(buffer.data(), buffer.size(), kSongListReplyHeader)) {
                platform::ShowMessage(owner, kMsgListError);
                return 0;
            }
            deviceDoneFlag = true;
            continue;
        }
        if (!devicelink::WaitForAnswer(start + kAnswerTimeoutMs + 1) && devicelink::Cancelled()) return 0;
    }
    // The 320 data bytes (20 entries) follow the 9-byte header; the checksum
    // is not verified.
    std::memcpy(deviceSongList.data(), buffer.data() + 9, 320);
    return 1;
}

int RequestPatternList(const void* owner) {
    std::array<uint8_t, kPatternListAreaSize> buffer{};
    devicePatternList.fill(0);
    int half = 0;
    deviceDoneFlag = false;
    uint8_t request[sizeof kPatternListRequest];
    std::memcpy(request, kPatternListRequest, sizeof request);
    if (!Pause(kFirstPatternPauseMs)) return 0;
    request[6] = 0x00;
    devicelink::Send(request, sizeof request);
    uint64_t start = platform::NowMs();
    while (!deviceDoneFlag) {
        if (devicelink::Expired(start, kAnswerTimeoutMs)) {
            platform::ShowMessage(owner, kMsgListError);
            return 0;
        }
        if (devicelink::PortsGone() && GetReceiveQueue().Empty()) {
            if (const char* message = devicelink::LostConnectionMessage()) platform::ShowMessage(owner, message);
            return 0;
        }
        const int32_t n = ReadMessage(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (n > 0) {
            if (devicelink::IsForeignMessage(buffer.data(), static_cast<size_t>(n))) continue;
            // Compared as read; byte 8 (the half) is not looked at, and the
            // halves are stored in arrival order.
            if (!devicelink::StartsWith(buffer.data(), buffer.size(), kPatternListReplyHeader)) {
                platform::ShowMessage(owner, kMsgListError);
                return 0;
            }
            std::memcpy(devicePatternList.data() + half * 512, buffer.data() + 9, 512);
            ++half;
            if (half == 1) {
                if (!Pause(kSecondPatternPauseMs)) return 0;
                request[6] = 0x01;
                devicelink::Send(request, sizeof request);
                start = platform::NowMs();
            } else {
                deviceDoneFlag = true;
            }
            continue;
        }
        if (!devicelink::WaitForAnswer(start + kAnswerTimeoutMs + 1) && devicelink::Cancelled()) return 0;
    }
    StripRealTimeBytes(devicePatternList.data(), devicePatternList.size());
    return 1;
}

namespace {
// A clear goes out only when no cancel was seen before it, in the pause
// ahead of it included; the pause after it lets the device finish.
bool SendClear(const SysExBuffer& message) {
    if (devicelink::Cancelled() || !Pause(kShortRequestPauseMs)) return false;
    devicelink::Send(message.Bytes(), message.Length());
    PauseUninterrupted(kShortRequestPauseMs);
    return true;
}
} // namespace

bool ClearSong(int n) { return SendClear(BuildSongClear(n)); }

bool ClearPattern(int n) { return SendClear(BuildPatternClear(n)); }
