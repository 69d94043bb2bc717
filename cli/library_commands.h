#pragma once
// The library's novox commands (cmd_library.cpp): blk-info --json and
// blk-to-smf --all, reached from their commands' own files, and diff; and
// the JSON writer find (cmd_find.cpp) shares with blk-info --json.

#include "song/track_format.h"

#include <string>
#include <vector>

namespace library {
struct LibraryItem;
}

namespace cli {

// novox blk-info FILE.blk --json: `args` without the --json.
int RunBlkInfoJson(const std::vector<std::string>& args);
// novox blk-to-smf IN.blk --all -o DIR [--no-voice-header] [--force].
int RunBlkToSmfAll(const std::vector<std::string>& args);
// Whether `args` holds `flag`.
bool HasFlag(const std::vector<std::string>& args, const std::string& flag);

// A JSON string; a byte outside printable ASCII as its \u00XX escape.
std::string Quoted(const std::string& text);
// 1234 -> "123.4": sizes, free memory and tempos are kept in tenths.
std::string Tenths(int value);
// "3/4"
std::string Signature(const song::trackformat::TimeSignature& signature);
// A song's or pattern's object of blk-info --json (docs/blk-info-json.md),
// on one or three lines; `leading` ("\"file\": ..., ") goes first inside it.
std::string ItemJson(const library::LibraryItem& item, const std::string& leading = "");

} // namespace cli
