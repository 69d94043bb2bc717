#pragma once
// novox's sub-commands register themselves from their own source files:
//   static const cli::Registration reg{"smf-dump", "FILE.mid", "print a MIDI file's events", RunSmfDump};
// Exit statuses: 0 success, 1 the operation failed, 2 usage error or
// unreadable input.

#include <string>
#include <vector>

namespace cli {

enum Exit : int { Ok = 0, Failed = 1, Usage = 2 };

using Handler = int (*)(const std::vector<std::string>& args);

struct Command {
    std::string name;
    std::string synopsis; // arguments, shown after the name in the usage
    std::string summary;  // one line
    Handler run;
};

struct Registration {
    Registration(std::string name, std::string synopsis, std::string summary, Handler run);
};

const std::vector<Command>& Commands();
// Prints "novox: <text>" and the command's synopsis to stderr; returns Usage.
int UsageError(const std::string& command, const std::string& text);

} // namespace cli
