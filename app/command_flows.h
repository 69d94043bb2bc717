#pragma once
// The six commands of the main view, each a fixed sequence of steps: the
// switch into and out of the sequencer's bulk mode, list requests, file
// dialogs, the modal dialogs, and the receive, send and conversion
// operations. The view's command table calls them with the view itself:
// it owns every message box the flows tell for the operations (Tell,
// devicelink/device_session.h) and is repainted at once before a long
// transfer.
//
// Common rules: each command but Device Setup first takes the lock on the
// chosen devices (devicelink/command_lock.h) and holds it to its end; when
// another program has them, the command ends at once with that program's
// name and nothing sent. When EnterBulkMode fails the command ends at once;
// when a list request fails (told: "The list cannot be properly
// received.") the command ends without LeaveBulkMode; otherwise
// LeaveBulkMode ends it. The ports are closed when the lock goes.

#include "bulkfile/bulk_check.h"

#include <string>

class QWidget;
namespace devicelink {
class DeviceSession;
}

namespace app {

// Every flow runs on `session`, the program's conversation with the
// sequencer (the GUI keeps one for its whole life).

// File dialogs of the commands.
inline constexpr const char* kBulkFileFilter = "Bulk Files (*.blk)|*.BLK|";
inline constexpr const char* kMidiFileFilter = "MIDI Files (*.mid)|*.mid|";
inline constexpr const char* kMidiFileOpenFilter = "MIDI Files (*.mid)|*.mid||";

void DeviceSetupFlow(devicelink::DeviceSession& session, QWidget* view);
void NovoControlFlow(devicelink::DeviceSession& session, QWidget* view);
void SaveNovoDataFlow(devicelink::DeviceSession& session, QWidget* view);
void SendNovoDataFlow(devicelink::DeviceSession& session, QWidget* view);
void ConvertToSmfFlow(devicelink::DeviceSession& session, QWidget* view);
void SendSmfFlow(devicelink::DeviceSession& session, QWidget* view);

// Send to NovoX from a library window: `item` of the bulk file `path`, chosen
// there, into a slot of the sequencer through Send Novo Data's dialog for one
// song or pattern (which asks for the slot, opening at `item`), with that
// command's checks and messages. The file is checked as a send of the one
// item checks it - its framing and the item's own blocks - before the
// dialog, so damage elsewhere in a backup keeps none of its sound items back.
void SendLibraryItemFlow(devicelink::DeviceSession& session, QWidget* view, const std::string& path, bulkfile::BulkItem item);
// The transfer logs (devicelink/transfer_log.h): the view runs each command
// that talks to the sequencer with a log of its own in the user's state
// folder ($XDG_STATE_HOME/novodesk/logs), the newest 20 kept. A log that
// cannot be written costs the command nothing: it runs without one.
inline constexpr const char* kTransferLogFilter = "Transfer Logs (*.log)|*.log|";
inline constexpr const char* kMsgNoTransferLog =
    "There is no transfer log yet: a log is kept of every command that talks to the NovoX. "
    "Run the command that went wrong, then save its log.";
inline constexpr const char* kMsgTransferLogNotSaved = "The transfer log could not be saved.";
// Help > Save Transfer Log...: the latest log, saved where the user picks
// (a file dialog); says so in a message box when there is none yet.
void SaveTransferLogFlow(QWidget* owner);

} // namespace app
