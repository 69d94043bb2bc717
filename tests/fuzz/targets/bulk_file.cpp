// Any file offered as a .BLK bulk file: the checks before a send, the list
// reading, the record iteration, the selection of one song's or pattern's
// blocks with their renumbering, loading a whole file, the check that
// novox verify, blk-info and every send make, and the library's view of the
// file (every item listed, its damage named, its song described) compared
// with itself.

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "bulkfile/bulk_check.h"
#include "bulkfile/bulk_file.h"
#include "library/bulk_library.h"
#include "platform/messagebox.h"

#include <algorithm>
#include <cstring>
#include <vector>

using song::BlockChecksum;
using song::BulkBlock;
using bulkfile::BulkFile;
using bulkfile::BulkFileCheck;
using bulkfile::BulkFileVerdict;
using bulkfile::BulkItem;
using bulkfile::BulkRecord;
using bulkfile::BulkRecordReader;
using bulkfile::CheckBulkFile;
using bulkfile::CheckRecord;
using bulkfile::FormatListLine;
using bulkfile::FreeMemoryOf;
using bulkfile::IsOtherMakersRecord;
using bulkfile::ListEntry;
using bulkfile::LoadBulkFile;
using bulkfile::PatternEntry;
using bulkfile::PatternListArea;
using bulkfile::ReadBulkFileListsInto;
using bulkfile::ReadItemBlocks;
using bulkfile::RecordBelongsTo;
using bulkfile::RecordCheck;
using bulkfile::SongEntry;
using bulkfile::SongListArea;
using bulkfile::ValidateBulkFile;
using bulkfile::kBulkHeaderSize;
using bulkfile::kBulkRecordSize;
using bulkfile::kMaxBulkFileRecords;
using bulkfile::kMsgBulkFileError;
using bulkfile::kMsgNotForNovoX;
using bulkfile::kPatternCount;
using bulkfile::kSongCount;
using bulkfile::kSongListAreaSize;
using bulkfile::kTotalMemory;

namespace {

// The lists of the file read before: a failed read must leave them alone.
constexpr uint8_t kEarlierListByte = 0x5A;

} // namespace

int FuzzBulkFile(const uint8_t* data, size_t size) {
    static fuzzsupport::ScratchFile scratch("bulk.blk");
    if (!scratch.Write(data, size)) return 0;
    const std::string& path = scratch.Path();
    platform::ScopedMessageRecorder messages;

    SongListArea fileSongList;
    PatternListArea filePatternList;
    fileSongList.fill(kEarlierListByte);
    filePatternList.fill(kEarlierListByte);
    const bool valid = platform::Tell(nullptr, ValidateBulkFile(path)).Succeeded();
    const bool listed = platform::Tell(nullptr, ReadBulkFileListsInto(path, fileSongList, filePatternList)).Succeeded();
    const std::vector<std::string> texts = messages.recorder.Texts();
    if (size <= kBulkHeaderSize) {
        FUZZ_CHECK(!valid && !listed);
        FUZZ_CHECK((texts == std::vector<std::string>{kMsgBulkFileError, kMsgBulkFileError}));
        FUZZ_CHECK(fileSongList[0] == kEarlierListByte && filePatternList[0] == kEarlierListByte);
    } else {
        FUZZ_CHECK(listed);
        FUZZ_CHECK(std::equal(fileSongList.begin(), fileSongList.end(), data));
        FUZZ_CHECK(std::equal(filePatternList.begin(), filePatternList.end(), data + kSongListAreaSize));
        // Only the first dump block of the file decides.
        bool expectValid = true;
        for (size_t at = kBulkHeaderSize; at + 4 <= size; at += kBulkRecordSize) {
            if (std::memcmp(data + at, BulkBlock::kDumpStart.data(), 4) != 0) continue;
            expectValid = at + BulkBlock::kAddressHighByte < size &&
                          (data[at + BulkBlock::kAddressHighByte] & 0xF0) == 0x10;
            break;
        }
        FUZZ_CHECK(valid == expectValid);
        FUZZ_CHECK(texts.size() == (valid ? 0u : 1u));
        if (!valid) FUZZ_CHECK(texts[0] == kMsgNotForNovoX);
    }

    // Records, 208 bytes each, the last one possibly short and zero-filled.
    const size_t recordBytes = size > kBulkHeaderSize ? size - kBulkHeaderSize : 0;
    const size_t recordCount = (recordBytes + kBulkRecordSize - 1) / kBulkRecordSize;
    std::vector<BulkRecord> records;
    BulkRecordReader reader;
    FUZZ_CHECK(reader.Open(path));
    FUZZ_CHECK(reader.Length() == static_cast<int64_t>(size));
    BulkRecord record;
    while (reader.Next(record)) {
        FUZZ_CHECK(records.size() < recordCount);
        const size_t at = kBulkHeaderSize + records.size() * kBulkRecordSize;
        const size_t have = std::min(kBulkRecordSize, size - at);
        FUZZ_CHECK(std::equal(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(have), data + at));
        FUZZ_CHECK(std::all_of(record.begin() + static_cast<std::ptrdiff_t>(have), record.end(),
                               [](uint8_t b) { return b == 0; }));
        // A block that passes the check adds up to a multiple of 128 from
        // its count bytes to its checksum and ends in F7 there.
        if (CheckRecord(record) == RecordCheck::Good) {
            const size_t count = static_cast<size_t>(record[4] & 0x7F) * 128 + (record[5] & 0x7F);
            unsigned sum = 0;
            for (size_t i = BulkBlock::kCountHighByte; i <= BulkBlock::kDataStart + count; ++i) sum += record[i];
            FUZZ_CHECK(sum % 128 == 0 && record[BulkBlock::kDataStart + count + 1] == 0xF7);
        }
        records.push_back(record);
    }
    reader.Close();
    FUZZ_CHECK(records.size() == recordCount);

    BulkFile whole;
    const bool loaded = LoadBulkFile(path, whole);
    FUZZ_CHECK(loaded == (size >= kBulkHeaderSize));
    if (loaded) FUZZ_CHECK(whole.records == records);

    // The check before a send: a file it lets go whole holds only sound
    // blocks and other makers' messages, and it keeps exactly the records
    // read above.
    std::vector<BulkRecord> kept;
    const BulkFileCheck check = CheckBulkFile(path, &kept);
    if (size <= kBulkHeaderSize) {
        FUZZ_CHECK(check.verdict == BulkFileVerdict::NotABulkFile);
    } else {
        FUZZ_CHECK(check.records == static_cast<long>(records.size()));
        FUZZ_CHECK(kept.size() == std::min(records.size(), static_cast<size_t>(kMaxBulkFileRecords)));
        FUZZ_CHECK(std::equal(kept.begin(), kept.end(), records.begin()));
    }
    if (!check.Refusal(nullptr)) {
        FUZZ_CHECK((size - kBulkHeaderSize) % kBulkRecordSize == 0);
        for (const BulkRecord& r : kept) FUZZ_CHECK(IsOtherMakersRecord(r) || CheckRecord(r) == RecordCheck::Good);
        FUZZ_CHECK(check.listedBlocks <= kTotalMemory);
    }

    // Item selection: a song's and a pattern's blocks, each renumbered to
    // another number; a block adds up again after it only when it added up
    // before.
    for (const bool isPattern : {false, true}) {
        const int count = isPattern ? kPatternCount : kSongCount;
        const int source = size > 0 ? data[size - 1] % count : 0;
        const int destination = (source + 7) % count;
        std::vector<BulkRecord> selected;
        FUZZ_CHECK(ReadItemBlocks(path, isPattern, source, destination, selected));
        size_t want = 0;
        for (const BulkRecord& r : records) {
            if (!RecordBelongsTo(r.data(), r.size(), isPattern, source)) continue;
            FUZZ_CHECK(want < selected.size());
            const BulkRecord& s = selected[want++];
            FUZZ_CHECK(s[BulkBlock::kNumberByte] == destination);
            unsigned sum = 0;
            for (size_t i = BulkBlock::kCountHighByte; i <= BulkBlock::kChecksumByte; ++i) sum += s[i];
            const bool sound = r[BulkBlock::kChecksumByte] ==
                               BlockChecksum(r.data(), BulkBlock::kCountHighByte, BulkBlock::kChecksumByte - 1);
            FUZZ_CHECK((sum % 128 == 0 && s[BulkBlock::kChecksumByte] < 0x80) == sound);
            for (size_t i = 0; i < s.size(); ++i)
                if (i != BulkBlock::kNumberByte && i != BulkBlock::kChecksumByte) FUZZ_CHECK(s[i] == r[i]);
        }
        FUZZ_CHECK(want == selected.size());
    }

    // The library's view: usable exactly when the check says the file is
    // this sequencer's; then every item is there with the check's blocks, it
    // is damaged exactly when a problem names it, and a song with blocks is
    // described; a file equals itself item for item.
    const library::BulkLibrary lib = library::OpenBulkLibrary(path);
    FUZZ_CHECK(lib.Usable() == (check.verdict == BulkFileVerdict::Checked));
    FUZZ_CHECK(lib.Usable() == lib.Refusal().empty());
    if (lib.Usable()) {
        FUZZ_CHECK(lib.records == kept);
        FUZZ_CHECK(lib.freeMemory >= 0 && lib.freeMemory <= kTotalMemory);
        for (const bool isPattern : {false, true})
            for (int n = 0; n < (isPattern ? kPatternCount : kSongCount); ++n) {
                const library::LibraryItem& item = lib.Item({isPattern, n});
                FUZZ_CHECK(item.item == (BulkItem{isPattern, n}));
                FUZZ_CHECK(item.blocks == (isPattern ? check.patternBlocks[static_cast<size_t>(n)]
                                                       : check.songBlocks[static_cast<size_t>(n)]));
                FUZZ_CHECK(static_cast<long>(lib.ItemBlocks(item.item).size()) == item.blocks ||
                           check.records > kMaxBulkFileRecords);
                FUZZ_CHECK((item.State() == library::ItemState::Damaged) == !item.problems.empty());
                FUZZ_CHECK(!item.StateText().empty());
                FUZZ_CHECK(item.described == (!isPattern && item.blocks > 0));
                if (item.described)
                    FUZZ_CHECK(item.song.measures == library::MeasuresIn(item.song.lengthTicks, item.song.signatures));
            }
        for (const library::ItemDifference& d : library::CompareLibraries(lib, lib))
            FUZZ_CHECK(d.difference == library::Difference::Same);
    }

    // List lines and free memory over whatever the header holds.
    if (listed) {
        const int free = FreeMemoryOf(fileSongList.data(), filePatternList.data());
        FUZZ_CHECK(free >= 0 && free <= kTotalMemory);
        for (int s = 0; s < kSongCount; ++s) {
            const int entrySize = ListEntry::SizeOf(SongEntry(fileSongList.data(), s));
            FUZZ_CHECK(entrySize >= 0 && entrySize < 128 * 128);
            FUZZ_CHECK(!FormatListLine(SongEntry(fileSongList.data(), s), s + 1, false).empty());
        }
        for (int p = 0; p < kPatternCount; ++p)
            FUZZ_CHECK(!FormatListLine(PatternEntry(filePatternList.data(), p), p + 1, true).empty());
    }
    return 0;
}
