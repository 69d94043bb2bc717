#pragma once
// The library's novox commands (cmd_library.cpp): blk-info --json and
// blk-to-smf --all, reached from their commands' own files, and diff.

#include <string>
#include <vector>

namespace cli {

// novox blk-info FILE.blk --json: `args` without the --json.
int RunBlkInfoJson(const std::vector<std::string>& args);
// novox blk-to-smf IN.blk --all -o DIR [--no-voice-header] [--force].
int RunBlkToSmfAll(const std::vector<std::string>& args);
// Whether `args` holds `flag`.
bool HasFlag(const std::vector<std::string>& args, const std::string& flag);

} // namespace cli
