#include "devicelink/port_binding.h"

#include "devicelink/device_session.h"
#include "devicelink/transfer_log.h"

#include "platform/dynlib.h"
#include "platform/file.h"

#include <atomic>
#include <memory>

namespace devicelink {

namespace {

// The one registration the library's receive callback needs (its C
// signature carries no user pointer): the session whose input port is open.
// Set before the port opens and cleared after it has closed, so the
// library's input thread never sees a session that is going away.
std::atomic<devicelink::DeviceSession*> receivingSession{nullptr};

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

std::string PortLibraryPath() {
    const std::string folder = platform::ProgramFolder();
    if (folder.empty()) return {};
    // The build folder keeps the library beside the programs; an
    // installation keeps it in the package's own folder lib/novodesk beside
    // bin/. Both by absolute path: the library search path is never asked.
    const std::string beside = folder + "/" + kPortLibraryFileName;
    if (platform::FileExists(beside)) return beside;
    const std::string prefix = folder.substr(0, folder.rfind('/'));
    return prefix + "/" + kPortLibraryInstallFolder + "/" + kPortLibraryFileName;
}

std::unique_ptr<PortLibrary> LoadPortLibraryAt(const std::string& absolutePath) {
    auto pl = std::make_unique<PortLibrary>();
    pl->library = std::make_unique<platform::DynamicLibrary>();
    if (!pl->library->Open(absolutePath) || !BindAll(*pl)) return nullptr;
    pl->complete = true;
    return pl;
}

} // namespace devicelink

extern "C" void ReceiveToQueue(const uint8_t* bytes, int32_t length) {
    // Length 0 without bytes is the library's word that the input's device is
    // gone: the session marks its queue.
    if (length < 0 || (length == 0 && bytes)) return;
    if (devicelink::DeviceSession* session = devicelink::receivingSession.load(std::memory_order_acquire))
        session->Receive(bytes, length);
}

namespace devicelink {

namespace {
// How a dump handed to the port library ended. A refusal without a system
// result code: every slot is still in the driver's hands (or the library had
// no memory for the copy).
SendOutcome OutcomeOf(bool handedOver, uint32_t lastResult) {
    if (handedOver) return SendOutcome::Sent;
    return lastResult == 0 ? SendOutcome::NoFreeSlot : SendOutcome::Failed;
}

TransferLog::SendEnd LogEndOf(SendOutcome outcome) {
    switch (outcome) {
    case SendOutcome::Sent: return TransferLog::SendEnd::Sent;
    case SendOutcome::NoFreeSlot: return TransferLog::SendEnd::Busy;
    default: return TransferLog::SendEnd::Failed;
    }
}
} // namespace

PortLibrary* DeviceSession::Bound() const {
    PortLibrary* pl = library_.get();
    return pl && pl->complete ? pl : nullptr;
}

int DeviceSession::LoadPortLibrary() {
    if (library_) return 0;
    const std::string path = PortLibraryPath();
    if (path.empty()) return 0;
    return LoadPortLibraryFrom(path);
}

int DeviceSession::LoadPortLibraryFrom(const std::string& absolutePath) {
    if (library_) return 0;
    std::unique_ptr<PortLibrary> pl = LoadPortLibraryAt(absolutePath);
    const int loaded = pl ? 1 : 0;
    library_ = std::move(pl);
    ResetReceiveQueue();
    return loaded;
}

void DeviceSession::UnloadPortLibrary() { BindPortLibrary(nullptr); }

void DeviceSession::BindPortLibrary(std::shared_ptr<PortLibrary> library) {
    if (library_ && library_ != library) {
        // This session's ports go with its binding; the library itself is
        // released (both ports closed) when no session holds it any more.
        if (receivingSession.load(std::memory_order_acquire) == this) {
            CloseInputPort();
            CloseOutputPort();
        }
    }
    library_ = std::move(library);
    ResetReceiveQueue();
}

int DeviceSession::OpenInputPort(int32_t device) {
    PortLibrary* pl = Bound();
    if (!pl) return 0;
    receivingSession.store(this, std::memory_order_release);
    queue_.ClearSourceGone();
    if (pl->input.inOpen(&ReceiveToQueue, device) == 0) return 5;
    pl->input.inStart();
    return 0;
}

int DeviceSession::IsInputPortOn(int32_t device) {
    PortLibrary* pl = Bound();
    if (!pl) return 0;
    return pl->input.comGetDeviceID(pl->input.kind) == device ? 1 : 0;
}

int DeviceSession::OpenOutputPort(int32_t device) {
    PortLibrary* pl = Bound();
    if (!pl) return 0;
    return pl->output.outOpen(device) ? 0 : 5;
}

int DeviceSession::IsOutputPortOn(int32_t device) {
    PortLibrary* pl = Bound();
    if (!pl) return 0;
    return pl->output.comGetDeviceID(pl->output.kind) == device ? 1 : 0;
}

int DeviceSession::CloseInputPort() {
    PortLibrary* pl = Bound();
    if (!pl) return 0;
    pl->input.inStop();
    const int result = pl->input.inClose() ? 0 : 5;
    // The port delivers nothing more: this session stops receiving.
    DeviceSession* self = this;
    receivingSession.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    return result;
}

int DeviceSession::CloseOutputPort() {
    PortLibrary* pl = Bound();
    if (!pl) return 0;
    return pl->output.outClose() ? 0 : 5;
}

int32_t DeviceSession::SendToDevice(const uint8_t* bytes, uint32_t length, int32_t device) {
    PortLibrary* pl = Bound();
    if (!pl || !IsOutputPortOn(device)) return 0;
    const bool sent = pl->output.outDump(bytes, static_cast<int32_t>(length));
    const uint32_t result = pl->output.comGetLastResult(pl->output.kind);
    if (TransferLog* log = GetTransferLog())
        log->Message(NowMs(), TransferLog::Direction::Out, LogPortName(true), bytes, length,
                     LogEndOf(OutcomeOf(sent, result)));
    return static_cast<int32_t>(result);
}

SendOutcome DeviceSession::SendToDeviceChecked(const uint8_t* bytes, uint32_t length, int32_t device) {
    PortLibrary* pl = Bound();
    if (!pl || !IsOutputPortOn(device)) return SendOutcome::NotOnDevice;
    const bool sent = pl->output.outDump(bytes, static_cast<int32_t>(length));
    const SendOutcome outcome = OutcomeOf(sent, sent ? 0 : pl->output.comGetLastResult(pl->output.kind));
    if (TransferLog* log = GetTransferLog())
        log->Message(NowMs(), TransferLog::Direction::Out, LogPortName(true), bytes, length, LogEndOf(outcome));
    return outcome;
}

// ReadMessage: devicelink/session_log.cpp.

void DeviceSession::ResetReceiveQueue() { queue_.Reset(); }

bool DeviceSession::DevicePortsGone() const {
    if (queue_.SourceGone()) return true;
    PortLibrary* pl = Bound();
    return pl && (pl->input.comGetLastResult(pl->input.kind) == kPortGoneResult ||
                  pl->output.comGetLastResult(pl->output.kind) == kPortGoneResult);
}

void DeviceSession::Receive(const uint8_t* bytes, int32_t length) {
    // No bytes: the library's word that the input's device is gone.
    if (!bytes && length == 0) queue_.MarkSourceGone();
    if (length <= 0) return;
    queue_.Receive(bytes, static_cast<size_t>(length));
}

DeviceSession::~DeviceSession() {
    // The library's input thread must not reach a session that is gone.
    DeviceSession* self = this;
    if (receivingSession.load(std::memory_order_acquire) == this) {
        CloseInputPort();
        CloseOutputPort();
    }
    receivingSession.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

} // namespace devicelink
