// novox detect [--save]: finds the NovoX on whatever ports it is connected to
// (devicelink/detect.h). Prints the pair as the other commands and the
// settings name the devices:
//   in UM-ONE
//   out UM-ONE
// and exits 0; exits 1 with one line on stderr when no NovoX answered.
// --save stores the pair as novodesk's MIDI IN and OUT devices.
// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT end the search: ports closed, nothing
// stored, "novox: cancelled", exit 1.

#include "cli/command.h"
#include "devicelink/detect.h"
#include "devicelink/device_settings.h"
#include "devicelink/transfer_log.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace cli {

namespace {

// Stopping signals are held back from the start (every thread the MIDI
// systems start inherits that) and looked at while the search waits; the
// process's default action would end it without a word.
class HeldSignals {
public:
    HeldSignals() {
        sigemptyset(&set_);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set_, sig);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    ~HeldSignals() {
        // A signal that came is dealt with (the search ended on it): it is
        // taken off, not delivered once the mask is lifted.
        timespec none{};
        while (Came()) sigtimedwait(&set_, nullptr, &none);
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    bool Came() const {
        sigset_t pending;
        sigpending(&pending);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            if (sigismember(&pending, sig) == 1) return true;
        return false;
    }

private:
    sigset_t set_{};
    sigset_t old_{};
};

int RunDetect(const std::vector<std::string>& args, devicelink::TransferLog* log) {
    bool save = false;
    for (const std::string& a : args) {
        if (a == "--save") {
            save = true;
        } else {
            return cli::UsageError("detect", "unexpected argument '" + a + "'");
        }
    }

    HeldSignals signals;
    devicelink::DetectOptions options;
    options.cancelled = [&signals] { return signals.Came(); };
    options.log = log;
    const devicelink::DetectResult result = devicelink::FindSequencer(options);

    for (const std::string& note : result.notes) std::fprintf(stderr, "novox: %s\n", note.c_str());
    if (result.outcome == devicelink::DetectResult::Outcome::Cancelled) {
        std::fprintf(stderr, "novox: cancelled%s\n", save ? "; nothing was stored" : "");
        return cli::Failed;
    }
    if (result.outcome != devicelink::DetectResult::Outcome::Found) {
        std::fprintf(stderr, "novox: %s\n", devicelink::DetectSummary(result).c_str());
        return cli::Failed;
    }
    const devicelink::DetectedPair& pair = result.pairs.front();
    for (size_t i = 1; i < result.pairs.size(); ++i)
        std::fprintf(stderr, "novox: another NovoX answered too: MIDI IN %s, MIDI OUT %s\n",
                     result.pairs[i].in.c_str(), result.pairs[i].out.c_str());
    std::printf("in %s\nout %s\n", pair.in.c_str(), pair.out.c_str());
    if (save) {
        const std::string path = devicelink::DeviceSettingsPath();
        std::string error;
        if (!devicelink::WriteDeviceSettings(path, {pair.in, pair.out}, &error)) {
            std::fprintf(stderr, "novox: the devices could not be stored: %s\n", error.c_str());
            return cli::Failed;
        }
        std::fprintf(stderr, "novox: stored as novodesk's MIDI IN and MIDI OUT devices in %s\n", path.c_str());
    }
    return cli::Ok;
}

const cli::Registration reg{"detect", "[--save]",
                            "find the NovoX on any MIDI port and print 'in NAME' and 'out NAME'; --save stores "
                            "the pair as novodesk's MIDI devices",
                            RunDetect};

} // namespace

} // namespace cli
