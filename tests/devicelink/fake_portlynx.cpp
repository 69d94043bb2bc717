// A stand-in for the port library with the same fourteen exports: its
// "device" is the test itself. Every message written to the output port is
// handed to the test's responder on the calling thread; the test answers by
// calling the receive callback (or ReceiveToQueue) itself. Built a second
// time without _ENTRYoutDump to check that an incomplete library is refused.

#include "portlib/portlynx.h"

#include <cstring>
#include <string>

namespace {
ReceiveCallback callback = nullptr;
int32_t deviceCount = 2;
int32_t inDevice = 0;
int32_t outDevice = 0;
bool inOpen = false;
bool outOpen = false;
uint32_t inResult = 0;
uint32_t outResult = 0;
int32_t refuseDumps = 0; // the next n dumps find no free output slot
bool failDumps = false;  // dumps fail with a system result
int32_t calls = 0;       // every export counts
void (*responder)(const uint8_t*, int32_t) = nullptr;
} // namespace

extern "C" {

// --- Test control ------------------------------------------------------------

__attribute__((visibility("default"))) void FakeSetResponder(void (*r)(const uint8_t*, int32_t)) { responder = r; }
__attribute__((visibility("default"))) void FakeSetDeviceCount(int32_t n) { deviceCount = n; }
__attribute__((visibility("default"))) void FakeRefuseDumps(int32_t n) { refuseDumps = n; }
__attribute__((visibility("default"))) void FakeFailDumps(int32_t on) { failDumps = on != 0; }
__attribute__((visibility("default"))) int32_t FakeCallCount() { return calls; }
__attribute__((visibility("default"))) int32_t FakeIsOpen(int32_t kind) { return kind == 1 ? inOpen : outOpen; }
__attribute__((visibility("default"))) ReceiveCallback FakeCallback() { return callback; }
__attribute__((visibility("default"))) void FakeReset() {
    callback = nullptr;
    deviceCount = 2;
    inDevice = outDevice = 0;
    inOpen = outOpen = false;
    inResult = outResult = 0;
    refuseDumps = 0;
    failDumps = false;
    calls = 0;
    responder = nullptr;
}

// --- The fourteen exports -----------------------------------------------------

int32_t _ENTRYctrlGetSysCurInstrument(char* out, int32_t capacity) {
    ++calls;
    if (out && capacity > 0) out[0] = 0;
    return 0;
}

int32_t _ENTRYctrlSelectDevice(const char*, const char*, const char*) {
    ++calls;
    return 1;
}

int32_t _ENTRYcomSetDeviceID(int32_t kind, int32_t number) {
    ++calls;
    int32_t& d = kind == 1 ? inDevice : outDevice;
    const int32_t previous = d;
    if (static_cast<uint32_t>(number) < static_cast<uint32_t>(deviceCount)) d = number;
    return previous;
}

int32_t _ENTRYcomGetDeviceID(int32_t kind) {
    ++calls;
    return kind == 1 ? inDevice : outDevice;
}

uint32_t _ENTRYcomGetErrorText(int32_t, char* out, int32_t capacity) {
    ++calls;
    if (out && capacity > 0) out[0] = 0;
    return 0;
}

uint32_t _ENTRYcomGetLastResult(int32_t kind) {
    ++calls;
    return kind == 1 ? inResult : outResult;
}

int32_t _ENTRYinOpen(ReceiveCallback cb, int32_t number) {
    ++calls;
    inResult = 0;
    if (inOpen) return 1;
    if (number != -1) inDevice = number;
    callback = cb;
    if (inDevice < 0 || inDevice >= deviceCount) {
        inResult = 2;
        return 0;
    }
    inOpen = true;
    return 1;
}

int32_t _ENTRYinClose(void) {
    ++calls;
    inOpen = false;
    return 1;
}

int32_t _ENTRYinStart(void) {
    ++calls;
    return 1;
}

int32_t _ENTRYinStop(void) {
    ++calls;
    return 1;
}

int32_t _ENTRYoutOpen(int32_t number) {
    ++calls;
    outResult = 0;
    if (outOpen) return 1;
    if (number != -1) outDevice = number;
    if (outDevice < 0 || outDevice >= deviceCount) {
        outResult = 2;
        return 0;
    }
    outOpen = true;
    return 1;
}

int32_t _ENTRYoutClose(void) {
    ++calls;
    outOpen = false;
    return 1;
}

static int32_t Dump(const uint8_t* bytes, int32_t length) {
    outResult = 0;
    if (!bytes || length <= 0) return 0;
    if (!outOpen && _ENTRYoutOpen(-1) == 0) return 0;
    if (failDumps) {
        outResult = 1;
        return 0;
    }
    if (refuseDumps > 0) {
        --refuseDumps;
        return 0;
    }
    if (responder) responder(bytes, length);
    return 1;
}

int32_t _ENTRYoutWrite(const uint8_t* bytes, int32_t length) {
    ++calls;
    return Dump(bytes, length);
}

#ifndef FAKE_PORTLYNX_WITHOUT_OUTDUMP
int32_t _ENTRYoutDump(const uint8_t* bytes, int32_t length) {
    ++calls;
    return Dump(bytes, length);
}
#endif

} // extern "C"
