#pragma once
// The safety copy: before a command replaces anything on the sequencer - a
// whole restore, a clear of every song or every pattern, a clear of one, a
// send into a song or pattern number that holds data - what is about to be
// replaced is received into a dated bulk file in the user's data folder:
//
//   $XDG_DATA_HOME/novodesk/safety-copies/   (XDG_DATA_HOME defaults to
//                                            ~/.local/share; a relative one
//                                            is ignored)
//   safety-copy-20261218T131500.123Z-song-03.BLK
//
// Every copy is the whole memory, received as Save Novo Data receives it:
// the protocol has a dump request for the whole memory and one for a song,
// none for a pattern, and only the whole memory makes a bulk file that an
// ordinary Send Novo Data puts back as it was (a file of one song, sent
// whole, would erase everything else). The name carries the UTC time (sortable, never ambiguous around a
// change of the clocks) and what the command was about to replace; the
// newest kSafetyCopiesKept copies stay, older ones are removed after each
// new one.
//
// A copy is needed only when what is replaced holds data: an empty number
// or an empty memory costs nothing. A copy that fails or is cancelled ends
// the command before anything is replaced, with the receive's own message
// (the result the flow tells).

#include "bulkfile/bulk_file.h"
#include "devicelink/device_session.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace devicelink {

inline constexpr size_t kSafetyCopiesKept = 20;
inline constexpr const char* kSafetyCopyPrefix = "safety-copy-";
inline constexpr const char* kSafetyCopyExtension = ".BLK";

// What a command is about to replace. `number`: the song (0-19) or pattern
// (0-63) of OneSong / OnePattern.
struct Replacement {
    enum class Kind { WholeMemory, AllSongs, AllPatterns, OneSong, OnePattern };
    Kind kind = Kind::WholeMemory;
    int number = 0;
};

// Whether the replacement overwrites data, from the sequencer's lists: any
// song or pattern for the whole memory, any song for all songs, any pattern
// for all patterns, the one item's size otherwise (a number out of range
// holds nothing).
bool SafetyCopyNeeded(const Replacement& replacement, const bulkfile::SongListArea& songs, const bulkfile::PatternListArea& patterns);

// The folder of the copies, from XDG_DATA_HOME or HOME; empty when neither
// gives an absolute folder.
std::string SafetyCopyFolder();

// The file name of a copy made at `when`: kSafetyCopyPrefix, the UTC time
// to the millisecond in ISO 8601 basic form, what was replaced ("all",
// "all-songs", "all-patterns", "song-NN", "pattern-NN", numbers from 1),
// kSafetyCopyExtension.
std::string SafetyCopyName(std::chrono::system_clock::time_point when, const Replacement& replacement);

// Whether `name` is the name of a copy (so that pruning never touches
// another file of the folder).
bool IsSafetyCopyName(const std::string& name);

// Removes all but the newest `keep` copies of `folder` (newest by the time
// in their names); the paths removed. Other files are left alone.
std::vector<std::string> PruneSafetyCopies(const std::string& folder, size_t keep = kSafetyCopiesKept);

// What TakeSafetyCopy did: `result` is the receive's (success when no copy
// was needed); `path` the copy made, empty when none.
// `listFailed`: the list request asked for first (SafetyCopyLists::Ask)
// failed, which ends a command without leaving bulk mode.
struct SafetyCopyOutcome {
    LinkResult result = LinkResult::Success();
    std::string path;
    bool listFailed = false;
};

// Whether the lists the decision needs are to be asked for first (a whole
// restore has not asked for them) or are the session's already.
enum class SafetyCopyLists { Known, Ask };

// Makes the copy before `replacement` when the session makes copies
// (DeviceSession::makeSafetyCopies) and the lists say it is needed: the
// whole memory into a new file of `folder` (made when missing), shown in
// the progress window ProgressWindow::SafetyCopy, then the older copies
// pruned. A failed list request or receive passes its result on, its message
// with it, for the caller to tell; the caller ends the command then without
// replacing anything.
SafetyCopyOutcome TakeSafetyCopy(DeviceSession& session, const Replacement& replacement,
                                 SafetyCopyLists lists = SafetyCopyLists::Known,
                                 const std::string& folder = SafetyCopyFolder());

// The words that name a copy after the command: "A safety copy of the
// NovoX's memory was saved as PATH." and how to put it back.
std::string SafetyCopyNote(const std::string& path);

} // namespace devicelink
