#pragma once
// Helpers of the device-link tests: the stand-in port library and a clock
// that plays a scripted device.
//
// ScriptClock is a manual clock that also delivers scheduled input: when a
// wait or a pause moves program time past a scheduled answer, the answer is
// handed to the target session's receive queue (or, without one, to
// ReceiveToQueue) at its time, the way the library's input thread
// would. Everything runs on the test's thread, so the pauses and time-outs
// of an exchange can be checked to the millisecond.

#include "devicelink/device_session.h"
#include "devicelink/port_binding.h"
#include "platform/clock.h"
#include "support/run_process.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace linktest {

using Bytes = std::vector<uint8_t>;

// The stand-in libraries, built into the build folder's test-libs (an
// absolute path: the binding loads nothing else).
inline std::string TestLibrary(const std::string& name) {
    return std::filesystem::absolute(testsupport::BuildDir() + "/test-libs/lib" + name + ".so").lexically_normal();
}

class ScriptClock final : public platform::Clock {
public:
    explicit ScriptClock(uint64_t start = 1000) : now_(start) {}
    uint64_t NowMs() override { return now_; }
    void SleepUntilMs(uint64_t deadline) override {
        DeliverUntil(deadline, nullptr);
        if (deadline > now_) now_ = deadline;
    }
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable&, uint64_t deadline,
                   const std::function<bool()>& ready) override {
        for (;;) {
            if (ready()) return true;
            auto it = script_.begin();
            if (it == script_.end() || it->first > deadline) break;
            if (it->first > now_) now_ = it->first;
            Bytes bytes = it->second;
            script_.erase(it);
            lock.unlock();
            Deliver(bytes);
            lock.lock();
        }
        if (deadline > now_) now_ = deadline;
        return ready();
    }
    // Delivers `bytes` when program time reaches `at`.
    void At(uint64_t at, Bytes bytes) { script_.emplace(at, std::move(bytes)); }
    void After(uint64_t delay, Bytes bytes) { At(now_ + delay, std::move(bytes)); }
    size_t Pending() const { return script_.size(); }
    // The session whose input the script plays.
    devicelink::DeviceSession* target = nullptr;

private:
    void DeliverUntil(uint64_t deadline, std::unique_lock<std::mutex>*) {
        for (auto it = script_.begin(); it != script_.end() && it->first <= deadline; it = script_.begin()) {
            if (it->first > now_) now_ = it->first;
            Bytes bytes = it->second;
            script_.erase(it);
            Deliver(bytes);
        }
    }
    void Deliver(const Bytes& bytes) {
        if (target) {
            target->Receive(bytes.data(), static_cast<int32_t>(bytes.size()));
        } else {
            ReceiveToQueue(bytes.data(), static_cast<int32_t>(bytes.size()));
        }
    }
    uint64_t now_;
    std::multimap<uint64_t, Bytes> script_;
};

// The stand-in library's test controls, looked up in the loaded module.
struct FakeLibrary {
    void* handle = nullptr;
    void (*setResponder)(void (*)(const uint8_t*, int32_t)) = nullptr;
    void (*setDeviceCount)(int32_t) = nullptr;
    void (*refuseDumps)(int32_t) = nullptr;
    void (*failDumps)(int32_t) = nullptr;
    int32_t (*callCount)() = nullptr;
    int32_t (*isOpen)(int32_t) = nullptr;
    ReceiveCallback (*callback)() = nullptr;
    void (*reset)() = nullptr;

    bool Open(const std::string& path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        auto sym = [&](const char* n) { return dlsym(handle, n); };
        setResponder = reinterpret_cast<decltype(setResponder)>(sym("FakeSetResponder"));
        setDeviceCount = reinterpret_cast<decltype(setDeviceCount)>(sym("FakeSetDeviceCount"));
        refuseDumps = reinterpret_cast<decltype(refuseDumps)>(sym("FakeRefuseDumps"));
        failDumps = reinterpret_cast<decltype(failDumps)>(sym("FakeFailDumps"));
        callCount = reinterpret_cast<decltype(callCount)>(sym("FakeCallCount"));
        isOpen = reinterpret_cast<decltype(isOpen)>(sym("FakeIsOpen"));
        callback = reinterpret_cast<decltype(callback)>(sym("FakeCallback"));
        reset = reinterpret_cast<decltype(reset)>(sym("FakeReset"));
        return setResponder && reset;
    }
    void Close() {
        if (handle) dlclose(handle);
        handle = nullptr;
    }
};

} // namespace linktest

#include "devicelink/link_ui.h"
#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <memory>

namespace linktest {

// Every call the exchanges make on the front-end seam, as text.
class RecordingUi final : public devicelink::LinkUi {
public:
    int RepaintIntervalMs() const override { return repaintIntervalMs; }
    int repaintIntervalMs = 0;
    void ShowStatus(devicelink::StatusWindow w) override {
        Log(w == devicelink::StatusWindow::Connect ? "show connect" : "show converting");
    }
    void HideStatus(devicelink::StatusWindow w) override {
        Log(w == devicelink::StatusWindow::Connect ? "hide connect" : "hide converting");
    }
    void OpenProgress(devicelink::ProgressWindow w) override {
        Log(w == devicelink::ProgressWindow::Send ? "open send" : "open receive");
    }
    void SetRange(int32_t minimum, int32_t maximum) override {
        Log("range " + std::to_string(minimum) + " " + std::to_string(maximum));
    }
    void SetPos(int32_t position) override {
        positions.push_back(position);
        lastPos = position;
    }
    void CloseProgress() override { Log("close progress"); }
    void SetWaitCursor(bool wait) override { Log(wait ? "wait cursor" : "arrow cursor"); }
    void DuringWait() override { ++waits; }
    bool CancelRequested() override { return cancelAfterWaits >= 0 && waits > cancelAfterWaits; }
    void Log(const std::string& s) { calls.push_back(s); }
    std::vector<std::string> calls;
    std::vector<int32_t> positions;
    int32_t lastPos = -1;
    int waits = 0;
    int cancelAfterWaits = -1; // >= 0: cancel once more waits than this began
};

// A sequencer played on the ScriptClock: it answers what the program sends
// after a short delay, as configured by the test.
struct ScriptedSequencer {
    ScriptClock* clock = nullptr;
    std::vector<std::pair<uint64_t, Bytes>> sent; // program time, message
    uint64_t replyDelay = 5;
    bool answerIdentity = true;
    Bytes identityReply = {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x04, 0x34, 0x01, 0x00, 0x00, 0x00, 0xF7};
    bool acceptBulkMode = true;
    bool answerQueries = true;
    bool inBulkMode = false;
    bool answerLists = true;
    Bytes songList;               // 331 bytes; built from songSizes when empty
    std::array<Bytes, 2> patternLists;
    std::vector<Bytes> dump;      // the answer to the dump-all request
    std::map<int, std::vector<Bytes>> songDumps;
    uint64_t blockInterval = 51;  // a 158-byte block's wire time
    std::vector<uint64_t> dumpTimes; // when set: block i this long after the request

    void OnMessage(const Bytes& m);
    uint64_t TimeOf(const Bytes& prefix, size_t nth = 0) const {
        for (const auto& [t, b] : sent)
            if (b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin()) && nth-- == 0) return t;
        return 0;
    }
    size_t CountOf(const Bytes& prefix) const {
        size_t n = 0;
        for (const auto& [t, b] : sent)
            if (b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin())) ++n;
        return n;
    }
};

// A 331-byte song-list reply with the given sizes (blocks) for songs 1-20.
Bytes SongListReply(const std::vector<int>& sizes);
// A 523-byte pattern-list reply for half nn with the given sizes.
Bytes PatternListReply(int half, const std::vector<int>& sizes);
// A song block (158 bytes) of song `number`, address low `address`, with
// a fill byte in its data and a correct checksum.
Bytes SongBlock(int number, int address, uint8_t fill, bool pattern = false);

// The stand-in library bound, the scripted sequencer answering, the script
// clock installed, messages recorded: the frame of every exchange test.
class ScriptedDeviceTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::vector<std::string> Messages() const { return box.recorder.Texts(); }
    ScriptClock clock{1000};
    devicelink::DeviceSession session;
    ScriptedSequencer device;
    FakeLibrary fake;
    RecordingUi ui;
    platform::ScopedMessageRecorder box;
};

} // namespace linktest
