#pragma once
// Many JACK MIDI ports as one client of ours: the JACK backend's
// MidiPortSet (platform/midi_backend.h).
//
// RtMidi makes one JACK client for every port it opens, and every client
// that comes or goes is announced to every other client, so opening and
// closing 2 x 32 ports one by one takes many seconds. This set is one client
// with one port of ours per device port, each connected to it.
//
// Real-time side: the server's process callback only moves bytes between
// the ports' buffers and lock-free ring buffers. Messages handed to Send go
// out in the next cycle; arriving events are passed to the receiver from a
// thread of the set's own, in arrival order.

#include "platform/midi_backend.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

// `sources`: full JACK names ("client:port") of the ports to listen to;
// `destinations`: of the ports to send to. nullptr, with `result` set, when
// there is no server or the client or its ports could not be made. A port
// that cannot be connected (it went away since it was listed) is left
// unconnected: nothing comes from it, and a send to it fails.
std::unique_ptr<MidiPortSet> OpenJackPortSet(const std::string& clientName, const std::vector<std::string>& sources,
                                             const std::vector<std::string>& destinations,
                                             MidiPortSetReceiver receiver, MidiResult& result);

} // namespace platform
