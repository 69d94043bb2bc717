#include "devicelink/port_binding.h"

#include "platform/dynlib.h"
#include "platform/file.h"

#include <memory>

std::string inDeviceName;
std::string outDeviceName;
int32_t inDeviceNumber = -1;
int32_t outDeviceNumber = -1;

namespace {

std::unique_ptr<PortLibrary>& Instance() {
    static std::unique_ptr<PortLibrary> library;
    return library;
}

ReceiveQueue& Queue() {
    static ReceiveQueue queue;
    return queue;
}

template <typename Fn>
bool Bind(platform::DynamicLibrary& lib, const char* name, Fn& out) {
    void* p = lib.Symbol(name);
    if (!p) return false;
    out = reinterpret_cast<Fn>(p);
    return true;
}

// Binds in the library's documented order, stopping at the first name that
// is missing.
bool BindAll(PortLibrary& pl) {
    auto& lib = *pl.library;
    return Bind(lib, "_ENTRYctrlGetSysCurInstrument", pl.ctrlGetSysCurInstrument) &&
           Bind(lib, "_ENTRYctrlSelectDevice", pl.ctrlSelectDevice) &&
           Bind(lib, "_ENTRYcomSetDeviceID", pl.input.comSetDeviceID) &&
           Bind(lib, "_ENTRYcomGetDeviceID", pl.input.comGetDeviceID) &&
           Bind(lib, "_ENTRYcomGetErrorText", pl.input.comGetErrorText) &&
           Bind(lib, "_ENTRYcomGetLastResult", pl.input.comGetLastResult) &&
           Bind(lib, "_ENTRYinOpen", pl.input.inOpen) && Bind(lib, "_ENTRYinClose", pl.input.inClose) &&
           Bind(lib, "_ENTRYinStart", pl.input.inStart) && Bind(lib, "_ENTRYinStop", pl.input.inStop) &&
           Bind(lib, "_ENTRYcomSetDeviceID", pl.output.comSetDeviceID) &&
           Bind(lib, "_ENTRYcomGetDeviceID", pl.output.comGetDeviceID) &&
           Bind(lib, "_ENTRYcomGetErrorText", pl.output.comGetErrorText) &&
           Bind(lib, "_ENTRYcomGetLastResult", pl.output.comGetLastResult) &&
           Bind(lib, "_ENTRYoutOpen", pl.output.outOpen) && Bind(lib, "_ENTRYoutClose", pl.output.outClose) &&
           Bind(lib, "_ENTRYoutWrite", pl.output.outWrite) && Bind(lib, "_ENTRYoutDump", pl.output.outDump);
}

PortLibrary* Bound() {
    PortLibrary* pl = Instance().get();
    return pl && pl->complete ? pl : nullptr;
}

} // namespace

PortLibrary::PortLibrary() = default;

PortLibrary::~PortLibrary() {
    if (library && library->IsOpen()) {
        // A library that was bound only in part is released without calling
        // anything of it: the missing entry points are null.
        if (complete) {
            input.inClose();
            output.outClose();
        }
        library->Close();
    }
}

PortLibrary* GetPortLibrary() { return Instance().get(); }

int LoadPortLibrary() {
    if (Instance()) return 0;
    const std::string folder = platform::ProgramFolder();
    if (folder.empty()) return 0;
    // The build folder keeps the library beside the programs; an
    // installation keeps it in the package's own folder lib/novodesk beside
    // bin/. Both by absolute path: the library search path is never asked.
    const std::string beside = folder + "/" + kPortLibraryFileName;
    if (platform::FileExists(beside)) return LoadPortLibraryFrom(beside);
    const std::string prefix = folder.substr(0, folder.rfind('/'));
    return LoadPortLibraryFrom(prefix + "/" + kPortLibraryInstallFolder + "/" + kPortLibraryFileName);
}

int LoadPortLibraryFrom(const std::string& absolutePath) {
    if (Instance()) return 0;
    auto pl = std::make_unique<PortLibrary>();
    pl->library = std::make_unique<platform::DynamicLibrary>();
    if (!pl->library->Open(absolutePath) || !BindAll(*pl)) {
        pl.reset();
        ResetReceiveQueue();
        return 0;
    }
    pl->complete = true;
    Instance() = std::move(pl);
    ResetReceiveQueue();
    return 1;
}

void UnloadPortLibrary() { Instance().reset(); }

int OpenInputPort(int32_t device) {
    PortLibrary* pl = Bound();
    if (!pl) return 0;
    Queue().ClearSourceGone();
    if (pl->input.inOpen(&ReceiveToQueue, device) == 0) return 5;
    pl->input.inStart();
    return 0;
}

int IsInputPortOn(int32_t device) {
    PortLibrary* pl = Bound();
    if (!pl) return 0;
    return pl->input.comGetDeviceID(pl->input.kind) == device ? 1 : 0;
}

int OpenOutputPort(int32_t device) {
    PortLibrary* pl = Bound();
    if (!pl) return 0;
    return pl->output.outOpen(device) ? 0 : 5;
}

int IsOutputPortOn(int32_t device) {
    PortLibrary* pl = Bound();
    if (!pl) return 0;
    return pl->output.comGetDeviceID(pl->output.kind) == device ? 1 : 0;
}

int CloseInputPort() {
    PortLibrary* pl = Bound();
    if (!pl) return 0;
    pl->input.inStop();
    return pl->input.inClose() ? 0 : 5;
}

int CloseOutputPort() {
    PortLibrary* pl = Bound();
    if (!pl) return 0;
    return pl->output.outClose() ? 0 : 5;
}

int32_t SendToDevice(const uint8_t* bytes, uint32_t length, int32_t device) {
    PortLibrary* pl = Bound();
    if (!pl || !IsOutputPortOn(device)) return 0;
    pl->output.outDump(bytes, static_cast<int32_t>(length));
    return static_cast<int32_t>(pl->output.comGetLastResult(pl->output.kind));
}

SendOutcome SendToDeviceChecked(const uint8_t* bytes, uint32_t length, int32_t device) {
    PortLibrary* pl = Bound();
    if (!pl || !IsOutputPortOn(device)) return SendOutcome::NotOnDevice;
    if (pl->output.outDump(bytes, static_cast<int32_t>(length))) return SendOutcome::Sent;
    // A refusal without a system result code: every slot is still in the
    // driver's hands (or the library had no memory for the copy).
    return pl->output.comGetLastResult(pl->output.kind) == 0 ? SendOutcome::NoFreeSlot : SendOutcome::Failed;
}

int32_t ReadMessage(uint8_t* buffer, uint32_t capacity) {
    return static_cast<int32_t>(Queue().Read(buffer, capacity));
}

bool DevicePortsGone() {
    if (Queue().SourceGone()) return true;
    PortLibrary* pl = Bound();
    return pl && (pl->input.comGetLastResult(pl->input.kind) == kPortGoneResult ||
                  pl->output.comGetLastResult(pl->output.kind) == kPortGoneResult);
}

extern "C" void ReceiveToQueue(const uint8_t* bytes, int32_t length) {
    // No bytes: the library's word that the input's device is gone.
    if (!bytes && length == 0) Queue().MarkSourceGone();
    if (length <= 0) return;
    Queue().Receive(bytes, static_cast<size_t>(length));
}

void ResetReceiveQueue() { Queue().Reset(); }

ReceiveQueue& GetReceiveQueue() { return Queue(); }
