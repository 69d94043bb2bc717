// The safety copy's decisions, without a device: when a command needs one
// (what it replaces and what the sequencer's lists say), the copies' names,
// and the pruning to the newest twenty.

#include "devicelink/safety_copy.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

using bulkfile::PatternListArea;
using bulkfile::SongListArea;
using bulkfile::kListEntrySize;

namespace {

namespace fs = std::filesystem;
using devicelink::Replacement;
using Kind = devicelink::Replacement::Kind;
using testsupport::TempDir;

// Lists with the given songs and patterns (0-based number, size in
// blocks); every other entry empty.
struct Lists {
    // Value-initialised to zero bytes, so a Lists that no setter has touched has size 0 in its
    // entries. That is what the cases below mean by empty, and it is why `empty` needs no setup.
    SongListArea songs{};
    PatternListArea patterns{};
    // Returns the object itself so that calls can be chained, as in `Lists().Song(0,
    // 30).Pattern(0, 2)`. The result refers to a temporary there, so it has to be copied into a
    // named Lists in the same statement, as the tests do; a reference kept to it would dangle.
    Lists& Song(int n, int size) { return Set(songs.data(), n, size); }
    Lists& Pattern(int n, int size) { return Set(patterns.data(), n, size); }

private:
    // Nothing is checked here: n has to be a 0-based number inside the area, and the size has to
    // fit two 7-bit bytes, which ends at 127 * 128 + 127 = 16383.
    Lists& Set(uint8_t* area, int n, int size) {
        // Bytes 8-9 of an entry: the size in two 7-bit bytes, high first.
        area[static_cast<size_t>(n) * kListEntrySize + 8] = static_cast<uint8_t>(size / 128);
        // A size of 300 is stored as 2 and 44, since 2 * 128 + 44 = 300; a size of 40 is stored as
        // 0 and 40.
        area[static_cast<size_t>(n) * kListEntrySize + 9] = static_cast<uint8_t>(size % 128);
        return *this;
    }
};

TEST(SafetyCopyNeeded, only_what_the_command_replaces_decides_and_an_empty_one_costs_nothing) {
    const Lists empty;
    const Lists songThreeOnly = Lists().Song(2, 40);
    const Lists patternOnly = Lists().Pattern(63, 2);
    // A size of 128 blocks has 0 in its low byte: the high byte counts too.
    const Lists bigSongTwenty = Lists().Song(19, 128);
    // The rows refer to the Lists above instead of copying them, so those have to stay alive as
    // long as the table. Numbers are 0-based while the texts count from 1: `{Kind::OneSong, 2}` is
    // song 3. The whole-memory, all-songs and all-patterns rows pass 0, which must not narrow the
    // check to the first entry.
    const struct Case {
        const char* what;
        Replacement replacement;
        const Lists& lists;
        bool needed;
    } cases[] = {
        {"whole restore, empty memory", {Kind::WholeMemory, 0}, empty, false},
        {"whole restore, one song", {Kind::WholeMemory, 0}, songThreeOnly, true},
        {"whole restore, one pattern", {Kind::WholeMemory, 0}, patternOnly, true},
        {"all songs, only a pattern held", {Kind::AllSongs, 0}, patternOnly, false},
        {"all songs, song 3 held", {Kind::AllSongs, 0}, songThreeOnly, true},
        {"all songs, song 20 of 128 blocks", {Kind::AllSongs, 0}, bigSongTwenty, true},
        {"all patterns, only a song held", {Kind::AllPatterns, 0}, songThreeOnly, false},
        {"all patterns, pattern 64 held", {Kind::AllPatterns, 0}, patternOnly, true},
        {"song 3 held", {Kind::OneSong, 2}, songThreeOnly, true},
        {"song 4 empty beside a held song 3", {Kind::OneSong, 3}, songThreeOnly, false},
        {"song 20 of 128 blocks", {Kind::OneSong, 19}, bigSongTwenty, true},
        {"pattern 64 held", {Kind::OnePattern, 63}, patternOnly, true},
        {"pattern 3 empty, song 3 held", {Kind::OnePattern, 2}, songThreeOnly, false},
        {"song number out of range", {Kind::OneSong, 20}, bigSongTwenty, false},
        {"pattern number below range", {Kind::OnePattern, -1}, patternOnly, false},
    };
    // The last two rows lie just outside the lists: number 20 is one past song 20, and -1 is one
    // before the first pattern. Both have to give false instead of reading beyond the area. The
    // streamed text names the row that failed.
    for (const Case& c : cases)
        EXPECT_EQ(devicelink::SafetyCopyNeeded(c.replacement, c.lists.songs, c.lists.patterns), c.needed) << c.what;
}

TEST(SafetyCopyName, carries_the_utc_time_to_the_millisecond_and_what_was_replaced) {
    // 2026-12-18 13:15:00.042 UTC
    const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797599700042LL));
    // The number in a name counts from 1 and has at least two digits, so song index 2 becomes
    // song-03 and pattern index 63 becomes pattern-64. The three kinds that cover more than one
    // item carry no number.
    const struct {
        Replacement replacement;
        const char* name;
    } cases[] = {
        {{Kind::WholeMemory, 0}, "safety-copy-20261218T131500.042Z-all.BLK"},
        {{Kind::AllSongs, 0}, "safety-copy-20261218T131500.042Z-all-songs.BLK"},
        {{Kind::AllPatterns, 0}, "safety-copy-20261218T131500.042Z-all-patterns.BLK"},
        {{Kind::OneSong, 2}, "safety-copy-20261218T131500.042Z-song-03.BLK"},
        {{Kind::OnePattern, 63}, "safety-copy-20261218T131500.042Z-pattern-64.BLK"},
    };
    // Each produced name is also given to the recogniser, so a change to the name format has to be
    // made in SafetyCopyName and IsSafetyCopyName together.
    for (const auto& c : cases) {
        const std::string name = devicelink::SafetyCopyName(when, c.replacement);
        EXPECT_EQ(name, c.name);
        EXPECT_TRUE(devicelink::IsSafetyCopyName(name)) << name;
    }
    // Near misses that must be refused: no time at all, an extension in lower case, another
    // prefix, a letter among the digits of the date, a temporary name with a leading dot and a
    // suffix, and a plain user file.
    for (const char* other : {"safety-copy-.BLK", "safety-copy-20261218T131500.042Z-all.blk",
                              "backup-20261218T131500.042Z-all.BLK", "safety-copy-2026121xT131500.042Z-all.BLK",
                              ".safety-copy-20261218T131500.042Z-all.BLK.novotmp-12-abcdef", "mine.BLK"})
        EXPECT_FALSE(devicelink::IsSafetyCopyName(other)) << other;
}

TEST(SafetyCopyFolder, is_novodesk_safety_copies_in_the_users_data_folder) {
    // The environment belongs to the whole test process, so both variables are remembered and put
    // back at the end. `set` tells a variable that was unset from one that was set to an empty
    // string, and the value is copied because a later setenv may invalidate what getenv returned.
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    } saved[] = {{"XDG_DATA_HOME", "", false}, {"HOME", "", false}};
    for (Saved& s : saved)
        if (const char* v = std::getenv(s.name)) s.value = v, s.set = true;
    // A null entry means the variable is unset for that case. With neither variable there is no
    // folder to name, and the answer is an empty string.
    const struct {
        const char* data;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/data/home", "/home/u", "/data/home/novodesk/safety-copies"},
        {"relative/is/ignored", "/home/u", "/home/u/.local/share/novodesk/safety-copies"},
        {nullptr, "/home/u", "/home/u/.local/share/novodesk/safety-copies"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        c.data ? ::setenv("XDG_DATA_HOME", c.data, 1) : ::unsetenv("XDG_DATA_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(devicelink::SafetyCopyFolder(), c.folder);
    }
    // The checks above are EXPECTs, which let the test go on after a failure, so this line is
    // reached and the variables are restored even when a case fails.
    for (const Saved& s : saved) s.set ? ::setenv(s.name, s.value.c_str(), 1) : ::unsetenv(s.name);
}

TEST(PruneSafetyCopies, keeps_the_newest_twenty_by_their_time_and_leaves_every_other_file_alone) {
    TempDir dir;
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the next step looks at it.
    auto touch = [&](const std::string& name) { std::ofstream(dir.File(name)) << "x"; };
    // 23 copies a minute apart over a change of day, written newest first
    // so that the files' own times say the opposite of their names.
    const auto start = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797638400000LL - 600000));
    std::vector<std::string> names;
    // Odd copies are of one song and even ones of the whole memory, so the part of the name after
    // the time varies and must not affect the order. The remainder by 20 keeps the song number
    // within the 20 songs.
    for (int i = 0; i < 23; ++i)
        names.push_back(devicelink::SafetyCopyName(start + std::chrono::minutes(i),
                                                   {i % 2 ? Kind::OneSong : Kind::WholeMemory, i % 20}));
    for (auto it = names.rbegin(); it != names.rend(); ++it) touch(*it);
    // The user's own files, one named almost like a copy, and a copy still
    // being written.
    const std::vector<std::string> others = {"my-backup.BLK", "safety-copy-notes.txt",
                                             ".safety-copy-x.BLK.novotmp-1-abcdef"};
    for (const std::string& o : others) touch(o);
    // A folder with a valid copy name, an hour older than the oldest copy. If it were treated as a
    // copy it would be the first to go, but it must not turn up among the removed paths.
    fs::create_directory(dir.File(devicelink::SafetyCopyName(start - std::chrono::hours(1), {Kind::AllSongs, 0})));

    const std::vector<std::string> removed = devicelink::PruneSafetyCopies(dir.path().string());
    std::set<std::string> gone;
    // The function returns paths, so they are cut down to file names here. The set makes the check
    // independent of the order in which they were removed.
    for (const std::string& p : removed) gone.insert(fs::path(p).filename().string());
    // 23 copies less the 20 kept leaves three to remove, and the oldest by name are indexes 0, 1
    // and 2.
    EXPECT_EQ(gone, (std::set<std::string>{names[0], names[1], names[2]}));
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(fs::exists(dir.File(names[i])), i >= 3) << names[i];
    for (const std::string& o : others) EXPECT_TRUE(fs::exists(dir.File(o))) << o;

    // Twenty or fewer: nothing goes.
    EXPECT_TRUE(devicelink::PruneSafetyCopies(dir.path().string()).empty());
    // A folder that does not exist counts as one with nothing to prune: an empty result and no
    // exception.
    EXPECT_TRUE(devicelink::PruneSafetyCopies(dir.File("no-such-folder")).empty());
}

TEST(TakeSafetyCopy, turned_off_or_with_nothing_to_replace_it_asks_the_device_nothing_and_writes_nothing) {
    // No port library is bound: any exchange with the device would fail.
    TempDir dir;
    const std::string folder = dir.File("copies");
    devicelink::DeviceSession session;
    const Lists held = Lists().Song(0, 30).Pattern(0, 2);
    session.deviceSongList = held.songs;
    session.devicePatternList = held.patterns;

    session.makeSafetyCopies = false;
    for (Kind kind : {Kind::WholeMemory, Kind::AllSongs, Kind::OneSong}) {
        const auto off = devicelink::TakeSafetyCopy(session, {kind, 0}, devicelink::SafetyCopyLists::Ask, folder);
        EXPECT_TRUE(off.result.Succeeded());
        EXPECT_TRUE(off.path.empty());
    }

    session.makeSafetyCopies = true;
    const auto emptySlot = devicelink::TakeSafetyCopy(session, {Kind::OneSong, 5}, devicelink::SafetyCopyLists::Known, folder);
    EXPECT_TRUE(emptySlot.result.Succeeded());
    EXPECT_TRUE(emptySlot.path.empty());
    EXPECT_FALSE(fs::exists(folder)) << "not even the folder is made";
}

} // namespace
