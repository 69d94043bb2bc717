// The fourteen exports of libportlynx.so. Everything else in the library is
// hidden (built with -fvisibility=hidden; the static libraries it contains
// are linked with --exclude-libs).

#include "platform/dynlib.h"
#include "portlib/current_instrument.h"
#include "portlib/port_choice.h"
#include "portlib/port_dialog_module.h"
#include "portlib/port_set.h"
#include "portlib/portlynx.h"
#include "platform/midi_device.h"
#include "platform/midi_rtmidi_backend.h"
#include "simulator/sim_backend.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using portlib::CopyOutString;
using portlib::MidiInPort;
using portlib::MidiOutPort;
using portlib::PortChoice;
using portlib::PortSet;
using portlib::ReadCurrentInstrument;
using simulator::MakeSimulatorBackend;

namespace {

// The MIDI devices the library lists: ALSA's and JACK's, then the built-in
// simulator. Registered when the library is first called, before its ports
// look for their devices.
struct MidiBackends {
    MidiBackends() {
        for (auto& backend : platform::MakeRtMidiBackends()) platform::RegisterMidiBackend(std::move(backend));
        platform::RegisterMidiBackend(MakeSimulatorBackend());
    }
};

struct Library {
    MidiBackends backends;
    PortSet ports{ReadCurrentInstrument()};

    // The port selection dialog's module (portlib/port_dialog_module.h):
    // looked for once, at the first call that would show the dialog, in this
    // library's own folder by absolute path, and kept until the library is
    // unloaded. Null when it is not there (a build without a window system)
    // or cannot be loaded.
    PFN_PortDialogRun DialogModule() {
        std::call_once(dialogLoaded, [this] {
            const std::string folder = platform::LoadedFolderOf(reinterpret_cast<const void*>(&_ENTRYctrlSelectDevice));
            if (folder.empty() || !dialogModule.Open(folder + "/" PORT_DIALOG_MODULE_FILE_NAME)) return;
            runDialog = reinterpret_cast<PFN_PortDialogRun>(dialogModule.Symbol(PORT_DIALOG_RUN_NAME));
        });
        return runDialog;
    }

private:
    std::once_flag dialogLoaded;
    platform::DynamicLibrary dialogModule;
    PFN_PortDialogRun runDialog = nullptr;
};

// Made at the first call into the library and destroyed when the library is
// unloaded (or the program ends): the output port closes first, then the
// input port, whose thread ends last.
Library& TheLibrary() {
    static Library library;
    return library;
}

void ClosePortsAtUnload() {
    Library& lib = TheLibrary();
    lib.ports.out.Close();
    lib.ports.in.Close();
}

// A MIDI system may set up process-wide state of its own when one of its
// devices is opened (the simulator starts when its input is first opened),
// and such state is torn down at exit or unload in the reverse order of its
// making - before the library object, which was made earlier. So the first
// open of each device, in each direction, registers one more handler that
// closes the ports; it runs before anything that open has set up is torn
// down. Opening the same device again sets up nothing new and registers
// nothing: the program opens both ports for every exchange with the
// sequencer, and a handler for each open would pile up without end in a long
// session. (atexit from within this library runs at its unload as well. The
// handler costs nothing when the ports are closed already.)
struct WatchedDevice {
    int32_t kind;
    std::string system;
    int32_t number;
    bool operator==(const WatchedDevice&) const = default;
};

template <typename Port, typename Open> int32_t OpenWatched(Port& port, Open open) {
    bool wasOpen = port.IsOpen();
    int32_t r = open();
    if (!wasOpen && port.IsOpen()) {
        static std::mutex mutex;
        static std::vector<WatchedDevice> watched; // a few devices at most
        std::lock_guard lock(mutex);
        WatchedDevice device{port.kind(), port.System(), port.GetDeviceNumber()};
        if (std::find(watched.begin(), watched.end(), device) == watched.end()) {
            watched.push_back(std::move(device));
            std::atexit(ClosePortsAtUnload);
        }
    }
    return r;
}

} // namespace

extern "C" {

int32_t _ENTRYctrlGetSysCurInstrument(char* out, int32_t capacity) {
    std::optional<std::string> name = ReadCurrentInstrument();
    if (!name) return 0;
    CopyOutString(*name, out, capacity);
    return 1;
}

int32_t _ENTRYctrlSelectDevice(const char* caption, const char* inputLabel, const char* outputLabel) {
    Library& lib = TheLibrary();
    // Without the dialog's module, or without the caller's QApplication that
    // the dialog needs, there is nothing to show and nothing changes.
    PFN_PortDialogRun run = lib.DialogModule();
    if (!run) return 1;
    PortChoice choice(lib.ports.in, lib.ports.out);
    if (run(caption, inputLabel, outputLabel, &choice.input, &choice.output) == 1) choice.Apply();
    return 1;
}

int32_t _ENTRYcomSetDeviceID(int32_t kind, int32_t number) { return TheLibrary().ports.Port(kind).SetDeviceNumber(number); }

int32_t _ENTRYcomGetDeviceID(int32_t kind) { return TheLibrary().ports.Port(kind).GetDeviceNumber(); }

uint32_t _ENTRYcomGetErrorText(int32_t kind, char* out, int32_t capacity) {
    std::string text;
    uint32_t r = TheLibrary().ports.Port(kind).GetErrorText(text);
    CopyOutString(text, out, capacity);
    return r;
}

uint32_t _ENTRYcomGetLastResult(int32_t kind) { return TheLibrary().ports.Port(kind).GetLastResult(); }

int32_t _ENTRYinOpen(ReceiveCallback callback, int32_t number) {
    MidiInPort& in = TheLibrary().ports.in;
    return OpenWatched(in, [&] { return in.Open(callback, number); });
}
int32_t _ENTRYinClose(void) { return TheLibrary().ports.in.Close(); }
int32_t _ENTRYinStart(void) { return TheLibrary().ports.in.Start(); }
int32_t _ENTRYinStop(void) { return TheLibrary().ports.in.Stop(); }
int32_t _ENTRYoutOpen(int32_t number) {
    MidiOutPort& out = TheLibrary().ports.out;
    return OpenWatched(out, [&] { return out.Open(number); });
}
int32_t _ENTRYoutClose(void) { return TheLibrary().ports.out.Close(); }
// A write may open the output port implicitly.
int32_t _ENTRYoutWrite(const uint8_t* bytes, int32_t length) {
    MidiOutPort& out = TheLibrary().ports.out;
    return OpenWatched(out, [&] { return out.Write(bytes, length); });
}
int32_t _ENTRYoutDump(const uint8_t* bytes, int32_t length) {
    MidiOutPort& out = TheLibrary().ports.out;
    return OpenWatched(out, [&] { return out.Dump(bytes, length); });
}

} // extern "C"
