#pragma once
// A whole Standard MIDI File in memory: the header chunk, the track chunks
// (owned, in file order) and, once a file has been read, the event lists
// through which the MIDI-file-to-song converter walks it: the first track's
// system-exclusive and meta events, and one list per MIDI channel.
//
// Files of any format and division are read; times are converted to 480
// ticks per quarter note on loading. Files are written as they are held
// (the converter writes format 0, one track, division 480).

#include "midifile/item_array.h"
#include "midifile/smf_chunk.h"
#include "midifile/smf_event.h"
#include "midifile/smf_event_list.h"
#include "platform/file.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace midifile {

// The division that every loaded file is converted to.
inline constexpr int16_t kSmfDivision = 480;

// How the bytes of a file read.
enum class SmfReadResult {
    Complete, // every chunk the header counts, each one whole
    Cut,      // the data end inside a chunk or before the last chunk the header
              // counts: every chunk and event before the cut was kept
    NotMidi,  // no "MThd" header with its three numbers: nothing was read
    NoMemory, // an event could not be stored
};

class SmfFile {
public:
    // Header (format 0, one track, division 480), no track, empty lists.
    SmfFile();
    // Deletes every track (and with it its events); the lists are emptied
    // without touching the events.
    virtual ~SmfFile();
    SmfFile(const SmfFile&) = delete;
    SmfFile& operator=(const SmfFile&) = delete;

    // Opens the file and loads it with LoadHandle. False when it cannot be
    // opened.
    virtual bool Load(const std::string& name);
    // Reads the whole open file and Parses it; converts a division other
    // than 480 to 480; builds the event lists from what was read when the
    // parse succeeded or the file was cut short (a damaged file is read as
    // far as it makes sense: every complete track, and a cut track's events
    // up to the cut). True when the file was read, also when the parse
    // failed (a file that does not start with "MThd" loads as an empty file;
    // GetReadResult() says how it went). False when the file is empty or
    // cannot be read, when the memory cannot be had, and when the division
    // is 0 or has its high bit set (a time-code division): then the tracks
    // as read stay, with their times unconverted, and no list is built.
    virtual bool LoadHandle(platform::File& file);
    // Decodes the header and the tracks from the bytes of a whole file.
    // False when the header is not "MThd", when the data end before all
    // trackCount chunks are there or a chunk runs past the end (the tracks
    // and events read so far stay), or when an event cannot be stored.
    // Chunks are taken as tracks in order, whatever their ids.
    virtual bool Parse(const uint8_t* bytes, size_t size);
    // How the last Parse or load read the bytes.
    SmfReadResult GetReadResult() const { return readResult_; }
    // Writes the file through a temporary file that replaces `name` only
    // when everything was written; an existing file is never left half
    // written. False on any failure.
    virtual bool Save(const std::string& name);
    // Writes the header chunk and every track chunk in list order onto an
    // open file; false at the first failed write. trackCount is written as
    // the header holds it.
    virtual bool SaveHandle(platform::File& file);

    // System list: the first track's F0 and meta events (not end of track).
    virtual bool BuildSystemList();
    // BuildChannelList(c) for c = 0..15; false at the first failure.
    virtual bool BuildChannelLists();
    // Format 0: from the first track whose channel mask has bit c, messages
    // of channel c only. Other formats: from track c + 1 (track 0 feeds the
    // system list only), every channel message whatever its channel, and
    // the track's system-exclusive events. No such track: the list stays
    // empty (true).
    virtual bool BuildChannelList(int channel);

    SmfSystemEventList& GetSystemList() { return systemList_; }
    // The list of channel 0-15 (out-of-range channels are clamped).
    SmfChannelEventList& GetChannelList(int channel);
    SmfHeaderChunk& GetHeader() { return header_; }
    // The track chunks (SmfTrackChunk pointers), owned by the file: tracks
    // appended here are deleted with the file.
    ItemArray& GetTracks() { return tracks_; }
    int32_t GetTrackCount() const { return tracks_.GetCount(); }
    SmfTrackChunk* GetTrack(int32_t index) const { return tracks_.At<SmfTrackChunk>(index); }

    // Deletes every event of every track, then empties the system list and
    // the 16 channel lists.
    void DeleteAllEvents();
    // Rescales every event time from the header's division to
    // `newDivision` (times multiplied by new / old, truncated toward zero,
    // kept within 0 .. largest int32) and rederives every delta. False, with
    // nothing changed, when either division is not a positive tick count.
    bool ConvertDivision(int16_t newDivision);

private:
    void DeleteTracks();
    // Parse; with convertDivision, a tick division other than 480 is
    // converted to 480 as the tracks are read (the header then says 480).
    SmfReadResult ParseTracks(const uint8_t* bytes, size_t size, bool convertDivision);

    SmfHeaderChunk header_{0, 1, kSmfDivision};
    ItemArray tracks_{128};
    SmfSystemEventList systemList_;
    SmfChannelEventList channelLists_[16];
    SmfReadResult readResult_ = SmfReadResult::Complete;
};

// Time-ordered merges of event arrays (SmfEvent pointers, each input already
// in time order). At equal times the input with the lower index comes
// first, and the events of one input keep their order. At most 20 inputs
// are taken. The output is cleared first; on success every input is
// cleared (its events are now the output's holder's to delete); on failure
// the output is left empty and the inputs as they were. The output must
// not be one of the inputs.
//
// `arrays` points to n arrays side by side (ItemArray arrays[n]).
bool MergeEventArrays(ItemArray* arrays, int n, ItemArray& output);
// The inputs as an ItemArray of ItemArray pointers.
bool MergeArrayList(ItemArray& list, ItemArray& output);
// first, then second (first wins ties).
bool MergeTwo(ItemArray& first, ItemArray& second, ItemArray& output);

} // namespace midifile
