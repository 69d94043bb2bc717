#pragma once
// The checks a bulk file passes before any of it reaches the sequencer. One
// function makes them for novox verify and blk-info, for novox restore and
// Send Novo Data before their first question, and for the send operations
// themselves before the first message goes out.
//
// A record holds one message as the sequencer sent it:
//
//   F0 43 0n 5F  count-high count-low  address (3)  data (count)  checksum  F7  padding
//
// A record is sent only as a dump block of this sequencer: framed as above
// within its 208 bytes, every byte between F0 and F7 a 7-bit data byte (a
// byte with bit 7 set would end the message on the line, and the checksum,
// which counts only 7 bits, does not see it), the checksum right
// (BlockChecksum), an address high byte 10-1F (this sequencer's memory map),
// at a song or pattern address a whole 158-byte block of a number the
// sequencer has, and nothing in the padding but data bytes or F7 (the
// padding goes out with the record; a status byte there would reach the
// sequencer as a message of its own). Another maker's message, which a
// backup taken on a busy cable may hold between two blocks, stays in the
// file but is never sent: it was never part of the sequencer's memory.
// Anything else - a parameter change such as F0 43 10 5F 10 00 00 00 F7
// (bulk mode off), a universal message, bytes that are no message at all -
// makes the file unfit to send.
//
// Beyond the records: the file is its 1376-byte header and whole 208-byte
// records, no more of them than a backup can hold; every song and pattern
// holds as many blocks as its list size says (a list size counts the blocks
// an item takes); and the list sizes together fit into the sequencer's
// memory of 1000 blocks.

#include "bulkfile/bulk_file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bulkfile {

// A backup ends (and fails) past this many messages (kMaxBulkRecords of
// devicelink/transfer.h), so no sound bulk file holds more records.
inline constexpr long kMaxBulkFileRecords = 2048;

// The checksum and framing of one record, as novox blk-info counts them.
enum class RecordCheck {
    NotABlock, // not a bulk dump of this sequencer's model
    TooLong,   // a dump message longer than a record: cut when it was stored
    Good,
    Bad,       // checksum wrong, a byte with bit 7 set, or no F7 where the count says the block ends
};
RecordCheck CheckRecord(const BulkRecord& record);

// Another maker's system-exclusive message (neither this sequencer's 43 nor
// a universal 7E / 7F message): kept in a bulk file, never sent.
bool IsOtherMakersRecord(const BulkRecord& record);

// A song (0-19) or pattern (0-63) of a bulk file; number -1: none.
struct BulkItem {
    bool isPattern = false;
    int number = -1;
    bool operator==(const BulkItem&) const = default;
};

struct BulkFileProblem {
    enum class Kind {
        Truncated,      // held: the bytes of the cut last record
        NotABlock,      // record: neither a dump block of this sequencer nor another maker's message
        TooLong,        // record: a dump message longer than a record, cut when it was stored
        BadBlock,       // record: see RecordCheck::Bad
        StrayBytes,     // record: a status byte in the padding behind the F7
        TooManyRecords, // held: the records of the file
        ListSize,       // item: its list size (listed) against its blocks (held)
        TooLarge,       // held: the blocks the list sizes add up to
    };
    Kind kind = Kind::NotABlock;
    long record = 0; // 1-based
    BulkItem item;   // the song or pattern concerned; none for the file as a whole
    long listed = 0;
    long held = 0;

    // The line novox verify prints, e.g. "bad checksum: record 3 (song 01)".
    std::string Text() const;
};

// What a look at the file's length, header and first block decided.
enum class BulkFileVerdict {
    CantOpen,    // "Can't open the file."
    NotABulkFile, // no record behind the header: "An error found in the bulk file."
    NotForNovoX, // "This bulk file is not for NovoX."
    Checked,     // a bulk file of this sequencer; `problems` says the rest
};

struct BulkFileCheck {
    BulkFileVerdict verdict = BulkFileVerdict::CantOpen;
    int64_t length = 0;
    SongListArea songList{};
    PatternListArea patternList{};
    long records = 0;
    long badChecksums = 0; // records that CheckRecord calls Bad
    std::array<long, kSongCount> songBlocks{};
    std::array<long, kPatternCount> patternBlocks{};
    long listedBlocks = 0; // the sizes of all songs and patterns
    long novoxBlocks = 0;  // dump records at this sequencer's addresses, sound or not
    std::vector<BulkFileProblem> problems;

    // The problems that keep the file from being sent whole (item null), or
    // `item` from being sent on its own: those of the file's framing and of
    // that item. Damage in another item, and a file larger than the memory,
    // do not concern one item (its room is checked against the sequencer's
    // free memory).
    std::vector<BulkFileProblem> ProblemsFor(const BulkItem* item) const;
    // Why the verdict refuses the file, e.g. "it holds no NovoX block"; ""
    // for Checked.
    std::string VerdictReason() const;
    // The message a send (whole, or of `item`) is refused with: "Can't open
    // the file.", "This bulk file is not for NovoX." or "An error found in
    // the bulk file."; nullptr when it may go.
    const char* Refusal(const BulkItem* item) const;
};

// Reads and checks the whole file; shows no message. With `records`, the
// file's records are kept there in file order (at most kMaxBulkFileRecords;
// a file with more has a problem), so that a send goes out from exactly the
// bytes that were checked.
BulkFileCheck CheckBulkFile(const std::string& path, std::vector<BulkRecord>* records = nullptr);

// The check for a send as a flow tells it: fails with the refusal when the
// file, or `item` of it, must not be sent.
platform::Outcome CheckBulkFileForSend(const std::string& path, const BulkItem* item);

} // namespace bulkfile
