#pragma once
// Helpers of the device-link tests: the stand-in port library and a clock
// that plays a scripted device.
//
// ScriptClock is a manual clock that also delivers scheduled input: when a
// wait or a pause moves program time past a scheduled answer, the answer is
// handed to ReceiveToQueue at its time, the way the library's input thread
// would. Everything runs on the test's thread, so the pauses and time-outs
// of an exchange can be checked to the millisecond.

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
            ReceiveToQueue(bytes.data(), static_cast<int32_t>(bytes.size()));
            lock.lock();
        }
        if (deadline > now_) now_ = deadline;
        return ready();
    }
    // Delivers `bytes` when program time reaches `at`.
    void At(uint64_t at, Bytes bytes) { script_.emplace(at, std::move(bytes)); }
    void After(uint64_t delay, Bytes bytes) { At(now_ + delay, std::move(bytes)); }
    size_t Pending() const { return script_.size(); }

private:
    void DeliverUntil(uint64_t deadline, std::unique_lock<std::mutex>*) {
        for (auto it = script_.begin(); it != script_.end() && it->first <= deadline; it = script_.begin()) {
            if (it->first > now_) now_ = it->first;
            Bytes bytes = it->second;
            script_.erase(it);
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
