// Bulk files opened for looking inside: lists, blocks and checks per item,
// the songs described, damage shown and never a reason to hide an item;
// and two bulk files compared.

#include "library/bulk_library.h"
#include "library/song_export.h"

#include "simulator/simulator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using library::BulkLibrary;
using library::Difference;
using library::ItemState;
using library::OpenBulkLibrary;

namespace {

// Both sizes are in bytes. Record n, counted from 1, starts at kHeader + kRecord * (n - 1), so
// record 1 is at 1376 and record 2 at 1584. The tests use this to reach into a backup's bytes and
// change them.
constexpr size_t kHeader = 1376, kRecord = 208;

// The simulator's first memory as a backup: songs 01-03 (WELCOME, EVENING,
// WALTZ), patterns 01-02 (BASIC 8, SHUFFLE), each item's blocks in order.
std::vector<uint8_t> DefaultBackup(const testsupport::TempDir& dir, simulator::Memory memory = simulator::DefaultMemory()) {
    const std::string path = dir.File("default.blk");
    // ASSERT_TRUE works only in functions that return void, so a failed save is reported here and
    // the read below still runs.
    EXPECT_TRUE(simulator::SaveMemory(path, memory));
    return testsupport::ReadBytes(path);
}

// The 1-based record that holds block `index` (0-based) of song `song`
// (0-based) of the default backup.
size_t SongRecord(int song, size_t index) {
    // Blocks lie song after song, so the blocks of the earlier songs are counted first. If song 01
    // has n blocks, SongRecord(1, 1) is n + 2. The counts come from DefaultMemory, so the result
    // does not fit a backup of a changed memory.
    size_t before = 0;
    for (int s = 0; s < song; ++s) before += simulator::DefaultMemory().songs[static_cast<size_t>(s)].size();
    return before + index + 1;
}

// Tests that open two files from one directory must give them different names. DefaultBackup
// already uses default.blk there.
BulkLibrary OpenBytes(const testsupport::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    testsupport::WriteBytes(dir.File(name), bytes);
    return OpenBulkLibrary(dir.File(name));
}

TEST(BulkLibrary, ABackupShowsItsListsBlocksAndSongs) {
    testsupport::TempDir dir;
    const BulkLibrary lib = OpenBytes(dir, "a.blk", DefaultBackup(dir));
    ASSERT_TRUE(lib.Usable()) << lib.Refusal();
    EXPECT_TRUE(lib.FileProblems().empty());
    // Binding to a const reference keeps the memory alive until the end of the test even if
    // DefaultMemory returns it by value.
    const auto& memory = simulator::DefaultMemory();
    // Adds up the sizes of the three songs and two patterns in the backup. What they leave of 1000
    // must be the free memory checked at the end, so an item missed here would break that sum.
    int used = 0;
    for (int s = 0; s < 3; ++s) {
        const auto& song = lib.songs[static_cast<size_t>(s)];
        EXPECT_EQ(song.State(), ItemState::Whole);
        EXPECT_EQ(song.StateText(), "ok");
        EXPECT_EQ(song.blocks, static_cast<long>(memory.songs[static_cast<size_t>(s)].size()));
        EXPECT_EQ(song.size, song.blocks);
        EXPECT_TRUE(song.described);
        used += song.size;
    }
    EXPECT_EQ(lib.songs[0].name, "WELCOME");
    EXPECT_EQ(lib.songs[2].name, "WALTZ");
    // Tempo is held in tenths, so 1500 is 150.0 beats per minute.
    EXPECT_EQ(lib.songs[2].song.tempo, 1500);
    EXPECT_EQ(lib.songs[2].song.measures, 12);
    // Index 3 is song 04, which the default memory does not fill. An unused slot can still be read
    // and says that it is empty.
    EXPECT_EQ(lib.songs[3].State(), ItemState::Empty);
    EXPECT_FALSE(lib.songs[3].described);
    EXPECT_EQ(lib.patterns[1].name, "SHUFFLE");
    EXPECT_EQ(lib.patterns[1].State(), ItemState::Whole);
    // A pattern can be whole and still not be described, so the one flag must not be derived from
    // the other.
    EXPECT_FALSE(lib.patterns[1].described);
    used += lib.patterns[0].size + lib.patterns[1].size;
    EXPECT_EQ(lib.freeMemory, 1000 - used);
}

TEST(BulkLibrary, DamageIsShownOnItsItemAndTheItemStaysListedAndDescribed) {
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to plain function pointers. Each one
        // changes the backup in place.
        void (*damage)(std::vector<uint8_t>&);
        const char* text; // the start of song 02's state text
    };
    // The first case keeps the file's length and spoils one byte that the checksum covers. The
    // second removes a whole record, so the blocks present no longer match the count in the list.
    const std::vector<Case> cases = {
        {"a flipped data byte in song 02's second block",
         [](std::vector<uint8_t>& b) { b[kHeader + kRecord * (SongRecord(1, 1) - 1) + 40] ^= 0x01; },
         "bad checksum: record"},
        {"song 02's last track block lost",
         [](std::vector<uint8_t>& b) {
             const size_t at = kHeader + kRecord * (SongRecord(1, 0) - 1);
             // Everything behind the erased record moves up by 208 bytes. Song 03 must still come
             // out whole below, although its records are no longer where the backup put them.
             b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + kRecord));
         },
         "song 02: the list says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        // Each case damages its own new copy, so no damage carries over into the next one.
        std::vector<uint8_t> bytes = DefaultBackup(dir);
        c.damage(bytes);
        const BulkLibrary lib = OpenBytes(dir, "d.blk", bytes);
        ASSERT_TRUE(lib.Usable());
        EXPECT_EQ(lib.songs[0].State(), ItemState::Whole);
        EXPECT_EQ(lib.songs[1].State(), ItemState::Damaged);
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // text begins with c.text. What follows, such as a record's number, is left open.
        EXPECT_EQ(lib.songs[1].StateText().rfind(c.text, 0), 0u) << lib.songs[1].StateText();
        EXPECT_EQ(lib.songs[1].name, "EVENING");
        EXPECT_TRUE(lib.songs[1].described);
        EXPECT_EQ(lib.songs[2].State(), ItemState::Whole);
    }
}

TEST(BulkLibrary, AFileThatIsNoBulkFileOfThisSequencerOpensAsUnusableWithItsReason) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* refusal;
    };
    // One header and one record, 1584 bytes, all zero at first. Only the nine bytes copied to the
    // start of the record differ, so there is a first block to judge and the refusal is not the
    // one for a file without records.
    std::vector<uint8_t> otherModel(kHeader + kRecord, 0);
    const uint8_t block[] = {0xF0, 0x43, 0x00, 0x5F, 0x01, 0x13, 0x21, 0x00, 0x00};
    std::copy(std::begin(block), std::end(block), otherModel.begin() + kHeader);
    const std::vector<Case> cases = {
        {"a header without records", std::vector<uint8_t>(kHeader, 0), "An error found in the bulk file."},
        {"a first block at another instrument's address", otherModel, "This bulk file is not for NovoX."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const BulkLibrary lib = OpenBytes(dir, "x.blk", c.bytes);
        EXPECT_FALSE(lib.Usable());
        EXPECT_EQ(lib.Refusal().rfind(c.refusal, 0), 0u) << lib.Refusal();
    }
    // A file that can't be opened is reported in the same way as bad content: the call still
    // returns a library, which is unusable and carries the reason.
    const BulkLibrary missing = OpenBulkLibrary("/nonexistent/none.blk");
    EXPECT_FALSE(missing.Usable());
    EXPECT_EQ(missing.Refusal().rfind("Can't open the file.", 0), 0u);
}

TEST(CompareLibraries, ItemsThatDifferOrAreOnlyInOneFileAreNamedAndTheRestAreTheSame) {
    testsupport::TempDir dir;
    const BulkLibrary a = OpenBytes(dir, "a.blk", DefaultBackup(dir));
    // A file compared with itself is the baseline: nothing may be reported that does not come from
    // the changes made below.
    for (const auto& d : library::CompareLibraries(a, a)) EXPECT_EQ(d.difference, Difference::Same);

    // B: song 03 gone, song 01 renamed in the list, a data byte of pattern
    // 01 changed (its checksum made right again), pattern 05 new.
    simulator::Memory memory = simulator::DefaultMemory();
    memory.songs[2].clear();
    // BuildPatternBlocks and the array both count from 0, so 4 is the pattern that the comparison
    // calls 05.
    memory.patterns[4] = simulator::BuildPatternBlocks(4, "NEWBEAT", std::vector<uint8_t>(200, 0x24));
    std::vector<uint8_t> bytes = DefaultBackup(dir, memory);
    // Only the list in the header changes and song 01's blocks stay as they were, so the
    // comparison must report the name alone.
    bytes[7] = 'X'; // "WELCOME " becomes "WELCOMEX"
    // Song 03 has no blocks in this memory, so pattern 01's first record comes directly after
    // those of songs 01 and 02. SongRecord would not do here, as it counts by the default memory.
    const size_t p1 = kHeader + kRecord * (memory.songs[0].size() + memory.songs[1].size());
    bytes[p1 + 20] ^= 0x01;
    // The checksum at byte 156 brings the sum of bytes 4 to 155 up to a multiple of 128. With a
    // sum of 4660, which is 52 above 36 * 128, it is 76. The byte changed above lies in that
    // range, so the old checksum no longer fits.
    unsigned sum = 0;
    for (size_t i = 4; i <= 155; ++i) sum += i == 156 ? 0 : bytes[p1 + i];
    bytes[p1 + 156] = static_cast<uint8_t>(-sum & 0x7F);
    const BulkLibrary b = OpenBytes(dir, "b.blk", bytes);
    ASSERT_TRUE(b.Usable());
    // Shows that the new checksum is accepted. Pattern 01 therefore differs by its content and not
    // because it is damaged.
    EXPECT_TRUE(b.patterns[0].problems.empty());

    std::vector<std::string> lines;
    for (const auto& d : library::CompareLibraries(a, b))
        if (d.difference != Difference::Same) lines.push_back(d.Text(a, b));
    // The whole list is compared, so an extra line, such as one for the unchanged song 02, fails
    // too. Songs come before patterns, and A's name stands before B's.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "song 01 WELCOME: name WELCOME / WELCOMEX",
                         "song 03 WALTZ: only in A",
                         "pattern 01 BASIC 8: blocks differ",
                         "pattern 05 NEWBEAT: only in B",
                     }));
}

} // namespace

namespace {

TEST(SongFileName, TheNumberAndTheNameMadeSafeForEveryFileSystem) {
    struct Case {
        int number;
        // A std::string with an explicit length, so that a name can hold control bytes.
        std::string name;
        const char* file;
    };
    // The literal in the case with \x7F is split in two because a hex escape takes in every hex
    // digit after it, and the "e" would become part of the number.
    const std::vector<Case> cases = {
        {0, "WELCOME", "01-WELCOME.mid"},
        {19, "MY SONG", "20-MY_SONG.mid"},
        {1, "", "02.mid"},
        {2, "   ", "03.mid"},
        {3, "A/B\\C:D", "04-A_B_C_D.mid"},          // separators and a drive colon
        {4, "..", "05.mid"},                         // no dot-only name, no trailing dot
        {5, "WHAT?*<>|\"", "06-WHAT.mid"},           // reserved characters, none left at the end
        {6, "CON", "07-CON.mid"},                    // a device name, harmless behind its number
        {7, std::string("\xE9t\x01\x7F" "e", 5), "08-t_e.mid"}, // bytes of no one character set
        {8, "-x_y-", "09--x_y-.mid"},
    };
    // The number counts from 0 and is written from 01. In the case of E9 t 01 7F e, nothing is
    // left of the leading byte and the two control bytes give one underscore: "t_e". When nothing
    // of the name remains, the dash goes as well, as in "03.mid".
    for (const Case& c : cases) EXPECT_EQ(library::SongFileName(c.number, c.name), c.file) << c.name;
}

} // namespace
