// novox-sim: the NovoX simulator on a virtual MIDI port pair of JACK or the
// ALSA sequencer, so that novodesk, novox and other MIDI tools can talk to it
// through a real MIDI server.

#include "platform/device_lock.h"
#include "simulator/simulator.h"

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* kUsage =
    "Usage: novox-sim [--jack | --alsa] [--name NAME] [--state FILE] [--faults LIST]\n"
    "                 [--vanish-after N[:MS]]\n"
    "\n"
    "Runs the NovoX simulator on a virtual MIDI port pair until it is\n"
    "interrupted (SIGINT or SIGTERM); its memory is saved on the way out.\n"
    "\n"
    "  --jack          ports of the running JACK server\n"
    "  --alsa          ports of the ALSA sequencer (the default)\n"
    "  --name NAME     client and port name of both ports (default \"novox-sim\");\n"
    "                  the simulator listens on the writable port NAME and\n"
    "                  answers on the readable port NAME\n"
    "  --state FILE    bulk file that keeps the memory (default: $NOVOX_SIM_STATE,\n"
    "                  else $XDG_DATA_HOME/novodesk/simulator.blk)\n"
    "  --faults LIST   comma-separated faults (default: $NOVOX_SIM_FAULTS):\n"
    "                  silent, no-bulk-mode, stop-after=K, drop-block=K, noise, gap=MS,\n"
    "                  stop-receive=K, corrupt-block=K, burst, other-program\n"
    "                  (hold-output has no effect here: it belongs to the\n"
    "                  built-in port)\n"
    "  --vanish-after N[:MS]  end the process abruptly, without saving the\n"
    "                  memory, when N messages have come in and gone out in all\n"
    "                  (and MS milliseconds more): its ports disappear in the\n"
    "                  middle of a transfer, as those of an interface that is\n"
    "                  unplugged\n"
    "  --help          this text\n"
    "\n"
    "Once both ports are open it prints one line, \"novox-sim: ready\", on\n"
    "standard output. NOVOX_TIME_SCALE=k runs its output pacing k times faster;\n"
    "a JACK period carries a limited amount of MIDI data (about 4 bytes a frame),\n"
    "so keep k well below what the period allows (k = 20 is fine at 1024 frames).\n"
    "Exit status: 0 after an interrupt, 1 when the MIDI system cannot be used,\n"
    "3 when it vanished (--vanish-after),\n"
    "2 on a usage error.\n";

int Usage(const std::string& text) {
    std::fprintf(stderr, "novox-sim: %s\n%s", text.c_str(), kUsage);
    return 2;
}

void OnRtMidiError(RtMidiError::Type type, const std::string& text, void*) {
    std::fprintf(stderr, "novox-sim: %s%s\n", type == RtMidiError::WARNING ? "warning: " : "", text.c_str());
}

// Set once both ports are open; what arrives before that is dropped.
std::atomic<simulator::Simulator*> running{nullptr};

// --vanish-after: messages in and out still to go before the process ends
// as a pulled plug would end a device (0: never).
std::atomic<long> messagesLeft{0};
long vanishDelayMs = 0;

void CountMessage() {
    if (messagesLeft.load() <= 0 || messagesLeft.fetch_sub(1) != 1) return;
    if (vanishDelayMs == 0) _exit(3);
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(vanishDelayMs));
        _exit(3);
    }).detach();
}

// "N" or "N:MS", N from 1, both at most 6 digits.
bool ParseVanish(const std::string& text) {
    const size_t colon = text.find(':');
    const std::string count = text.substr(0, colon);
    const std::string delay = colon == std::string::npos ? "0" : text.substr(colon + 1);
    for (const std::string& part : {count, delay})
        if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    if (std::stol(count) == 0) return false;
    messagesLeft.store(std::stol(count));
    vanishDelayMs = std::stol(delay);
    return true;
}

void OnInput(double, std::vector<unsigned char>* message, void*) {
    simulator::Simulator* simulator = running.load(std::memory_order_acquire);
    if (simulator && message && !message->empty()) {
        // RtMidi may join several system-exclusive messages into one event
        // (see the simulator's framing): each F0 starts one.
        for (unsigned char b : *message)
            if (b == 0xF0) CountMessage();
        simulator->Receive(message->data(), message->size());
    }
}

} // namespace

int main(int argc, char** argv) {
    RtMidi::Api api = RtMidi::LINUX_ALSA;
    std::string name = "novox-sim";
    std::string statePath;
    std::string faultText;
    bool haveFaults = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--jack") {
            api = RtMidi::UNIX_JACK;
        } else if (a == "--alsa") {
            api = RtMidi::LINUX_ALSA;
        } else if (a == "--name") {
            if (!value(name) || name.empty()) return Usage("--name needs a name");
        } else if (a == "--state") {
            if (!value(statePath) || statePath.empty()) return Usage("--state needs a file");
        } else if (a == "--vanish-after") {
            std::string count;
            if (!value(count) || !ParseVanish(count))
                return Usage("--vanish-after needs a number of messages, and milliseconds after a colon");
        } else if (a == "--faults") {
            if (!value(faultText)) return Usage("--faults needs a list");
            haveFaults = true;
        } else {
            return Usage("unknown argument \"" + a + "\"");
        }
    }

    std::string error;
    simulator::Simulator::Options options = simulator::Simulator::OptionsFromEnvironment(&error);
    if (haveFaults) {
        error.clear();
        options.faults = {};
        if (!simulator::Faults::Parse(faultText, options.faults, &error)) return Usage(error);
    } else if (!error.empty()) {
        return Usage(error + " in NOVOX_SIM_FAULTS");
    }
    if (!statePath.empty()) options.statePath = statePath;

    // The memory is this program's while it runs (it is saved on the way
    // out): novox and novodesk on the built-in simulator with the same
    // memory are refused meanwhile, and so is a second novox-sim on it.
    platform::DeviceLock memoryLock;
    if (!options.statePath.empty()) {
        switch (memoryLock.Take(simulator::StateLockName(options.statePath))) {
        case platform::DeviceLock::Result::Taken:
            break;
        case platform::DeviceLock::Result::InUse:
            std::fprintf(stderr, "novox-sim: the memory %s is in use by %s (process %ld)\n", options.statePath.c_str(),
                         memoryLock.GetHolder().program.empty() ? "another program"
                                                                : memoryLock.GetHolder().program.c_str(),
                         memoryLock.GetHolder().pid);
            return 1;
        case platform::DeviceLock::Result::Failed:
            std::fprintf(stderr, "novox-sim: the memory %s cannot be locked: %s\n", options.statePath.c_str(),
                         memoryLock.Error().Text().c_str());
            return 1;
        }
    }

    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    bool compiled = false;
    for (RtMidi::Api x : apis) compiled = compiled || x == api;
    const char* system = api == RtMidi::UNIX_JACK ? "JACK" : "ALSA sequencer";
    if (!compiled) {
        std::fprintf(stderr, "novox-sim: this RtMidi was built without %s support\n", system);
        return 1;
    }

    // The signals are taken by sigwait below; every thread started from here
    // on (RtMidi's, the simulator's) inherits the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::string statePathUsed = options.statePath;
    std::unique_ptr<RtMidiIn> in;
    std::unique_ptr<RtMidiOut> out;
    try {
        in = std::make_unique<RtMidiIn>(api, name);
        // Keep system exclusive; timing clock and active sensing are dropped
        // here and again by the simulator's own framing.
        in->ignoreTypes(false, true, true);
        in->setCallback(OnInput);
        in->openVirtualPort(name);
        out = std::make_unique<RtMidiOut>(api, name);
        out->openVirtualPort(name);
        in->setErrorCallback(OnRtMidiError);
        out->setErrorCallback(OnRtMidiError);
    } catch (const RtMidiError& e) {
        std::fprintf(stderr, "novox-sim: cannot open the %s ports: %s\n", system, e.getMessage().c_str());
        in.reset();
        out.reset();
        return 1;
    }

    // Only now, so that a failed start leaves no state file behind.
    auto simulator = std::make_unique<simulator::Simulator>(std::move(options));
    RtMidiOut* port = out.get();
    // Messages leave at wire speed from the simulator's thread, one whole
    // message a call; RtMidi hands each to the server as one event. A MIDI
    // server carries events, not a byte stream: the real-time bytes of the
    // noise fault cannot sit inside another event (the ALSA sequencer's
    // encoder refuses such a message whole), so they go out as events of
    // their own - those ahead of the message first, those inside it after.
    simulator->SetOutput([port](const uint8_t* bytes, size_t length) {
        std::vector<unsigned char> message, before, after;
        for (size_t i = 0; i < length; ++i) {
            if (bytes[i] < 0xF8)
                message.push_back(bytes[i]);
            else
                (message.empty() ? before : after).push_back(bytes[i]);
        }
        for (unsigned char b : before) port->sendMessage(&b, 1);
        if (!message.empty()) {
            port->sendMessage(&message);
            CountMessage();
        }
        for (unsigned char b : after) port->sendMessage(&b, 1);
    });

    running.store(simulator.get(), std::memory_order_release);
    std::printf("novox-sim: ready\n");
    std::fflush(stdout);
    std::fprintf(stderr, "novox-sim: NovoX simulator on %s ports \"%s\", memory in %s\n", system, name.c_str(),
                 statePathUsed.empty() ? "(none)" : statePathUsed.c_str());

    int received = 0;
    sigwait(&signals, &received);

    simulator->SetOutput({});
    in->cancelCallback();
    running.store(nullptr, std::memory_order_release);
    in.reset();
    out.reset();
    simulator.reset(); // saves a changed memory
    return 0;
}
