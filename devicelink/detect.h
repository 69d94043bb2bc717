#pragma once
// Finding the sequencer without knowing its port names.
//
// The search asks every MIDI output at once with the universal identity
// request (F0 7E 7F 06 01 F7, the one message every device may receive) and
// listens on every input at once; an input that brings back this sequencer's
// identity reply, as the connection check accepts it (kIdentityReplyPattern),
// has the sequencer behind it. Which output reached it is then settled by
// asking again: first the output with the input's own name (an interface's
// two directions usually share it), else halves of the outputs in turn,
// until one output is left that makes the input answer on its own.
//
// Polite and short:
//   - nothing but the identity request is sent, and nothing at all to an
//     output that another program holds (platform/device_lock.h): its
//     transfer would read our request's answer;
//   - the outputs that are asked are locked for the search, so that no
//     command of another program starts on them meanwhile;
//   - every port is closed, and every lock let go, before the search
//     returns, however it ends;
//   - one wait for all ports together, not one per port.
// A reply of another maker's device, the request itself coming back over a
// loop cable, and anything else that is not this sequencer's identity reply
// is ignored. The built-in simulator ("NovoX Simulator", always listed) is
// no sequencer somebody connected and is not searched unless asked for.
//
// The search takes the device layer's numbering once at its start and opens
// its backends' ports directly: each MIDI system's ports together where the
// system can (platform::MidiPortSet; JACK: one client instead of 2 x N),
// one by one elsewhere, without renumbering every system for each open.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace devicelink {

class TransferLog;

struct DetectOptions {
    // Program milliseconds the first answer is awaited once the requests
    // have gone out; also the wait of each further question that settles
    // the output.
    uint64_t answerWindowMs = 600;
    // Once one input has answered, other inputs still have this long.
    uint64_t graceMs = 100;
    // Search the built-in simulator too.
    bool includeBuiltInSimulator = false;
    // Polled while waiting: true ends the search (ports closed, nothing
    // found).
    std::function<bool()> cancelled;
    // Where the search writes its lines (devicelink/transfer_log.h): a
    // "detect" step, every identity request sent, and every
    // system-exclusive message of up to 32 bytes heard on an input (the
    // longer ones are not looked at). Null: none.
    TransferLog* log = nullptr;
};

struct DetectedPair {
    std::string in;  // the input's product name, as the settings store it
    std::string out; // the output's
    bool operator==(const DetectedPair&) const = default;
};

struct DetectResult {
    enum class Outcome { Found, NotFound, Cancelled };
    Outcome outcome = Outcome::NotFound;
    // Every sequencer that answered and whose output was settled, in the
    // order of the inputs; the first is the one to take.
    std::vector<DetectedPair> pairs;
    size_t outputsAsked = 0; // outputs the request went out on
    size_t inputsHeard = 0;  // inputs listened to
    // Ports left out, one line each ("UM-ONE: in use by novox (process
    // 812)", "Synth: could not be opened: The MIDI device is already in
    // use.").
    std::vector<std::string> notes;
};

DetectResult FindSequencer(const DetectOptions& options = {});

// One line that says what a search found, for the command line and the
// Device Setup dialog: "Found the NovoX: MIDI IN UM-ONE, MIDI OUT UM-ONE."
std::string DetectSummary(const DetectResult& result);

} // namespace devicelink
