/*
 * Writes one song of an opened library as a MIDI file, named after its slot and list name. The
 * path is set before anything can stop the export, so each result tells which file was meant.
 * Empty and damaged songs are sorted out before any block is loaded or converted.
 */
#include "library/song_export.h"

#include "platform/messagebox.h"
#include "song/song_image.h"
#include "tosmf/song_to_smf.h"

#include <cerrno>
#include <cstdio>

using song::SongImage;
using tosmf::ConvertSongToSmfFile;

namespace library {

// Song 1 named "My  Song!" gives "02-My_Song.mid": the second space adds no second '_', and the
// one made from '!' is stripped from the end.
std::string SongFileName(int number, const std::string& name) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02d", number + 1);
    std::string safe;
    for (const char c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (keep)
            safe += c;
        else if (!safe.empty() && safe.back() != '_')
            safe += '_';
    }
    while (!safe.empty() && safe.back() == '_') safe.pop_back();
    return std::string(prefix) + (safe.empty() ? "" : "-" + safe) + ".mid";
}

SongExport ExportSong(const BulkLibrary& lib, int number, const std::string& folder, bool voiceHeader, bool force) {
    SongExport out;
    const LibraryItem& item = lib.songs[static_cast<size_t>(number)];
    // An empty folder adds no '/', which would otherwise turn the name into a path from the root.
    out.path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + SongFileName(number, item.name);
    if (item.blocks == 0) return out;
    if (item.State() == ItemState::Damaged && !force) {
        out.result = SongExport::Result::NotWhole;
        return out;
    }
    // Loading the song reports through the message box and the conversion
    // returns its message; here the result says it, once, to whoever
    // exports.
    platform::ScopedMessageRecorder quiet;
    SongImage image;
    if (!lib.LoadSong(number, image) || !ConvertSongToSmfFile(image, voiceHeader ? 1 : 0, out.path, &out.error)) {
        out.result = SongExport::Result::Failed;
        // A failed LoadSong never reaches the conversion and so leaves no error; running out of
        // memory is reported for it.
        if (!out.error) out.error.code = ENOMEM;
        return out;
    }
    out.result = SongExport::Result::Written;
    return out;
}

} // namespace library
