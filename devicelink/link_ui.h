#pragma once
// What the device exchanges show while they run, and how the user stops
// them: the seam between the protocol code and a front end.
//
// The protocol and the transfers run on the calling (user-interface) thread
// and block it until they end. They call the installed LinkUi:
//   - ShowStatus / HideStatus around the connection check (Connect:
//     "Now confirming the connection...") and a song conversion
//     (Converting: "Now converting...");
//   - OpenProgress / SetRange / SetPos / CloseProgress for the send window
//     ("Now sending the bulk data...") and the receive window ("Now
//     receiving the bulk data...", or "Saving a safety copy..." for the
//     copy made before anything is replaced); SetPos is called once per
//     message, and a window shows a full bar when its maximum is 0;
//     SetPace, after SetRange, says how long one step of the position takes
//     on the line (devicelink/progress_pace.h), for a window that shows the
//     time left;
//   - SetWaitCursor(true / false) where the exchange shows the wait or the
//     arrow cursor;
//   - DuringWait() at the start of every pause and every wait for an answer,
//     and again at least every RepaintIntervalMs() milliseconds of real time
//     while the wait lasts (when that is above 0), so that the GUI can repaint
//     its windows (paint events only: no second command may start);
//   - CancelRequested() after each DuringWait(): true cancels the running
//     exchange (the innermost CancelToken below) - only that one: the next
//     exchange starts afresh.
//   - ShowMessage(owner, text) is not called by the exchanges: they return
//     their message in their result, and the flow that ran one tells it
//     (devicelink::Tell) through this hook, owned by the flow's window; the
//     default shows it with platform::ShowMessage.
//
// The default LinkUi does nothing else (novox installs one that draws
// progress on stderr when stderr is a terminal). The GUI installs its own on
// its session at start-up (devicelink/device_session.h).

#include "devicelink/progress_pace.h"
#include "platform/messagebox.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace devicelink {
class DeviceSession;

enum class StatusWindow { Connect, Converting };
// SafetyCopy: the receive of the safety copy before a command replaces
// anything ("Saving a safety copy..."), a receive in its own window.
enum class ProgressWindow { Send, Receive, SafetyCopy };

class LinkUi {
public:
    virtual ~LinkUi() = default;
    virtual void ShowStatus(StatusWindow) {}
    virtual void HideStatus(StatusWindow) {}
    virtual void OpenProgress(ProgressWindow) {}
    // Only the maximum decides the fill; the minimum is kept.
    virtual void SetRange(int32_t /*minimum*/, int32_t /*maximum*/) {}
    virtual void SetPos(int32_t /*position*/) {}
    virtual void SetPace(ProgressPace /*pace*/) {}
    virtual void CloseProgress() {}
    virtual void SetWaitCursor(bool /*wait*/) {}
    virtual void DuringWait() {}
    // Real milliseconds between DuringWait() calls in a long wait; 0 = only
    // once at the start of each wait.
    virtual int RepaintIntervalMs() const { return 0; }
    virtual bool CancelRequested() { return false; }
    // A message of an exchange's result, told by the flow (the system's
    // text, verbatim).
    virtual void ShowMessage(const void* owner, const std::string& text) { platform::ShowMessage(owner, text); }
};

// One exchange's cancel. A CancelToken is made on the thread that runs the
// exchanges of its session, at the start of an exchange (each transfer, the
// connection check) or of a whole command (novox's), and lives as long as
// it: while it lives it is its session's running one, and every cancellable pause and wait ends
// once it or a token that encloses it is requested. A request never
// outlives its token, so the next exchange always starts uncancelled.
// Tokens nest: one made while another lives is inside it; they end in the
// reverse order.
class CancelToken {
public:
    explicit CancelToken(devicelink::DeviceSession& session);
    ~CancelToken();
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;
    // Any thread: marks this token and wakes the running wait at once.
    void Request();
    // This token or one that encloses it was requested.
    bool Requested() const;

private:
    friend class devicelink::DeviceSession;
    devicelink::DeviceSession& session_;
    std::atomic<bool> requested_{false};
    CancelToken* outer_;
};

} // namespace devicelink
