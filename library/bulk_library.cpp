/*
 * Turns a checked bulk file into a table of songs and patterns, and compares two such tables slot
 * by slot. CheckBulkFile supplies the records, lists, block counts and problems; opening a library
 * hands these out to the items and decodes each song that has blocks. The records stay in the
 * library, and blocks are picked out of them again whenever an item is loaded or compared. An
 * item's state is not stored but worked out from its problems, size and block count.
 */
#include "library/bulk_library.h"

#include "song/song_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using song::BulkBlock;
using song::SongImage;
using bulkfile::BulkFileProblem;
using bulkfile::BulkItem;
using bulkfile::BulkRecord;
using bulkfile::CheckBulkFile;
using bulkfile::FreeMemoryOf;
using bulkfile::ListEntry;
using bulkfile::PatternEntry;
using bulkfile::RecordBelongsTo;
using bulkfile::SongEntry;
using bulkfile::kMsgBulkFileError;
using bulkfile::kPatternCount;
using bulkfile::kSongCount;

namespace library {

namespace {

// Numbers are zero-based inside and shown from one, so song 2 reads "song 03".
std::string ItemLabel(const BulkItem& item) {
    char text[24];
    std::snprintf(text, sizeof text, "%s %02d", item.isPattern ? "pattern" : "song", item.number + 1);
    return text;
}

// Order counts: the same blocks in another file order compare as different. The sizes are tested
// first because std::equal reads as many records from `b` as `a` has.
bool SameBlocks(const std::vector<BulkRecord>& a, const std::vector<BulkRecord>& b) {
    // A song or pattern block is 158 bytes; the padding of its record is no
    // part of it.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const BulkRecord& x, const BulkRecord& y) {
               return std::memcmp(x.data(), y.data(), BulkBlock::kSize) == 0;
           });
}

} // namespace

// Problems are looked at first, so a slot with a problem is Damaged even when its size and block
// count are both 0.
ItemState LibraryItem::State() const {
    if (!problems.empty()) return ItemState::Damaged;
    return size == 0 && blocks == 0 ? ItemState::Empty : ItemState::Whole;
}

std::string LibraryItem::StateText() const {
    switch (State()) {
    case ItemState::Empty: return "empty";
    case ItemState::Whole: return "ok";
    case ItemState::Damaged: break;
    }
    // Only Damaged gets here, and State() gives that only when there are problems, so front() has
    // an element to return.
    std::string text = problems.front().Text();
    if (problems.size() > 1) text += " (and " + std::to_string(problems.size() - 1) + " more)";
    return text;
}

std::string BulkLibrary::Refusal() const {
    if (Usable()) return "";
    const char* refusal = check.Refusal(nullptr);
    return std::string(refusal ? refusal : kMsgBulkFileError) + " (" + check.VerdictReason() + ")";
}

// A negative item number marks a problem that belongs to no song or pattern; the others are
// already listed with their items.
std::vector<BulkFileProblem> BulkLibrary::FileProblems() const {
    std::vector<BulkFileProblem> out;
    for (const BulkFileProblem& p : check.problems)
        if (p.item.number < 0) out.push_back(p);
    return out;
}

std::vector<BulkRecord> BulkLibrary::ItemBlocks(const BulkItem& item) const {
    std::vector<BulkRecord> out;
    for (const BulkRecord& r : records)
        if (RecordBelongsTo(r.data(), r.size(), item.isPattern, item.number)) out.push_back(r);
    return out;
}

// On false the image keeps the blocks added before the one that failed, so the caller must not
// take it for the whole song.
bool BulkLibrary::LoadSong(int number, SongImage& image) const {
    image.ClearAll();
    for (const BulkRecord& r : records)
        if (RecordBelongsTo(r.data(), r.size(), false, number) && !image.AddReceivedBlock(r.data(), r.size()))
            return false;
    return true;
}

BulkLibrary OpenBulkLibrary(const std::string& path) {
    BulkLibrary lib;
    lib.path = path;
    lib.check = CheckBulkFile(path, &lib.records);
    // Slots are numbered before the verdict is tested, so that items of an unusable file carry
    // their ids too. `i` counts through the songs and then the patterns: with 20 songs, 23 is
    // pattern 3.
    for (int i = 0; i < kSongCount + kPatternCount; ++i) {
        const bool isPattern = i >= kSongCount;
        const int number = isPattern ? i - kSongCount : i;
        LibraryItem& item = isPattern ? lib.patterns[static_cast<size_t>(number)] : lib.songs[static_cast<size_t>(number)];
        item.item = {isPattern, number};
    }
    if (!lib.Usable()) return lib;
    lib.freeMemory = FreeMemoryOf(lib.check.songList.data(), lib.check.patternList.data());
    // The pointers lead into the arrays of `lib` itself, so one loop body fills songs and patterns
    // in place.
    for (LibraryItem* item : [&] {
             std::vector<LibraryItem*> all;
             for (auto& s : lib.songs) all.push_back(&s);
             for (auto& p : lib.patterns) all.push_back(&p);
             return all;
         }()) {
        const BulkItem& id = item->item;
        const uint8_t* entry = id.isPattern ? PatternEntry(lib.check.patternList.data(), id.number)
                                            : SongEntry(lib.check.songList.data(), id.number);
        // Names are padded with spaces to their 8 characters.
        item->name = ListEntry::NameOf(entry);
        while (!item->name.empty() && item->name.back() == ' ') item->name.pop_back();
        item->size = ListEntry::SizeOf(entry);
        item->blocks = id.isPattern ? lib.check.patternBlocks[static_cast<size_t>(id.number)]
                                    : lib.check.songBlocks[static_cast<size_t>(id.number)];
        for (const BulkFileProblem& p : lib.check.problems)
            if (p.item == id) item->problems.push_back(p);
        // LoadSong reads lib.records, which CheckBulkFile has filled by now. Damaged songs are
        // decoded too, from the blocks there are; `described` stays false if loading or decoding
        // fails.
        if (!id.isPattern && item->blocks > 0) {
            SongImage image;
            item->described = lib.LoadSong(id.number, image) && DescribeSong(image, item->song);
        }
    }
    return lib;
}

std::string ItemDifference::Label(const BulkLibrary& a, const BulkLibrary& b) const {
    // An item only in B has an empty slot in A, so its name has to come from B; otherwise A's name
    // is used, even where the two differ.
    const std::string& name = difference == Difference::OnlyInB ? b.Item(item).name : a.Item(item).name;
    return ItemLabel(item) + (name.empty() ? "" : " " + name);
}

std::string ItemDifference::What(const BulkLibrary& a, const BulkLibrary& b) const {
    switch (difference) {
    case Difference::Same: return "same";
    case Difference::OnlyInA: return "only in A";
    case Difference::OnlyInB: return "only in B";
    case Difference::Differs: break;
    }
    // Differs is set only when at least one of the three flags is, so the text built here is not
    // empty.
    const LibraryItem& inA = a.Item(item);
    const LibraryItem& inB = b.Item(item);
    std::vector<std::string> what;
    if (nameDiffers) what.push_back("name " + inA.name + " / " + inB.name);
    if (sizeDiffers) what.push_back("size " + std::to_string(inA.size) + " / " + std::to_string(inB.size));
    if (blocksDiffer) what.push_back("blocks differ");
    std::string text;
    for (size_t i = 0; i < what.size(); ++i) text += (i ? ", " : "") + what[i];
    return text;
}

std::string ItemDifference::Text(const BulkLibrary& a, const BulkLibrary& b) const {
    return Label(a, b) + ": " + What(a, b);
}

// The result has one entry for each slot, matched by number and not by name: a song moved to
// another slot shows up as a difference in both places.
std::vector<ItemDifference> CompareLibraries(const BulkLibrary& a, const BulkLibrary& b) {
    std::vector<ItemDifference> out;
    for (int i = 0; i < kSongCount + kPatternCount; ++i) {
        ItemDifference d;
        d.item = {i >= kSongCount, i >= kSongCount ? i - kSongCount : i};
        const LibraryItem& inA = a.Item(d.item);
        const LibraryItem& inB = b.Item(d.item);
        const bool emptyA = inA.State() == ItemState::Empty, emptyB = inB.State() == ItemState::Empty;
        d.nameDiffers = inA.name != inB.name;
        d.sizeDiffers = inA.size != inB.size;
        d.blocksDiffer = !SameBlocks(a.ItemBlocks(d.item), b.ItemBlocks(d.item));
        // Emptiness is decided before the flags, because a slot filled on one side only differs in
        // size or blocks as well. Two empty slots whose list names differ still come out as
        // Differs.
        if (emptyA && !emptyB)
            d.difference = Difference::OnlyInB;
        else if (emptyB && !emptyA)
            d.difference = Difference::OnlyInA;
        else if (d.nameDiffers || d.sizeDiffers || d.blocksDiffer)
            d.difference = Difference::Differs;
        out.push_back(d);
    }
    return out;
}

} // namespace library
