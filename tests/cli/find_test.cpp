// novox find, run as a program over a folder of backups made from the
// simulator's first memory (songs 01 WELCOME, 02 EVENING, 03 WALTZ;
// patterns 01 BASIC 8, 02 SHUFFLE), some of them changed.

#include "simulator/simulator.h"
#include "bulk_builder.h"
#include "output_text.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace testsupport;

namespace {

using clitest::Has;
using clitest::kHeader;
using clitest::kRecord;
using clitest::Lines;

// The folder "backups":
//   2019.blk   the memory as it is
//   old.BLK    song 03 renamed "waltz 2" (a lower-case name, as a file
//              from elsewhere may hold), song 02's fourth block with a
//              flipped data byte
//   notes.blk  a header and nothing after it: no bulk file
//   read.me    not a bulk file's name: not looked at
//   sub/x.blk  a subfolder's backup: not looked at
class FindCommand : public ::testing::Test {
protected:
    // The subfolder is made first because the writes below need both folders to exist. SaveMemory
    // is asserted: after a fatal failure in SetUp gtest does not run the test body, so no test
    // goes on without 2019.blk, from which the other backups are copied.
    void SetUp() override {
        std::filesystem::create_directories(dir_.File("backups/sub"));
        ASSERT_TRUE(simulator::SaveMemory(folder_ + "/2019.blk", simulator::DefaultMemory()));
        std::vector<uint8_t> old = ReadBytes(folder_ + "/2019.blk");
        const char name[8] = {'w', 'a', 'l', 't', 'z', ' ', '2', ' '};
        // Song 03's list entry begins at 16 * 2 = 32 and its name takes 8 bytes, so the new name
        // is padded with a space. The size bytes behind it, at 40 and 41, stay as they were, and
        // so do the song's blocks.
        std::copy(std::begin(name), std::end(name), old.begin() + 16 * 2);
        const size_t evening4 = simulator::DefaultMemory().songs[0].size() + 4; // song 01's blocks come first
        // Song 01 has 13 blocks, so evening4 is 17 and the byte is at 1376 + 208 * 16 + 30 = 4734.
        // Byte 30 lies among the data bytes the checksum covers, and the checksum itself is left
        // alone, so record 17 no longer adds up.
        old[kHeader + kRecord * (evening4 - 1) + 30] ^= 0x01;
        WriteBytes(folder_ + "/old.BLK", old);
        WriteBytes(folder_ + "/notes.blk", std::vector<uint8_t>(kHeader, 0));
        // This file and sub/x.blk hold a complete backup on purpose: if the search opened either,
        // its songs would show up as extra matches and the exact comparisons would fail. An empty
        // file would not prove as much.
        WriteBytes(folder_ + "/read.me", ReadBytes(folder_ + "/2019.blk"));
        WriteBytes(folder_ + "/sub/x.blk", ReadBytes(folder_ + "/2019.blk"));
    }

    // Members are initialised in the order they are declared, and folder_ is built from dir_, so
    // dir_ must stay first.
    TempDir dir_;
    const std::string folder_ = dir_.File("backups");
};

TEST_F(FindCommand, ListsEveryMatchingSongAndPatternOfAFoldersBackupsAndMarksTheDamagedOnes) {
    const std::string in2019 = folder_ + "/2019.blk: ", inOld = folder_ + "/old.BLK: ";
    // Expected whenever the folder is searched, whatever the status: an unusable file among the
    // backups is reported on stderr, but it neither stops the search nor turns status 0 or 1 into
    // 2.
    const std::string notBulk = "novox: " + folder_ + "/notes.blk: An error found in the bulk file. "
                                "(it holds no record after its header)\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;
    };
    // Status 0 means at least one match, 1 none. "even" shows that part of a name is enough, and
    // "wAlTz 2" leaves out 2019.blk, whose song is plain WALTZ. In the last case "-W" has to be
    // taken as a name that matches nothing; read as an option it would end with status 2.
    const std::vector<Case> cases = {
        {"a song in two files, whatever the case of its name", {"WALTZ", folder_}, 0,
         {in2019 + "song 03 WALTZ, 1.4%, tempo 150.0, 3/4, 12 measures",
          inOld + "song 03 waltz 2, 1.4%, tempo 150.0, 3/4, 12 measures"}},
        {"a lower-case search", {"wAlTz 2", folder_}, 0, {inOld + "song 03 waltz 2, 1.4%, tempo 150.0, 3/4, 12 measures"}},
        {"a damaged song listed with its damage", {"even", folder_}, 0,
         {in2019 + "song 02 EVENING, 1.9%, tempo 84.0, 4/4, 16 measures",
          inOld + "song 02 EVENING, 1.9%, tempo 84.0, 4/4, 16 measures, DAMAGED: bad checksum: record 17 (song 02)"}},
        {"a pattern; a file named on its own", {"basic", folder_ + "/2019.blk"}, 0, {in2019 + "pattern 01 BASIC 8, 0.3%"}},
        {"an empty name: everything, songs before patterns", {"", folder_ + "/2019.blk"}, 0,
         {in2019 + "song 01 WELCOME, 1.3%, tempo 120.0, 4/4, 8 measures",
          in2019 + "song 02 EVENING, 1.9%, tempo 84.0, 4/4, 16 measures",
          in2019 + "song 03 WALTZ, 1.4%, tempo 150.0, 3/4, 12 measures", in2019 + "pattern 01 BASIC 8, 0.3%",
          in2019 + "pattern 02 SHUFFLE, 0.5%"}},
        {"nothing found", {"TANGO", folder_}, 1, {}},
        {"a name that starts with a dash, after --", {"--", "-W", folder_}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"find"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = RunProgram("novox", args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // The whole list is compared, so an extra line, a missing one or another order fails too:
        // 2019.blk comes before old.BLK, and songs come before patterns.
        EXPECT_EQ(Lines(r.out), c.lines);
        // The folder's file that is no bulk file is named every time, and
        // only it: the one without the suffix and the subfolder's are not
        // looked at.
        const bool folderSearched = c.args.back() == folder_;
        // With a single file named, notes.blk is not touched and stderr must be empty.
        EXPECT_EQ(r.err, folderSearched ? notBulk : "");
    }
    // A folder without a bulk file (only a subfolder) says so and finds nothing.
    const std::string outer = dir_.File("");
    // The empty name matches everything, as the case above shows, so finding nothing here can only
    // come from the folder. The backups one level down must not be reached.
    const ProcessResult none = RunProgram("novox", {"find", "", outer});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "novox: " + outer + " holds no bulk file (.blk)\n");
}

TEST_F(FindCommand, SearchesTheCurrentFolderWithoutAPath) {
    // The path has to be absolute because the shell changes to the backups folder before it starts
    // the program; a relative build folder would then be looked up from there.
    const std::string novox = std::filesystem::absolute(BuildDir()).string() + "/novox";
    const ProcessResult r = RunProgram("/bin/sh", {"-c", "cd '" + folder_ + "' && exec '" + novox + "' find shuffle"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Without a path argument the file names stand bare, with no folder in front, both in the
    // matches and in the message about notes.blk.
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"2019.blk: pattern 02 SHUFFLE, 0.5%", "old.BLK: pattern 02 SHUFFLE, 0.5%"}));
    EXPECT_TRUE(Has(r.err, "novox: notes.blk: An error found in the bulk file.")) << r.err;
}

TEST_F(FindCommand, JsonGivesEachMatchAsBlkInfoDescribesItAndTheFilesNotOpened) {
    // The option stands before the name here and after the path in the second run below, so both
    // positions are covered.
    const ProcessResult r = RunProgram("novox", {"find", "--json", "evening", folder_});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Fatal, because the lines below index the list and call back(), which must not happen on an
    // empty one.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "{");
    EXPECT_EQ(lines[1], "  \"matches\": [");
    EXPECT_EQ(lines.back(), "}");
    // The pieces contain line breaks and indentation, so the layout is checked along with the
    // values. The last one runs from the opening of notOpened to the closing brace, which leaves
    // room for exactly one entry, notes.blk.
    const std::vector<std::string> parts = {
        "{\"file\": \"" + folder_ + "/2019.blk\", \"kind\": \"song\", \"number\": 2, \"name\": \"EVENING\", \"size\": 19, "
        "\"blocks\": 19, \"state\": \"ok\", \"problems\": [],\n     \"tempo\": 84.0, \"timeSignature\": \"4/4\", \"measures\": 16,",
        "{\"file\": \"" + folder_ + "/old.BLK\", \"kind\": \"song\", \"number\": 2, \"name\": \"EVENING\", \"size\": 19, "
        "\"blocks\": 19, \"state\": \"damaged\", \"problems\": [\"bad checksum: record 17 (song 02)\"],",
        "  \"notOpened\": [\n    {\"file\": \"" + folder_ + "/notes.blk\", \"reason\": \"An error found in the bulk file. "
        "(it holds no record after its header)\"}\n  ]\n}",
    };
    for (const std::string& part : parts) EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;

    // Finding nothing still prints a complete JSON document with two empty lists; the status alone
    // tells that there was no match.
    const ProcessResult none = RunProgram("novox", {"find", "TANGO", folder_ + "/2019.blk", "--json"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "{\n  \"matches\": [],\n  \"notOpened\": []\n}\n");
}

TEST_F(FindCommand, RefusesWhatItCannotSearchWithStatus2BeforeSearching) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    };
    // The last case names a good folder first, one that does hold WALTZ. Since stdout must stay
    // empty, the missing path has to be noticed before the first match is printed.
    const std::vector<Case> cases = {
        {"no name", {"find"}, "novox: no name to find\nusage: novox find NAME [PATH...] [--json]\n"},
        {"an unknown option", {"find", "WALTZ", "--all", folder_}, "novox: unknown option '--all'\n"},
        {"a path that is not there, after one that is", {"find", "WALTZ", folder_, dir_.File("gone")},
         "novox: " + dir_.File("gone") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = RunProgram("novox", c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // The message is searched for, not compared whole, so a usage text may follow it.
        EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    }
}

} // namespace
