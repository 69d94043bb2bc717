/*
 * Reads, lists, renumbers and writes bulk files, which are a header of two list areas followed by
 * fixed-size records. The reading functions each open the file anew and differ in how strict they
 * are: OpenBulkFile wants more than a header, LoadBulkFile accepts a bare header, and
 * BulkRecordReader accepts even less and then yields no record. Writing goes through
 * BulkFileWriter in a fixed order: Create, song list, pattern list, records, then Commit or
 * Abandon. Its failure flag sticks, so a single check at Commit covers all writes before it.
 */
#include "bulkfile/bulk_file.h"

#include "platform/messagebox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using song::BlockChecksum;
using song::BulkBlock;

namespace bulkfile {

namespace {

constexpr size_t kNameLength = 8;
constexpr size_t kSizeHigh = 8;
constexpr size_t kSizeLow = 9;

// Opens a bulk file for reading and checks that it is longer than its
// header; the message of whichever check fails.
platform::Outcome OpenBulkFile(const std::string& path, platform::File& file) {
    if (!file.Open(path, platform::File::Mode::Read)) return platform::Outcome::Failed(kMsgCantOpenFile);
    const int64_t length = file.Size();
    if (length <= static_cast<int64_t>(kBulkHeaderSize)) {
        file.Close();
        return platform::Outcome::Failed(kMsgBulkFileError);
    }
    return platform::Outcome::Done();
}

} // namespace

std::string ListEntry::NameOf(const uint8_t* entry) {
    const auto* name = reinterpret_cast<const char*>(entry);
    // A name that fills all 8 bytes has no terminating zero, and the size bytes follow directly,
    // so the length must be bounded.
    return std::string(name, strnlen(name, kNameLength));
}

// Two 7-bit halves, high first: bytes 01 and 16 (hex) give 128 + 22 = 150 blocks.
int ListEntry::SizeOf(const uint8_t* entry) { return (entry[kSizeHigh] & 0x7F) * 128 + (entry[kSizeLow] & 0x7F); }

const uint8_t* SongEntry(const uint8_t* songListArea, int song) { return songListArea + kListEntrySize * static_cast<size_t>(song); }

const uint8_t* PatternEntry(const uint8_t* patternListArea, int pattern) {
    return patternListArea + kListEntrySize * static_cast<size_t>(pattern);
}

int FreeMemoryOf(const uint8_t* songListArea, const uint8_t* patternListArea) {
    int used = 0;
    for (int s = 0; s < kSongCount; ++s) used += ListEntry::SizeOf(SongEntry(songListArea, s));
    for (int p = 0; p < kPatternCount; ++p) used += ListEntry::SizeOf(PatternEntry(patternListArea, p));
    // List sizes from a file can add up to more than the memory: 1050 blocks used gives 0 free,
    // not -50.
    return std::max(kTotalMemory - used, 0);
}


// One block is a tenth of a percent of the 1000-block memory, so 125 blocks print as 12.5%. The
// number is printed as given; a caller counting from 0 has to add 1 first.
std::string FormatListLine(const uint8_t* entry, int number, bool isPattern) {
    const std::string name = ListEntry::NameOf(entry);
    const int size = ListEntry::SizeOf(entry);
    char line[64];
    std::snprintf(line, sizeof line, isPattern ? "ptrn%02d  %8s  %3d.%1d%%" : "song%02d  %8s  %3d.%1d%%", number,
                  name.c_str(), size / 10, size % 10);
    return line;
}

platform::Outcome ValidateBulkFile(const std::string& path) {
    platform::File file;
    if (platform::Outcome opened = OpenBulkFile(path, file); !opened) return opened;
    file.Seek(static_cast<int64_t>(kBulkHeaderSize));
    BulkRecord record;
    for (;;) {
        record.fill(0);
        if (file.Read(record.data(), record.size()) == 0) break;
        if (!std::equal(BulkBlock::kDumpStart.begin(), BulkBlock::kDumpStart.end(), record.begin())) continue;
        // Only the first dump block decides: address high 10-1F is this
        // sequencer's memory map.
        const bool ours = (record[BulkBlock::kAddressHighByte] & 0xF0) == 0x10;
        file.Close();
        return ours ? platform::Outcome::Done() : platform::Outcome::Failed(kMsgNotForNovoX);
    }
    // A file without a single dump block of device number 0 passes here, whatever else it holds;
    // CheckBulkFile is the stricter test.
    return platform::Outcome::Done();
}

platform::Outcome ReadBulkFileListsInto(const std::string& path, SongListArea& songList, PatternListArea& patternList) {
    platform::File file;
    if (platform::Outcome opened = OpenBulkFile(path, file); !opened) return opened;
    // Read into local copies first so that a failed read leaves the lists of
    // the previous file intact.
    SongListArea songs{};
    PatternListArea patterns{};
    if (!file.Seek(0) || !file.ReadExact(songs.data(), songs.size()) || !file.ReadExact(patterns.data(), patterns.size())) {
        return platform::Outcome::Failed(kMsgBulkFileError);
    }
    songList = songs;
    patternList = patterns;
    return platform::Outcome::Done();
}

bool BulkRecordReader::Open(const std::string& path) {
    if (!file_.Open(path, platform::File::Mode::Read)) return false;
    length_ = file_.Size();
    // Seeking past the end of a file shorter than its header succeeds and
    // leaves no record to read.
    if (length_ < 0 || !file_.Seek(static_cast<int64_t>(kBulkHeaderSize))) {
        file_.Close();
        return false;
    }
    return true;
}

bool BulkRecordReader::Next(BulkRecord& record) {
    // Zeroed before every read: a short final piece must not carry the tail
    // of the record read before it.
    record.fill(0);
    return file_.IsOpen() && file_.Read(record.data(), record.size()) > 0;
}

bool RecordBelongsTo(const uint8_t* record, size_t length, bool isPattern, int number) {
    // The length test keeps the number byte readable. A negative number matches no record, since
    // the byte compared with it is never below 0.
    if (!record || length <= BulkBlock::kNumberByte) return false;
    const auto& prefix = isPattern ? BulkBlock::kPatternPrefix : BulkBlock::kSongPrefix;
    return std::equal(prefix.begin(), prefix.end(), record) && record[BulkBlock::kNumberByte] == number;
}

// Works on a whole song or pattern block only: the checksum position is fixed and no length is
// passed, so the buffer must reach at least to kChecksumByte.
void RenumberBlock(uint8_t* record, int number) {
    const auto checksum = [record] {
        return BlockChecksum(record, BulkBlock::kCountHighByte, BulkBlock::kChecksumByte - 1);
    };
    // Must be taken before the number changes, because the number byte lies inside the summed
    // range and a sound block would then look damaged.
    const bool sound = record[BulkBlock::kChecksumByte] == checksum();
    record[BulkBlock::kNumberByte] = static_cast<uint8_t>(number & 0x7F);
    const uint8_t now = checksum();
    // A damaged block stays damaged: its old checksum stays, unless the new
    // number happens to make it right, and then it is made wrong again.
    if (sound)
        record[BulkBlock::kChecksumByte] = now;
    else if (record[BulkBlock::kChecksumByte] == now)
        record[BulkBlock::kChecksumByte] = static_cast<uint8_t>(now ^ 0x01);
}

// Returns false only when the file cannot be opened; an item without blocks gives true and an
// empty list. Blocks are not checked here, and damaged ones are passed on still damaged.
bool ReadItemBlocks(const std::string& path, bool isPattern, int source, int destination, std::vector<BulkRecord>& out) {
    out.clear();
    BulkRecordReader reader;
    if (!reader.Open(path)) return false;
    BulkRecord record;
    while (reader.Next(record)) {
        if (!RecordBelongsTo(record.data(), record.size(), isPattern, source)) continue;
        RenumberBlock(record.data(), destination);
        out.push_back(record);
    }
    return true;
}

BulkFileWriter::BulkFileWriter(std::string path) : file_(std::move(path)) {}

bool BulkFileWriter::Create() {
    failed_ = false;
    records_ = 0;
    written_ = 0;
    pending_.clear();
    created_ = file_.Open();
    return created_;
}

namespace {
constexpr size_t kWriteChunk = 64 * 1024;
} // namespace

// The buffer is emptied even when the write fails, so nothing is written twice; failed_ then keeps
// later data from following a gap.
bool BulkFileWriter::Flush() {
    if (pending_.empty()) return true;
    const bool ok = file_.Write(pending_.data(), pending_.size());
    pending_.clear();
    if (!ok) failed_ = true;
    return ok;
}

// Bytes are gathered up to 64 KiB: 315 records take 65520 bytes, and the 316th would exceed 65536,
// so the buffer is flushed first. A piece of 64 KiB or more bypasses the buffer, and the flush
// before it keeps the file in order. written_ also counts bytes still waiting in the buffer.
bool BulkFileWriter::Put(const uint8_t* bytes, size_t length) {
    if (!created_ || failed_) {
        failed_ = true;
        return false;
    }
    if (pending_.capacity() < kWriteChunk) pending_.reserve(kWriteChunk);
    if (pending_.size() + length > kWriteChunk && !Flush()) return false;
    if (length >= kWriteChunk) {
        if (!file_.Write(bytes, length)) {
            failed_ = true;
            return false;
        }
    } else {
        pending_.insert(pending_.end(), bytes, bytes + length);
    }
    written_ += static_cast<int64_t>(length);
    return true;
}

// The list areas go to the disk at once: a backup whose lists cannot even be
// written ends before the dump is asked for, not after it.
bool BulkFileWriter::WriteSongList(const uint8_t* songListArea) {
    return Put(songListArea, kSongListAreaSize) && Flush();
}

bool BulkFileWriter::WritePatternList(const uint8_t* patternListArea) {
    return Put(patternListArea, kPatternListAreaSize) && Flush();
}

bool BulkFileWriter::AppendRecord(const uint8_t* message, size_t length) {
    BulkRecord record{};
    // A shorter message is padded with zeros, and a longer one is cut to the record size. For a
    // dump message cut this way, CheckRecord later finds that its count runs past the record and
    // says TooLong. A null message is stored as a record of zeros.
    if (message) std::memcpy(record.data(), message, std::min(length, record.size()));
    if (!Put(record.data(), record.size())) return false;
    ++records_;
    return true;
}

bool BulkFileWriter::Commit() {
    if (!created_) return false;
    // Cleared before anything can fail, so a second Commit returns false and a later Put is
    // refused until Create is called again.
    created_ = false;
    // The header must be complete for the file to be a bulk file at all.
    if (failed_ || !Flush() || written_ < static_cast<int64_t>(kBulkHeaderSize)) {
        pending_.clear();
        file_.Abandon();
        failed_ = true;
        return false;
    }
    if (!file_.Commit()) {
        failed_ = true;
        return false;
    }
    return true;
}

void BulkFileWriter::Abandon() {
    created_ = false;
    pending_.clear();
    file_.Abandon();
}

platform::Outcome WriteBulkFile(const std::string& path, const BulkFile& file) {
    BulkFileWriter writer(path);
    if (!writer.Create()) return platform::Outcome::Failed(kMsgCantOpenFile);
    // The results of both list writes can be ignored: a failure stays in failed_, and Commit then
    // abandons the file.
    writer.WriteSongList(file.songList.data());
    writer.WritePatternList(file.patternList.data());
    for (const auto& record : file.records) {
        if (!writer.AppendRecord(record.data(), record.size())) break;
    }
    if (!writer.Commit()) return platform::Outcome::Failed(kMsgCouldntCreate);
    return platform::Outcome::Done();
}

// Judges only the size and the record count, not what the records contain. out is assigned at the
// very end, so a failed load leaves it as it was.
bool LoadBulkFile(const std::string& path, BulkFile& out, size_t maxRecords) {
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) return false;
    const int64_t length = file.Size();
    if (length < static_cast<int64_t>(kBulkHeaderSize)) return false;
    const auto recordBytes = static_cast<uint64_t>(length) - kBulkHeaderSize;
    // Rounds up so that a cut last record counts: 516 bytes give (516 + 207) / 208 = 3. The limit
    // is tested before the reserve, so a huge file is turned away without allocating memory for
    // its records.
    const uint64_t count = (recordBytes + kBulkRecordSize - 1) / kBulkRecordSize;
    if (count > maxRecords) return false;
    BulkFile loaded;
    if (!file.ReadExact(loaded.songList.data(), loaded.songList.size()) ||
        !file.ReadExact(loaded.patternList.data(), loaded.patternList.size()))
        return false;
    loaded.records.reserve(static_cast<size_t>(count));
    BulkRecord record;
    for (;;) {
        record.fill(0);
        if (file.Read(record.data(), record.size()) == 0) break;
        if (loaded.records.size() == maxRecords) return false; // the file grew while being read
        loaded.records.push_back(record);
    }
    out = std::move(loaded);
    return true;
}

} // namespace bulkfile
