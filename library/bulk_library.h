#pragma once
// A bulk file opened for looking inside: its lists, the free memory they
// leave, each song's and pattern's blocks and whether they are whole and
// check out, and each song's properties (library/song_properties.h).
// Everything reads through CheckBulkFile, the check every send makes, and
// nothing is refused for damage: a damaged item is opened with its damage
// named, so that it can be shown and never hidden.

#include "bulkfile/bulk_check.h"
#include "bulkfile/bulk_file.h"
#include "library/song_properties.h"

#include <array>
#include <string>
#include <vector>

namespace song {
class SongImage;
}

namespace library {

enum class ItemState {
    Empty,   // list size 0 and no block
    Whole,   // every block there and sound
    Damaged, // a block missing, extra, or failing its check
};

struct LibraryItem {
    bulkfile::BulkItem item;
    std::string name; // from the list
    int size = 0;     // list size, tenths of a percent = blocks listed
    long blocks = 0;  // blocks the file holds
    std::vector<bulkfile::BulkFileProblem> problems; // the item's own
    // Songs with a block: what the blocks decode to.
    bool described = false;
    SongProperties song;

    ItemState State() const;
    // "ok", "empty" or the first problem's text and how many more.
    std::string StateText() const;
};

struct BulkLibrary {
    std::string path;
    bulkfile::BulkFileCheck check;
    std::vector<bulkfile::BulkRecord> records; // as read and checked, in file order
    std::array<LibraryItem, bulkfile::kSongCount> songs;
    std::array<LibraryItem, bulkfile::kPatternCount> patterns;
    int freeMemory = 0;

    // False when the file is no bulk file of this sequencer: then only
    // `check` (its verdict) means anything.
    bool Usable() const { return check.verdict == bulkfile::BulkFileVerdict::Checked; }
    // Why it is not usable, e.g. "This bulk file is not for NovoX. (its
    // first block is another instrument's)"; "" when usable.
    std::string Refusal() const;
    // The problems of the file as a whole (records that belong to no item,
    // a cut last record, a memory overfull).
    std::vector<bulkfile::BulkFileProblem> FileProblems() const;
    const LibraryItem& Item(const bulkfile::BulkItem& item) const {
        return item.isPattern ? patterns[static_cast<size_t>(item.number)] : songs[static_cast<size_t>(item.number)];
    }
    // The item's blocks in file order.
    std::vector<bulkfile::BulkRecord> ItemBlocks(const bulkfile::BulkItem& item) const;
    // The song's blocks added to `image` (cleared first), as a song
    // received from the sequencer is. False when memory runs out.
    bool LoadSong(int number, song::SongImage& image) const;
};

// Opens and checks the file and describes its songs. Never fails: a file
// that cannot be used comes back with Usable() false.
BulkLibrary OpenBulkLibrary(const std::string& path);

// --- Comparing two bulk files ------------------------------------------------

enum class Difference {
    Same,
    OnlyInA, // empty in B
    OnlyInB, // empty in A
    Differs, // name, size or blocks differ
};

struct ItemDifference {
    bulkfile::BulkItem item;
    Difference difference = Difference::Same;
    bool nameDiffers = false;
    bool sizeDiffers = false;
    bool blocksDiffer = false;
    // "song 03 WALTZ: only in A", "pattern 12 BEAT: blocks differ", ...:
    // Label() + ": " + What().
    std::string Text(const BulkLibrary& a, const BulkLibrary& b) const;
    // "song 03 WALTZ"
    std::string Label(const BulkLibrary& a, const BulkLibrary& b) const;
    // "only in A", "name WALTZ / WALTE, blocks differ"
    std::string What(const BulkLibrary& a, const BulkLibrary& b) const;
};

// Every song and pattern in order, the same ones included.
std::vector<ItemDifference> CompareLibraries(const BulkLibrary& a, const BulkLibrary& b);

} // namespace library
