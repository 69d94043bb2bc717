#include "platform/midi_names.h"

#include <gtest/gtest.h>

using platform::CleanPortName;
using platform::CleanPortNames;
using platform::IsHiddenPort;

TEST(MidiPortNames, LoseTheNumbersThatChangeAcrossRestartsAndNothingElse) {
    struct Case {
        const char* raw;
        const char* clean;
    } cases[] = {
        {"UM-ONE:UM-ONE MIDI 1 24:0", "UM-ONE:UM-ONE MIDI 1"},    // ALSA client:port numbers
        {"UM-ONE:UM-ONE MIDI 1 128:12", "UM-ONE:UM-ONE MIDI 1"},  // the same device re-plugged
        {"  Synth:Port 0 20:0  ", "Synth:Port 0"},                 // surrounding white space
        {"system:midi_capture_1", "system:midi_capture_1"},       // JACK: no numbers to cut
        {"Midi-Bridge:UM-ONE 1:(capture_0) UM-ONE MIDI 1", "Midi-Bridge:UM-ONE 1:(capture_0) UM-ONE MIDI 1"},
        {"Device 24:", "Device 24:"},                             // not an address
        {"Device :0", "Device :0"},                               // not an address
        {"Device24:0", "Device24:0"},                             // no space before it
        {"NovoX Simulator", "NovoX Simulator"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanPortName(c.raw), c.clean) << "raw: '" << c.raw << "'";
}

TEST(MidiPortNames, AClientNamedAfterItsPortIsListedByThePortsNameAlone) {
    // A virtual port pair such as novox-sim's: one client a direction, each
    // named after its port, so both directions list the same name.
    struct Case {
        const char* raw;
        const char* clean;
    } cases[] = {
        {"mysim:mysim", "mysim"},                   // JACK, the first client
        {"mysim-01:mysim", "mysim"},                // JACK, the second one renamed
        {"novox-sim:novox-sim 129:0", "novox-sim"}, // ALSA, numbers cut first
        {"mysim-1:mysim", "mysim-1:mysim"},         // not JACK's two digits
        {"mysim-01x:mysim", "mysim-01x:mysim"},
        {"mysimx:mysim", "mysimx:mysim"},
        {"mysim:mysim 2", "mysim:mysim 2"},         // another port of the client
        {":mysim", ":mysim"},
        {"mysim:", "mysim:"},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanPortName(c.raw), c.clean) << "raw: '" << c.raw << "'";
}

TEST(MidiPortNames, OurOwnPortsAndTheSequencersLoopBackAreHidden) {
    struct Case {
        const char* raw;
        bool hidden;
    } cases[] = {
        {"novodesk:novodesk in 130:0", true},
        {"novodesk-01:novodesk out", true}, // a second client of ours under JACK
        {"Midi Through:Midi Through Port-0 14:0", true},
        {"novodesker:port", false},
        {"novox-sim:novox-sim", false},
        {"UM-ONE:UM-ONE MIDI 1 24:0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsHiddenPort(c.raw), c.hidden) << "raw: '" << c.raw << "'";
}

TEST(MidiPortNames, AListKeepsItsOrderAndTellsTwinDevicesApart) {
    std::vector<size_t> kept;
    auto names = CleanPortNames({"Midi Through:Midi Through Port-0 14:0", "UM-ONE:UM-ONE MIDI 1 24:0",
                                 "novodesk:novodesk in 130:0", "UM-ONE:UM-ONE MIDI 1 28:0", "Synth:Port 20:0"},
                                &kept);
    EXPECT_EQ(names, (std::vector<std::string>{"UM-ONE:UM-ONE MIDI 1", "UM-ONE:UM-ONE MIDI 1 (2)", "Synth:Port"}));
    EXPECT_EQ(kept, (std::vector<size_t>{1, 3, 4}));
}
