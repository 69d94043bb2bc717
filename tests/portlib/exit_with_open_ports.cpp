// Loads libportlynx.so, opens both ports on the simulator in the order the
// first argument names ("in-first" or "out-first"), asks for the identity,
// and then ends with the ports still open: by returning from main, or after
// unloading the library when the second argument is "unload". Prints the
// length of every callback and exits 0 when nothing went wrong on the way.
// With a third argument "reopen", both ports are first opened and closed
// 500 times, as a long session opens them for every exchange, and the
// growth of the heap in use over the last 490 times is printed.

#include "portlib/portlynx.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>
#include <mutex>
#include <string>

namespace {
std::mutex mutex;
std::condition_variable arrived;
int received = 0;

void Receive(const uint8_t*, int32_t length) {
    std::lock_guard lock(mutex);
    received += length;
    arrived.notify_all();
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) return 3;
    auto inOpen = reinterpret_cast<PFN_ENTRYinOpen>(dlsym(lib, "_ENTRYinOpen"));
    auto inStart = reinterpret_cast<PFN_ENTRYinStart>(dlsym(lib, "_ENTRYinStart"));
    auto outOpen = reinterpret_cast<PFN_ENTRYoutOpen>(dlsym(lib, "_ENTRYoutOpen"));
    auto outDump = reinterpret_cast<PFN_ENTRYoutDump>(dlsym(lib, "_ENTRYoutDump"));
    auto setId = reinterpret_cast<PFN_ENTRYcomSetDeviceID>(dlsym(lib, "_ENTRYcomSetDeviceID"));
    // The simulator is the last device: the highest number a port takes.
    for (int32_t kind : {0, 1})
        for (int32_t d = 0; d < 64; ++d) setId(kind, d);
    bool inFirst = std::strcmp(argv[2], "in-first") == 0;
    if (argc > 4 && std::strcmp(argv[4], "reopen") == 0) {
        auto inClose = reinterpret_cast<PFN_ENTRYinClose>(dlsym(lib, "_ENTRYinClose"));
        auto outClose = reinterpret_cast<PFN_ENTRYoutClose>(dlsym(lib, "_ENTRYoutClose"));
        auto inUse = [] {
            const struct mallinfo2 mi = mallinfo2();
            return static_cast<long>(mi.uordblks + mi.hblkhd);
        };
        long before = 0;
        for (int i = 0; i < 500; ++i) {
            if (i == 10) before = inUse();
            if (inFirst && !inOpen(Receive, -1)) return 4;
            if (!outOpen(-1)) return 5;
            if (!inFirst && !inOpen(Receive, -1)) return 4;
            if (!outClose() || !inClose()) return 7;
        }
        std::printf("heap growth %ld\n", inUse() - before);
    }
    if (inFirst && (!inOpen(Receive, -1) || !inStart())) return 4;
    if (!outOpen(-1)) return 5;
    if (!inFirst && (!inOpen(Receive, -1) || !inStart())) return 4;
    const uint8_t identityRequest[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    if (!outDump(identityRequest, sizeof identityRequest)) return 6;
    {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [] { return received >= 15; });
        std::printf("received %d\n", received);
    }
    if (argc > 3 && std::string(argv[3]) == "unload") dlclose(lib);
    return 0;
}
