// The device's answers and memory contents as pure functions: list entries
// and replies, the dump order, block checks, the built-in songs and patterns,
// the state file, and the fault list.

#include "simulator/simulator.h"

#include "bulkfile/header_template.h"
#include "platform/file.h"
#include "song/bulk_block.h"
#include "song/song_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using song::BlockChecksum;
using song::BuildSongBlockMessage;
using song::BulkBlock;
using song::PackBlockData;
using song::UnpackBlockData;
using bulkfile::NewSongHeader;
using bulkfile::SongHeaderArea;

namespace simulator {

namespace {

// BuildSongBlocks cuts the song header area into this many 128-byte pieces. Its last piece starts
// at byte 640, so the area must be at least that long for the remaining length not to wrap below
// zero.
constexpr size_t kHeaderBlocks = 6;
constexpr uint8_t kHeaderAddress = 0x7F;
constexpr size_t kSongListArea = 336;    // 320 bytes of list + 16 zero bytes
constexpr size_t kPatternListArea = 1040; // 1024 bytes of list + 16 zero bytes
// 336 + 1040 = 1376 bytes come before the first record. SaveMemory writes both lists into this
// space and LoadMemory starts reading right after it, so both depend on the same sum.
constexpr size_t kFileHeader = kSongListArea + kPatternListArea;
// A record is a 158-byte block followed by 50 zero bytes.
constexpr size_t kRecordSize = 208;

// Data bytes of the first block with address low 7F, if there is one.
bool FirstHeaderData(const std::vector<Block>& blocks, uint8_t (&data)[BulkBlock::kDataBytes]) {
    for (const Block& b : blocks) {
        // The first match wins, so the order of the blocks matters: the six header blocks of a
        // song share this address, and only the first holds the tempo, name and time signature.
        if (b[BulkBlock::kAddressLowByte] == kHeaderAddress) {
            UnpackBlockData(b.data() + BulkBlock::kDataStart, data);
            return true;
        }
    }
    return false;
}

// A list name: up to 8 bytes, a zero byte ends it and the rest stays zero.
// The list travels as 7-bit data, so a byte with bit 7 set shows as '#'.
void PutName(ListEntryBytes& entry, const uint8_t* name) {
    for (size_t i = 0; i < 8 && name[i] != 0; ++i) entry[i] = name[i] < 0x80 ? name[i] : '#';
}

// The count travels as two 7-bit bytes, high part first: 300 blocks give 2 and 44, as 2 * 128 + 44
// = 300. Bits above the fourteenth are dropped.
void PutSize(ListEntryBytes& entry, size_t blocks) {
    entry[8] = static_cast<uint8_t>((blocks >> 7) & 0x7F);
    entry[9] = static_cast<uint8_t>(blocks & 0x7F);
}

// Frames one 128-byte piece of song or pattern data as a 158-byte block.
Block FrameBlock(uint8_t addressHigh, int number, uint8_t addressLow, const uint8_t* piece) {
    Block b{};
    // The count 01 13 means 1 * 128 + 19 = 147, the size of 128 bytes once packed into 7-bit form.
    // With these nine bytes in front, the packed data fills bytes 9 to 155.
    const uint8_t head[9] = {0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, addressHigh, static_cast<uint8_t>(number), addressLow};
    std::memcpy(b.data(), head, sizeof head);
    PackBlockData(piece, b.data() + BulkBlock::kDataStart);
    // The last argument is the index of the last byte covered, not one past it. The data must
    // already be packed in, because the sum includes it.
    b[BulkBlock::kChecksumByte] = BlockChecksum(b.data(), 4, 155);
    b[BulkBlock::kEndByte] = 0xF7;
    return b;
}

// A bulk dump message around `data`: F0 43 00 5F count(2) address(3) data
// checksum F7; the checksum covers count, address and data.
std::vector<uint8_t> DumpMessage(uint8_t a1, uint8_t a2, uint8_t a3, const std::vector<uint8_t>& data) {
    // The data size is split into 7-bit halves too: the 320 bytes of the song list give 02 40, the
    // 512 bytes of half a pattern list give 04 00.
    const uint8_t head[9] = {0xF0, 0x43, 0x00, 0x5F, static_cast<uint8_t>((data.size() >> 7) & 0x7F),
                             static_cast<uint8_t>(data.size() & 0x7F), a1, a2, a3};
    std::vector<uint8_t> m(sizeof head + data.size());
    std::memcpy(m.data(), head, sizeof head);
    std::copy(data.begin(), data.end(), m.begin() + sizeof head);
    // At this point the message ends with its last data byte, so size - 1 is that byte's index;
    // the checksum is then appended behind it.
    m.push_back(BlockChecksum(m.data(), 4, m.size() - 1));
    m.push_back(0xF7);
    return m;
}

// An empty song still adds an entry of zeros, so an entry's position in the list is its song
// number.
std::vector<uint8_t> SongListData(const Memory& memory) {
    std::vector<uint8_t> data;
    for (const auto& song : memory.songs) {
        ListEntryBytes e = SongListEntry(song);
        data.insert(data.end(), e.begin(), e.end());
    }
    return data;
}

// The caller must keep first + count within the pattern array. Empty patterns fill their place
// with zeros here as well.
std::vector<uint8_t> PatternListData(const Memory& memory, int first, int count) {
    std::vector<uint8_t> data;
    for (int p = first; p < first + count; ++p) {
        ListEntryBytes e = PatternListEntry(memory.patterns[p]);
        data.insert(data.end(), e.begin(), e.end());
    }
    return data;
}

std::string Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

bool ParseCount(const std::string& text, int min, int& out) {
    // Nine digits at most keep atoi within int, as 999999999 still fits. A sign is refused by the
    // digit check below, and on failure the caller's value stays as it was.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    int v = std::atoi(text.c_str());
    if (v < min) return false;
    out = v;
    return true;
}

} // namespace

// --- Faults ------------------------------------------------------------------

bool Faults::Parse(std::string_view text, Faults& out, std::string* error) {
    // Faults are collected in a local copy, so a bad item anywhere in the list leaves the caller's
    // faults untouched.
    Faults f;
    size_t pos = 0;
    // The last item sets pos to size + 1, which ends the loop. For "gap=5,noise" pos goes 0, 6, 12
    // with a size of 11. An empty text passes once with a blank item, which is skipped, and
    // succeeds with the default faults.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        std::string item = Trim(text.substr(pos, comma - pos));
        pos = comma + 1;
        if (item.empty()) continue;
        size_t eq = item.find('=');
        std::string name = Trim(item.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : Trim(item.substr(eq + 1));
        bool ok = true;
        // Plain switches are refused when they carry a value: "silent=1" matches no branch and
        // ends in the error. Faults with a number fail without one, since ParseCount rejects an
        // empty text.
        if (name == "silent" && eq == std::string::npos) {
            f.silent = true;
        } else if (name == "no-bulk-mode" && eq == std::string::npos) {
            f.noBulkMode = true;
        } else if (name == "noise" && eq == std::string::npos) {
            f.noise = true;
        } else if (name == "stop-after") {
            // Zero is a real setting here, while the block numbers below start from 1. ToString
            // follows the same split, testing this one with >= 0 and those with > 0.
            ok = ParseCount(value, 0, f.stopAfter);
        } else if (name == "drop-block") {
            ok = ParseCount(value, 1, f.dropBlock);
        } else if (name == "gap") {
            ok = ParseCount(value, 0, f.gapMs);
        } else if (name == "stop-receive") {
            ok = ParseCount(value, 0, f.stopReceive);
        } else if (name == "corrupt-block") {
            ok = ParseCount(value, 1, f.corruptBlock);
        } else if (name == "burst" && eq == std::string::npos) {
            f.burst = true;
        } else if (name == "hold-output" && eq == std::string::npos) {
            f.holdOutput = true;
        } else if (name == "other-program" && eq == std::string::npos) {
            f.otherProgram = true;
        } else {
            ok = false;
        }
        if (!ok) {
            if (error) *error = "unknown or malformed simulator fault \"" + item + "\"";
            return false;
        }
    }
    out = f;
    return true;
}

// Uses the names Parse accepts, in a fixed order whatever the order of the input: "gap=5, silent"
// comes back as "silent,gap=5". A gap of 0 is left out.
std::string Faults::ToString() const {
    std::vector<std::string> items;
    if (silent) items.push_back("silent");
    if (noBulkMode) items.push_back("no-bulk-mode");
    if (stopAfter >= 0) items.push_back("stop-after=" + std::to_string(stopAfter));
    if (dropBlock > 0) items.push_back("drop-block=" + std::to_string(dropBlock));
    if (noise) items.push_back("noise");
    if (gapMs > 0) items.push_back("gap=" + std::to_string(gapMs));
    if (stopReceive >= 0) items.push_back("stop-receive=" + std::to_string(stopReceive));
    if (corruptBlock > 0) items.push_back("corrupt-block=" + std::to_string(corruptBlock));
    if (burst) items.push_back("burst");
    if (holdOutput) items.push_back("hold-output");
    if (otherProgram) items.push_back("other-program");
    std::string s;
    for (const auto& i : items) s += (s.empty() ? "" : ",") + i;
    return s;
}

// --- Memory and answers --------------------------------------------------------

int Memory::UsedBlocks() const {
    size_t n = 0;
    for (const auto& s : songs) n += s.size();
    for (const auto& p : patterns) n += p.size();
    return static_cast<int>(n);
}

// Without blocks the entry is all zeros. Blocks without a header block give an entry with the size
// alone, its name and tempo left at zero.
ListEntryBytes SongListEntry(const std::vector<Block>& blocks) {
    ListEntryBytes e{};
    if (blocks.empty()) return e;
    PutSize(e, blocks.size());
    uint8_t header[BulkBlock::kDataBytes];
    if (FirstHeaderData(blocks, header)) {
        PutName(e, header + 10);
        // The header stores the tempo as two full bytes, the list as two 7-bit ones. A value of
        // 1200 is 04 B0 in the header and 09 30 in the entry.
        unsigned tempo = (unsigned(header[0]) << 8) | header[1];
        e[10] = static_cast<uint8_t>((tempo >> 7) & 0x7F);
        e[11] = static_cast<uint8_t>(tempo & 0x7F);
        e[12] = header[25] & 0x7F;
    }
    return e;
}

// Works like SongListEntry, but a pattern's header block has its name at byte 0 instead of 10, and
// no tempo or time signature is listed.
ListEntryBytes PatternListEntry(const std::vector<Block>& blocks) {
    ListEntryBytes e{};
    if (blocks.empty()) return e;
    PutSize(e, blocks.size());
    uint8_t header[BulkBlock::kDataBytes];
    if (FirstHeaderData(blocks, header)) PutName(e, header);
    return e;
}

std::vector<uint8_t> SongListReply(const Memory& memory) {
    return DumpMessage(0x15, 0x00, 0x00, SongListData(memory));
}

std::vector<uint8_t> PatternListReply(const Memory& memory, int half) {
    // Clamping keeps the range read within the 64 patterns: half 1 covers 32 to 63, and any larger
    // number gets the same answer.
    half = std::clamp(half, 0, 1);
    return DumpMessage(0x15, 0x01, static_cast<uint8_t>(half), PatternListData(memory, half * 32, 32));
}

std::vector<uint8_t> IdentityReply() {
    // Universal non-real-time identity reply: manufacturer 43, family 00 41,
    // member 04 34, version 01 00 00 00.
    return {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x04, 0x34, 0x01, 0x00, 0x00, 0x00, 0xF7};
}

// Songs come first, then patterns, each by number and with its blocks in stored order. SaveMemory
// writes this order and LoadMemory appends in file order, so the sequence within each item
// survives a save and a load.
std::vector<Block> DumpAllBlocks(const Memory& memory) {
    std::vector<Block> out;
    out.reserve(static_cast<size_t>(memory.UsedBlocks()));
    for (const auto& s : memory.songs) out.insert(out.end(), s.begin(), s.end());
    for (const auto& p : memory.patterns) out.insert(out.end(), p.begin(), p.end());
    return out;
}

bool IsValidItemBlock(const uint8_t* b, size_t length) {
    // The length is tested before any byte is read, so a short buffer is never indexed.
    if (length != kBlockSize) return false;
    if (b[0] != 0xF0 || b[1] != 0x43 || b[2] != 0x00 || b[3] != 0x5F || b[4] != 0x01 || b[5] != 0x13) return false;
    if (b[6] == BulkBlock::kAddressSong) {
        // LoadMemory uses byte 7 directly as an array index and relies on this range check and the
        // one for patterns.
        if (b[7] >= kSongCount) return false;
    } else if (b[6] == BulkBlock::kAddressPattern) {
        if (b[7] >= kPatternCount) return false;
    } else {
        return false;
    }
    // Covers everything between F0 and F7, including the low address byte and the checksum, since
    // a set bit 7 inside the message would read as a status byte.
    for (size_t i = 1; i < BulkBlock::kEndByte; ++i)
        if (b[i] & 0x80) return false;
    return b[BulkBlock::kChecksumByte] == BlockChecksum(b, 4, 155) && b[BulkBlock::kEndByte] == 0xF7;
}

// --- Built-in contents ---------------------------------------------------------

std::vector<Block> BuildSongBlocks(int number, const std::array<std::vector<uint8_t>, 20>& tracks,
                                   std::string_view name, int tempo, uint8_t timeSigCode) {
    std::vector<Block> blocks;
    Block msg{};
    uint8_t piece[BulkBlock::kDataBytes];
    for (int t = 0; t < 20; ++t) {
        const auto& data = tracks[t];
        // An empty track produces no blocks. A track of 300 bytes produces three, the last with 44
        // bytes of data and zeros after them.
        for (size_t off = 0; off < data.size(); off += BulkBlock::kDataBytes) {
            std::memset(piece, 0, sizeof piece);
            std::memcpy(piece, data.data() + off, std::min(BulkBlock::kDataBytes, data.size() - off));
            msg.fill(0);
            PackBlockData(piece, msg.data() + BulkBlock::kDataStart);
            // All blocks of one track carry the same address t, so only their order in the vector
            // tells which piece comes first. Sorting or regrouping them would scramble the track.
            BuildSongBlockMessage(number, t, msg.data());
            blocks.push_back(msg);
        }
    }
    // The header starts from the standard new-song contents; only the tempo, name and time
    // signature are replaced, at the offsets SongListEntry reads them from.
    SongHeaderArea header = NewSongHeader();
    header[0] = static_cast<uint8_t>((tempo >> 8) & 0xFF);
    header[1] = static_cast<uint8_t>(tempo & 0xFF);
    // Short names are padded with spaces, not zeros, and longer ones are cut at eight characters.
    // PutName stops only at a zero, so the spaces reach the list entry.
    for (size_t i = 0; i < 8; ++i) header[10 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
    header[25] = timeSigCode;
    for (size_t k = 0; k < kHeaderBlocks; ++k) {
        size_t off = k * BulkBlock::kDataBytes;
        std::memset(piece, 0, sizeof piece);
        std::memcpy(piece, header.data() + off, std::min(BulkBlock::kDataBytes, header.size() - off));
        msg.fill(0);
        PackBlockData(piece, msg.data() + BulkBlock::kDataStart);
        BuildSongBlockMessage(number, kHeaderAddress, msg.data());
        blocks.push_back(msg);
    }
    return blocks;
}

// The name block goes first, at address 7F, and the data follows in pieces numbered from 0. Even
// without data a pattern therefore takes one block.
std::vector<Block> BuildPatternBlocks(int number, std::string_view name, const std::vector<uint8_t>& data) {
    std::vector<Block> blocks;
    uint8_t piece[BulkBlock::kDataBytes] = {};
    for (size_t i = 0; i < 8; ++i) piece[i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
    blocks.push_back(FrameBlock(BulkBlock::kAddressPattern, number, kHeaderAddress, piece));
    // Unlike song tracks, each data block gets its own address. Up to 127 pieces, or 16256 bytes,
    // the addresses stay below the 7F of the name block.
    uint8_t address = 0;
    for (size_t off = 0; off < data.size(); off += BulkBlock::kDataBytes) {
        std::memset(piece, 0, sizeof piece);
        std::memcpy(piece, data.data() + off, std::min(BulkBlock::kDataBytes, data.size() - off));
        blocks.push_back(FrameBlock(BulkBlock::kAddressPattern, number, address++, piece));
    }
    return blocks;
}

namespace {

// Track bytes: a note with a gate of up to 2047 ticks (D0-DF form), a rest
// of up to 4095 ticks (A0-BF form).
void Note(std::vector<uint8_t>& t, int key, int velocity, int gate) {
    // A gate of 200 becomes D1 48: the upper four bits go into the first byte, the lower seven
    // into the second.
    t.insert(t.end(), {static_cast<uint8_t>(0xD0 | ((gate >> 7) & 0x0F)), static_cast<uint8_t>(gate & 0x7F),
                       static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)});
}
void Rest(std::vector<uint8_t>& t, int ticks) {
    // 240 ticks become A1 70, as 1 * 128 + 112 = 240.
    t.insert(t.end(), {static_cast<uint8_t>(0xA0 | ((ticks >> 7) & 0x1F)), static_cast<uint8_t>(ticks & 0x7F)});
}
// Each step takes ten bytes: two notes of four and a rest of two. Steps 2, 6, 10 and so on play
// the snare key, the others the kick key. With the end byte, 16 steps make 161 bytes, which
// BuildPatternBlocks turns into two data blocks.
std::vector<uint8_t> GrooveData(int kick, int snare, int steps) {
    std::vector<uint8_t> t;
    for (int i = 0; i < steps; ++i) {
        Note(t, i % 4 == 2 ? snare : kick, 100, 60);
        Note(t, 42, 64, 40);
        Rest(t, 240);
    }
    t.push_back(0xF2);
    return t;
}

} // namespace

Memory DefaultMemory() {
    // Built once, on the first call, and returned by value, so a caller can change its memory
    // without affecting later calls.
    static const Memory built = [] {
        Memory m;
        for (int n = 0; n < kSongCount; ++n) m.songs[n] = BuiltInSong(n);
        m.patterns[0] = BuildPatternBlocks(0, "BASIC 8", GrooveData(36, 38, 16));
        m.patterns[1] = BuildPatternBlocks(1, "SHUFFLE", GrooveData(35, 40, 48));
        return m;
    }();
    return built;
}

// --- The state file --------------------------------------------------------------

bool LoadMemory(const std::string& path, Memory& out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!platform::ReadWholeFile(path, bytes)) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    // A file of exactly the header size is accepted and gives an empty memory. The lists in that
    // header are not read back; they are computed from the blocks whenever needed.
    if (bytes.size() < kFileHeader) {
        if (error) *error = path + " is shorter than a bulk file header";
        return false;
    }
    Memory m;
    int used = 0;
    // Only the 158 block bytes must be present, so a last record without its full padding still
    // loads. Loading stops once the memory's block limit is reached.
    for (size_t off = kFileHeader; off + kBlockSize <= bytes.size() && used < kMemoryBlocks; off += kRecordSize) {
        const uint8_t* r = bytes.data() + off;
        // A record that fails the check is skipped without counting against the limit, and the
        // ones after it still load.
        if (!IsValidItemBlock(r, kBlockSize)) continue;
        Block b;
        std::memcpy(b.data(), r, kBlockSize);
        // The address inside the block chooses the slot, not the record's position in the file.
        auto& slot = r[6] == BulkBlock::kAddressSong ? m.songs[r[7]] : m.patterns[r[7]];
        slot.push_back(b);
        ++used;
    }
    out = std::move(m);
    return true;
}

bool SaveMemory(const std::string& path, const Memory& memory, std::string* error) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // With the error code overload a failure does not throw; a folder that is still missing shows
    // up below, when the file cannot be written.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);

    // Starting from zeros also provides the 16 zero bytes that follow each list.
    std::vector<uint8_t> out(kFileHeader, 0);
    std::vector<uint8_t> songs = SongListData(memory);
    std::vector<uint8_t> patterns = PatternListData(memory, 0, kPatternCount);
    std::copy(songs.begin(), songs.end(), out.begin());
    std::copy(patterns.begin(), patterns.end(), out.begin() + kSongListArea);
    for (const Block& b : DumpAllBlocks(memory)) {
        size_t at = out.size();
        out.resize(at + kRecordSize, 0);
        std::memcpy(out.data() + at, b.data(), kBlockSize);
    }
    platform::ReplaceFile file(path);
    if (!file.Open() || !file.Write(out.data(), out.size()) || !file.Commit()) {
        if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// SimBackend derives its lock name from this path, so programs must arrive at the same path here
// to take turns on one memory.
std::string DefaultStatePath() {
    const char* state = std::getenv("NOVOX_SIM_STATE");
    // A variable that is set but empty counts as unset. A path given here is used as it stands,
    // with nothing appended.
    if (state && *state) return state;
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative XDG_DATA_HOME is ignored in favour of HOME, and without HOME the path starts at
    // the current folder.
    if (data && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.local/share";
    }
    return base + "/novodesk/simulator.blk";
}

// --- Framing -----------------------------------------------------------------------

void SysExSplitter::Reset() {
    message_.clear();
    inMessage_ = false;
    overlong_ = false;
}

// The state lives in the object, so a message may arrive split over several calls, and one call
// may deliver several messages.
void SysExSplitter::Feed(const uint8_t* bytes, size_t length, const Sink& sink) {
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        if (b >= 0xF8) continue; // real-time bytes may sit anywhere, even inside a message
        if (b == 0xF0) {
            // A new start cuts short any message in progress: that one is lost.
            message_.assign(1, b);
            inMessage_ = true;
            overlong_ = false;
            continue;
        }
        if (!inMessage_) continue; // stray data or other status bytes between messages
        if (b == 0xF7) {
            if (!overlong_) {
                message_.push_back(b);
                // The sink gets a pointer into the splitter's own buffer, which is cleared right
                // after, so it must copy what it wants to keep.
                sink(message_.data(), message_.size());
            }
            Reset();
            continue;
        }
        if (b & 0x80) { // any other status byte ends system exclusive without a message
            Reset();
            continue;
        }
        // Leaves room for the closing F7: with a limit of 10, nine bytes are stored at most and F7
        // makes ten. One byte more marks the message overlong; the rest is then discarded, and its
        // F7 only resets the state without calling the sink.
        if (message_.size() + 1 >= maxLength_) {
            overlong_ = true;
            message_.clear();
        } else if (!overlong_) {
            message_.push_back(b);
        }
    }
}

} // namespace simulator
