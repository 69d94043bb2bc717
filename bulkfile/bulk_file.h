#pragma once
// The .BLK bulk file: a backup of the sequencer's memory.
//
//   offset  size      content
//   0       320       song list: 20 ListEntry, songs 1-20
//   320     16        zero
//   336     1024      pattern list: 64 ListEntry, patterns 1-64
//   1360    16        zero
//   1376    208 * n   n records, each one received message from its F0,
//                     cut to 208 bytes, padded behind its F7
//
// The records are kept exactly as the sequencer sent them; nothing here
// decodes their data. Song and pattern blocks are BulkBlocks
// (song/bulk_block.h). Files are raw bytes.
//
// No operation shows a message: those that may refuse a file return a
// platform::Outcome with the message to show (one of the texts below), and
// the flow that called them tells it (platform::Tell, devicelink::Tell).

#include "song/bulk_block.h"

#include "platform/file.h"
#include "platform/messagebox.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bulkfile {

constexpr size_t kListEntrySize = 16;
constexpr int kSongCount = 20;
constexpr int kPatternCount = 64;
constexpr size_t kSongListAreaSize = 336;     // 20 entries + 16 zero bytes
constexpr size_t kPatternListAreaSize = 1040; // 64 entries + 16 zero bytes
constexpr size_t kBulkHeaderSize = kSongListAreaSize + kPatternListAreaSize; // 1376
constexpr size_t kBulkRecordSize = 208;
constexpr int kTotalMemory = 1000; // tenths of a percent; one unit per block

using SongListArea = std::array<uint8_t, kSongListAreaSize>;
using PatternListArea = std::array<uint8_t, kPatternListAreaSize>;
using BulkRecord = std::array<uint8_t, kBulkRecordSize>;

// The texts of the bulk-file operations' refusals.
inline constexpr const char* kMsgCantOpenFile = "Can't open the file.";
inline constexpr const char* kMsgBulkFileError = "An error found in the bulk file.";
inline constexpr const char* kMsgNotForNovoX = "This bulk file is not for NovoX.";
inline constexpr const char* kMsgCouldntCreate = "Couldn't create the bulk file.";

// One 16-byte entry of a song or pattern list:
//   bytes 0-7   name, a zero byte ends it early
//   bytes 8-9   size: two 7-bit bytes, high first, in tenths of a percent of
//               the memory - also the number of blocks of the item; 0 = empty
//   bytes 10-15 kept, never interpreted
struct ListEntry {
    std::array<uint8_t, kListEntrySize> bytes{};

    static std::string NameOf(const uint8_t* entry);
    // (byte 8 & 7F) * 128 + (byte 9 & 7F)
    static int SizeOf(const uint8_t* entry);
    std::string Name() const { return NameOf(bytes.data()); }
    int Size() const { return SizeOf(bytes.data()); }
};

// Entry i (0-based) of a song-list or pattern-list area.
const uint8_t* SongEntry(const uint8_t* songListArea, int song);
const uint8_t* PatternEntry(const uint8_t* patternListArea, int pattern);

// 1000 minus the sizes of all 20 songs and 64 patterns of a pair of list
// areas (the device's, a bulk file's), not below 0; in tenths of a percent.
int FreeMemoryOf(const uint8_t* songListArea, const uint8_t* patternListArea);

// A list line as the song and pattern lists show it:
// "song%02d  %8s  %3d.%1d%%" or "ptrn%02d  %8s  %3d.%1d%%" with the 1-based
// number, the name, and the size as a percentage with one decimal.
std::string FormatListLine(const uint8_t* entry, int number, bool isPattern);

// Checks that the file is a bulk file for this sequencer: it must be longer
// than its header, and its first block with the bytes F0 43 00 5F must have
// an address high byte 10-1F. Fails with "Can't open the file.", "An error
// found in the bulk file." or "This bulk file is not for NovoX."
platform::Outcome ValidateBulkFile(const std::string& path);
// Fills `songs` and `patterns` from the file's header. Fails with "Can't open
// the file." or "An error found in the bulk file." and then leaves both lists
// as they were.
platform::Outcome ReadBulkFileListsInto(const std::string& path, SongListArea& songs, PatternListArea& patterns);

// Reads a bulk file's records in order, 208 bytes at a time. A final piece
// shorter than 208 bytes is still one record; the record is zeroed before
// every read, so the bytes it lacks are zero. Shows no message.
class BulkRecordReader {
public:
    bool Open(const std::string& path);
    // The next record; false at the end of the file.
    bool Next(BulkRecord& record);
    // The file's current position and length (for progress).
    int64_t Position() const { return file_.Tell(); }
    int64_t Length() const { return length_; }
    void Close() { file_.Close(); }

private:
    platform::File file_;
    int64_t length_ = 0;
};

// Item selection: the record is a block of song `number` (its bytes 0-6 are
// F0 43 00 5F 01 13 11 and byte 7 is the number) or, with isPattern, of
// pattern `number` (prefix ... 12). Numbers count from 0. `length` is how
// many bytes of the record are valid.
bool RecordBelongsTo(const uint8_t* record, size_t length, bool isPattern, int number);
// Byte 7 = number, byte 156 = BlockChecksum over bytes 4-155 when it was
// right before; a block whose checksum was wrong keeps a wrong one, so that
// renumbering never turns a damaged block into one the sequencer takes.
// Only for song and pattern blocks (158 bytes or more).
void RenumberBlock(uint8_t* record, int number);
// The records of one song or pattern of a bulk file, in file order, each
// renumbered to `destination`; the file is not changed. False (no message)
// when the file cannot be opened.
bool ReadItemBlocks(const std::string& path, bool isPattern, int source, int destination,
                    std::vector<BulkRecord>& out);

// Writes a new bulk file in order: the song-list area, the pattern-list area,
// then one record per message. The data go to a temporary file beside the
// target that replaces it only on Commit(), so a failed or abandoned write
// leaves no partial file and keeps the old one. Shows no message: the
// caller's result carries kMsgCantOpenFile when Create fails and
// kMsgCouldntCreate when a write or Commit fails.
class BulkFileWriter {
public:
    explicit BulkFileWriter(std::string path);
    bool Create();
    bool WriteSongList(const uint8_t* songListArea);       // 336 bytes
    bool WritePatternList(const uint8_t* patternListArea); // 1040 bytes
    // One record: the first min(length, 208) bytes of the message, the rest
    // of the 208 bytes zero.
    bool AppendRecord(const uint8_t* message, size_t length);
    // True once any write has failed (writing goes on; Commit then fails).
    bool Failed() const { return failed_; }
    // Puts the file in place; false, with no file left behind, when any
    // write failed or the file could not be completed.
    bool Commit();
    void Abandon();
    size_t RecordCount() const { return records_; }

private:
    bool Put(const uint8_t* bytes, size_t length);
    // Records are gathered and written 64 KB at a time: a backup or a
    // converted song of thousands of records would otherwise make one
    // system call per 208 bytes. Commit writes what is left.
    bool Flush();
    platform::ReplaceFile file_;
    std::vector<uint8_t> pending_;
    int64_t written_ = 0; // bytes handed to Put, written or pending
    bool failed_ = false;
    bool created_ = false;
    size_t records_ = 0;
};

// A whole bulk file in memory (the simulator keeps its memory this way).
struct BulkFile {
    SongListArea songList{};
    PatternListArea patternList{};
    std::vector<BulkRecord> records;
};

// Writes `file` to `path` as above. Fails with "Can't open the file." or
// "Couldn't create the bulk file."
platform::Outcome WriteBulkFile(const std::string& path, const BulkFile& file);
// Reads a whole bulk file: the header and every record (a short final piece
// zero-filled). False when the file cannot be opened, is shorter than its
// header, or holds more than maxRecords records; shows no message. A file of
// just the header loads with no records.
bool LoadBulkFile(const std::string& path, BulkFile& out, size_t maxRecords = 65536);

} // namespace bulkfile
