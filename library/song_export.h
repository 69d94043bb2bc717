#pragma once
// Songs of a bulk file written as Standard MIDI Files into a folder, by the
// conversion that Convert to SMF uses (tosmf/song_to_smf.h), each file
// written whole or not at all (platform::ReplaceFile). Shared by novox
// blk-to-smf --all and the library window's Export.

#include "library/bulk_library.h"
#include "platform/file.h"

#include <string>

namespace library {

// The file name of song `number` (0-19) named `name`: its number as the
// sequencer shows it, then the name with every character that some file
// system refuses or treats specially replaced, ".mid". Only A-Z, a-z, 0-9,
// '-' and '_' remain of the name (anything else becomes '_', runs of '_'
// become one, none at either end), so the name holds no separator, no
// reserved character or device name, no trailing dot or space, and never
// clashes with another song's on a file system that ignores case:
//   "01-WELCOME.mid", "02-MY_SONG.mid", "03.mid" (no name).
std::string SongFileName(int number, const std::string& name);

struct SongExport {
    enum class Result {
        Written,
        Empty,       // the song has no block: nothing to write
        NotWhole,    // damaged and not forced: nothing written
        Failed,      // the file could not be written; `error` says why
    };
    Result result = Result::Empty;
    std::string path;         // the file written or meant
    platform::FileError error;
};

// Writes song `number` of `lib` into `folder` under SongFileName, with the
// Ambit voice data header when asked. A damaged song is written only with
// `force` (as the blocks there are). Shows no message: what went wrong is
// in the result.
SongExport ExportSong(const BulkLibrary& lib, int number, const std::string& folder, bool voiceHeader, bool force);

} // namespace library
