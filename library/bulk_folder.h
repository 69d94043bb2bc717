#pragma once
// A folder of backups, and finding a song or pattern by name in them: what
// the GUI's folder list (File > Open Folder) and `novox find` both read.
// The files are opened by OpenBulkLibrary, as a library window opens one.

#include "library/bulk_library.h"

#include <string>
#include <system_error>
#include <vector>

namespace library {

// Whether the file name ends in ".blk", in any case: the suffix the
// sequencer's disk drive and File > Open give a bulk file.
bool HasBulkSuffix(const std::string& name);

// The names of the files with that suffix directly in `folder` (not in its
// subfolders; hidden ones and ones that cannot be read included, so that
// the reader names them with the reason), in order of name ignoring case.
// A folder that cannot be read gives none and sets `error`.
std::vector<std::string> BulkFilesIn(const std::string& folder, std::error_code& error);

// Whether `name` holds `text`, ignoring the case of ASCII letters: list names
// are 8 bytes of the sequencer's own character set, whose other bytes match
// only themselves. An empty `text` is in every name.
bool NameHolds(const std::string& name, const std::string& text);

// The songs, then the patterns, of a usable file whose name holds `text`;
// empty slots are passed over, damaged items are not.
std::vector<const LibraryItem*> FindItems(const BulkLibrary& lib, const std::string& text);

} // namespace library
