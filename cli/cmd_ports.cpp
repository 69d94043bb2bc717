// novox ports: the MIDI devices as the device setup dialog numbers them.
// One device a line, inputs first:
//   in 0 NovoX Simulator
//   out 0 NovoX Simulator
// The number is the device number that --in/--out and the settings resolve
// to; the rest of the line is the product name, as stored in the settings.

#include "cli/command.h"
#include "platform/midi_device.h"

#include <cstdio>

namespace cli {

namespace {

void List(const char* direction, bool input) {
    uint32_t count = input ? platform::MidiInGetNumDevs() : platform::MidiOutGetNumDevs();
    for (uint32_t d = 0; d < count; ++d) {
        platform::MidiCaps caps;
        platform::MidiResult r = input ? platform::MidiInGetDevCaps(d, caps) : platform::MidiOutGetDevCaps(d, caps);
        if (r == platform::kMidiOk) std::printf("%s %u %s\n", direction, d, caps.productName.c_str());
    }
}

int RunPorts(const std::vector<std::string>& args) {
    if (!args.empty()) return cli::UsageError("ports", "unexpected argument '" + args.front() + "'");
    List("in", true);
    List("out", false);
    return std::fflush(stdout) == 0 ? cli::Ok : cli::Failed;
}

const cli::Registration reg{"ports", "",
                            "list the MIDI devices, one a line: 'in N NAME' or 'out N NAME' (N = device number)",
                            RunPorts};

} // namespace

} // namespace cli
