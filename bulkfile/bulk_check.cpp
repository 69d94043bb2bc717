/*
 * Reads a bulk file once from start to end and turns what it finds into a verdict and a list of
 * problems. CheckBulkFile does the reading: it asks ItemOf for a record's owner, CheckRecord for
 * its framing, and GoodBlockProblem only about records that passed. Block counts gathered on the
 * way are compared with the list sizes after the last record. The resulting BulkFileCheck answers
 * from these stored results without opening the file again, and its verdict outranks its problems.
 */
#include "bulkfile/bulk_check.h"

#include "platform/messagebox.h"

#include <algorithm>
#include <cstdio>
#include <optional>

using song::BlockChecksum;
using song::BulkBlock;

namespace bulkfile {

namespace {

// The song or pattern whose block the record is (its first 8 bytes), or none.
BulkItem ItemOf(const BulkRecord& r) {
    // The number alone does not tell a song from a pattern: 5 fits both, so the prefix test
    // decides, while 25 can only be a pattern.
    const int number = r[BulkBlock::kNumberByte];
    if (number < kSongCount && RecordBelongsTo(r.data(), r.size(), false, number)) return {false, number};
    if (number < kPatternCount && RecordBelongsTo(r.data(), r.size(), true, number)) return {true, number};
    return {};
}

// Device bytes 00 to 0F pass; the 10 of a parameter change does not. The address is not looked at,
// so callers add IsOurAddress where it matters.
bool IsModelDump(const BulkRecord& r) {
    return r[0] == 0xF0 && r[1] == 0x43 && (r[BulkBlock::kDeviceByte] & 0xF0) == 0x00 && r[3] == 0x5F;
}

bool IsOurAddress(const BulkRecord& r) { return (r[BulkBlock::kAddressHighByte] & 0xF0) == 0x10; }

// Each count byte carries seven bits. A whole block has 01 13: 1 * 128 + 19 = 147 data bytes
// behind the 9 leading ones, so its checksum is at 156 and its F7 at 157. A count can reach 16383,
// so the result must be compared with the record size before it is used as an index.
size_t ChecksumAt(const BulkRecord& r) {
    const size_t count =
        static_cast<size_t>(r[BulkBlock::kCountHighByte] & 0x7F) * 128 + (r[BulkBlock::kCountLowByte] & 0x7F);
    return BulkBlock::kDataStart + count; // after 3 address bytes and the data
}

// The further checks of a block whose framing and checksum are right.
std::optional<BulkFileProblem::Kind> GoodBlockProblem(const BulkRecord& r) {
    if (!IsOurAddress(r)) return BulkFileProblem::Kind::NotABlock;
    // The song and pattern addresses take only whole blocks of an existing
    // song or pattern: the sequencer refuses anything else there.
    const uint8_t address = r[BulkBlock::kAddressHighByte];
    // Comparing with the fixed kChecksumByte is the length test: a shorter dump to a song address
    // is refused even when its own checksum is right. Other addresses from 10 to 1F may have any
    // length that fits the record.
    if ((address == BulkBlock::kAddressSong || address == BulkBlock::kAddressPattern) &&
        (ItemOf(r).number < 0 || ChecksumAt(r) != BulkBlock::kChecksumByte))
        return BulkFileProblem::Kind::NotABlock;
    // Starts right behind the F7. CheckRecord has already made sure that the F7 lies inside the
    // record, so at worst the padding is empty.
    for (size_t i = ChecksumAt(r) + 2; i < r.size(); ++i)
        if (r[i] >= 0x80 && r[i] != 0xF7) return BulkFileProblem::Kind::StrayBytes;
    return std::nullopt;
}

std::string ItemText(const BulkItem& item) {
    if (item.number < 0) return "other block";
    char text[32];
    std::snprintf(text, sizeof text, "%s %02d", item.isPattern ? "pattern" : "song", item.number + 1);
    return text;
}

} // namespace

// The order matters: the count means something only in a model dump, and the bytes up to the F7
// may be read only once it is known to lie inside the record. With 208 bytes, a count of 197 puts
// the F7 at 207, the last byte; 198 is TooLong.
RecordCheck CheckRecord(const BulkRecord& r) {
    if (!IsModelDump(r)) return RecordCheck::NotABlock;
    const size_t checksumAt = ChecksumAt(r);
    if (checksumAt + 1 >= r.size()) return RecordCheck::TooLong;
    // ChecksumAt masks bit 7 of the count bytes, so a count byte of 81 passes there as 01 and is
    // caught only here.
    for (size_t i = 1; i <= checksumAt; ++i)
        if (r[i] & 0x80) return RecordCheck::Bad;
    const bool good = r[checksumAt] == BlockChecksum(r.data(), BulkBlock::kCountHighByte, checksumAt - 1) &&
                      r[checksumAt + 1] == 0xF7;
    return good ? RecordCheck::Good : RecordCheck::Bad;
}

bool IsOtherMakersRecord(const BulkRecord& r) {
    return r[0] == 0xF0 && r[1] < 0x80 && r[1] != 0x43 && r[1] != 0x7E && r[1] != 0x7F;
}

std::string BulkFileProblem::Text() const {
    char text[160];
    const std::string owner = ItemText(item);
    switch (kind) {
    case Kind::Truncated:
        std::snprintf(text, sizeof text, "truncated: the last record has %ld of %zu bytes", held, kBulkRecordSize);
        break;
    case Kind::NotABlock:
        std::snprintf(text, sizeof text, "not a NovoX block: record %ld", record);
        break;
    case Kind::TooLong:
        std::snprintf(text, sizeof text, "too long: record %ld (%s) was cut to %zu bytes", record, owner.c_str(),
                      kBulkRecordSize);
        break;
    case Kind::BadBlock:
        std::snprintf(text, sizeof text, "bad checksum: record %ld (%s)", record, owner.c_str());
        break;
    case Kind::StrayBytes:
        std::snprintf(text, sizeof text, "stray bytes: record %ld (%s) has a status byte after its end", record,
                      owner.c_str());
        break;
    case Kind::TooManyRecords:
        std::snprintf(text, sizeof text, "too many records: %ld, a backup holds at most %ld", held, kMaxBulkFileRecords);
        break;
    case Kind::ListSize:
        std::snprintf(text, sizeof text, "%s: the list says %ld blocks, the file holds %ld", owner.c_str(), listed, held);
        break;
    case Kind::TooLarge:
        std::snprintf(text, sizeof text, "too large: the songs and patterns take %ld blocks, the memory holds %d", held,
                      kTotalMemory);
        break;
    }
    return text;
}

// A problem without an item number stops every item, except TooLarge; one with a number stops only
// that item. A bad block in song 02 leaves pattern 05 free to go, but a record that is no block
// does not.
std::vector<BulkFileProblem> BulkFileCheck::ProblemsFor(const BulkItem* item) const {
    std::vector<BulkFileProblem> out;
    for (const BulkFileProblem& p : problems) {
        const bool concerns = !item || (p.item.number < 0 ? p.kind != BulkFileProblem::Kind::TooLarge : p.item == *item);
        if (concerns) out.push_back(p);
    }
    return out;
}

std::string BulkFileCheck::VerdictReason() const {
    switch (verdict) {
    case BulkFileVerdict::CantOpen:
        return "it cannot be read";
    case BulkFileVerdict::NotABulkFile:
        return length < static_cast<int64_t>(kBulkHeaderSize) ? "it is shorter than a bulk file's header"
                                                               : "it holds no record after its header";
    case BulkFileVerdict::NotForNovoX:
        return novoxBlocks > 0 ? "its first block is another instrument's" : "it holds no NovoX block";
    case BulkFileVerdict::Checked:
        break;
    }
    return "";
}

// The verdict is asked first because a file for another instrument can collect NotABlock problems
// too, and would then be reported as damaged.
const char* BulkFileCheck::Refusal(const BulkItem* item) const {
    switch (verdict) {
    case BulkFileVerdict::CantOpen:
        return kMsgCantOpenFile;
    case BulkFileVerdict::NotABulkFile:
        return kMsgBulkFileError;
    case BulkFileVerdict::NotForNovoX:
        return kMsgNotForNovoX;
    case BulkFileVerdict::Checked:
        break;
    }
    return ProblemsFor(item).empty() ? nullptr : kMsgBulkFileError;
}

BulkFileCheck CheckBulkFile(const std::string& path, std::vector<BulkRecord>* records) {
    BulkFileCheck check;
    if (records) records->clear();
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) return check;
    check.length = file.Size();
    // The records are read straight after the two lists without a Seek, so the list areas together
    // must fill the header exactly.
    if (check.length <= static_cast<int64_t>(kBulkHeaderSize) || !file.ReadExact(check.songList.data(), check.songList.size()) ||
        !file.ReadExact(check.patternList.data(), check.patternList.size())) {
        check.verdict = BulkFileVerdict::NotABulkFile;
        return check;
    }

    // With 1892 bytes, 516 remain behind the header: two records and a tail of 100. The loop below
    // still reads that tail as a third, zero-filled record, so it can add a second problem, such
    // as BadBlock when the F7 is missing.
    const int64_t tail = (check.length - static_cast<int64_t>(kBulkHeaderSize)) % static_cast<int64_t>(kBulkRecordSize);
    if (tail != 0) check.problems.push_back({BulkFileProblem::Kind::Truncated, 0, {}, 0, static_cast<long>(tail)});

    bool firstDumpSeen = false;
    // Starts true so that a file whose dumps all carry other device numbers is not refused for
    // that; the verdict still needs novoxBlocks above 0.
    bool firstDumpOurs = true;
    BulkRecord r;
    for (;;) {
        // Zeroed before every read: a short final piece must not carry the
        // tail of the record read before it.
        r.fill(0);
        if (file.Read(r.data(), r.size()) == 0) break;
        const long index = ++check.records;
        if (records && index <= kMaxBulkFileRecords) records->push_back(r);
        // Only the first dump block with device number 0 decides whose file
        // it is (ValidateBulkFile's rule).
        if (!firstDumpSeen && std::equal(BulkBlock::kDumpStart.begin(), BulkBlock::kDumpStart.end(), r.begin())) {
            firstDumpSeen = true;
            firstDumpOurs = IsOurAddress(r);
        }
        const BulkItem item = ItemOf(r);
        // Counted before the record is checked, so a damaged block gives a BadBlock problem
        // without also upsetting the comparison with the list size.
        if (item.number >= 0) ++(item.isPattern ? check.patternBlocks[item.number] : check.songBlocks[item.number]);
        if (IsModelDump(r) && IsOurAddress(r)) ++check.novoxBlocks;
        // By now the record is counted and kept in the caller's list, so a send working from that
        // list has to skip it itself.
        if (IsOtherMakersRecord(r)) continue;

        const RecordCheck rc = CheckRecord(r);
        if (rc == RecordCheck::Bad) ++check.badChecksums;
        // Past the records a backup can hold the file fails anyway; the
        // records are only counted, so that a huge file is no huge list.
        if (index > kMaxBulkFileRecords) continue;
        std::optional<BulkFileProblem::Kind> kind;
        switch (rc) {
        case RecordCheck::NotABlock:
            kind = BulkFileProblem::Kind::NotABlock;
            break;
        case RecordCheck::TooLong:
            kind = BulkFileProblem::Kind::TooLong;
            break;
        case RecordCheck::Bad:
            kind = BulkFileProblem::Kind::BadBlock;
            break;
        case RecordCheck::Good:
            kind = GoodBlockProblem(r);
            break;
        }
        // A record that is no block belongs to no song or pattern, even when
        // its first bytes look like one's.
        if (kind) check.problems.push_back({*kind, index, *kind == BulkFileProblem::Kind::NotABlock ? BulkItem{} : item, 0, 0});
    }
    file.Close();

    if (check.records > kMaxBulkFileRecords)
        check.problems.push_back({BulkFileProblem::Kind::TooManyRecords, 0, {}, 0, check.records});
    // Every number is visited, even without blocks in the file: an item listed with 3 blocks but
    // absent is reported as 3 against 0, and blocks of an item listed as empty are reported too.
    for (int s = 0; s < kSongCount; ++s) {
        const long listed = ListEntry::SizeOf(SongEntry(check.songList.data(), s));
        check.listedBlocks += listed;
        if (listed != check.songBlocks[s])
            check.problems.push_back({BulkFileProblem::Kind::ListSize, 0, {false, s}, listed, check.songBlocks[s]});
    }
    for (int p = 0; p < kPatternCount; ++p) {
        const long listed = ListEntry::SizeOf(PatternEntry(check.patternList.data(), p));
        check.listedBlocks += listed;
        if (listed != check.patternBlocks[p])
            check.problems.push_back({BulkFileProblem::Kind::ListSize, 0, {true, p}, listed, check.patternBlocks[p]});
    }
    if (check.listedBlocks > kTotalMemory)
        check.problems.push_back({BulkFileProblem::Kind::TooLarge, 0, {}, 0, check.listedBlocks});

    check.verdict = firstDumpOurs && check.novoxBlocks > 0 ? BulkFileVerdict::Checked : BulkFileVerdict::NotForNovoX;
    return check;
}

platform::Outcome CheckBulkFileForSend(const std::string& path, const BulkItem* item) {
    const BulkFileCheck check = CheckBulkFile(path);
    const char* refusal = check.Refusal(item);
    return refusal ? platform::Outcome::Failed(refusal) : platform::Outcome::Done();
}

} // namespace bulkfile
