#pragma once
// novox's sub-commands register themselves from their own source files:
//   static const cli::Registration reg{"smf-dump", "FILE.mid", "print a MIDI file's events", RunSmfDump};
// Exit statuses, one rule for every command (novox --help and the manual
// page say the same):
//   0 success;
//   2 a usage error, or a file named on the command line that cannot be
//     used - an input that cannot be read or is not the kind of file the
//     command takes, an output that cannot be created - found before
//     anything is sent to the sequencer or written;
//   1 a failure during the operation.

#include <string>
#include <vector>

namespace devicelink {
class TransferLog;
}

namespace cli {

enum Exit : int { Ok = 0, Failed = 1, Usage = 2 };

using Handler = int (*)(const std::vector<std::string>& args);
// A command that talks to the sequencer: `log` is the transfer log that
// --log FILE asked for (null without it), which its device session writes.
using DeviceHandler = int (*)(const std::vector<std::string>& args, devicelink::TransferLog* log);

struct Command {
    std::string name;
    std::string synopsis; // arguments, shown after the name in the usage
    std::string summary;  // one line
    Handler run = nullptr;
    DeviceHandler runDevice = nullptr; // set instead of `run` for a device command
};

struct Registration {
    Registration(std::string name, std::string synopsis, std::string summary, Handler run);
    Registration(std::string name, std::string synopsis, std::string summary, DeviceHandler run);
};

const std::vector<Command>& Commands();
// Prints "novox: <text>" and the command's synopsis to stderr; returns Usage.
int UsageError(const std::string& command, const std::string& text);

// The checks of the files named on the command line, made before a command
// connects or writes. Each says on stderr what the GUI says for the file
// ("Can't open the file.") and then "novox: PATH: REASON", the system's
// reason (No such file or directory, Permission denied, Is a directory);
// the caller exits with Usage.
// An input: it is there, is not a folder, and a regular file opens for
// reading (a FIFO or a device is left to the reader: opening it here would
// take the place of the real reader).
bool InputReadable(const std::string& path);
// An output: it could be created now (see platform::OutputWritable).
bool OutputCreatable(const std::string& path);
// A MIDI input: a regular file whose first bytes are not a MIDI file's
// header converts to a song without data. Shows `message` (the one the GUI
// shows for it; none when null) and "novox: PATH is not a MIDI file".
bool MidiInput(const std::string& path, const char* message);

} // namespace cli
