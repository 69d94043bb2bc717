// novox find NAME [PATH...] [--json]: the songs and patterns whose name
// holds NAME, ignoring case, in bulk files and in folders of them (every
// .blk/.BLK file directly in a folder, as File > Open Folder takes them;
// without a PATH, the current folder). One line per song or pattern found:
//   backups/2019.BLK: song 03 WALTZ, 1.2%, tempo 150.0, 3/4, 12 measures
//   backups/2019.BLK: pattern 01 BASIC 8, 1.7%
//   old.blk: song 02 EVENING, 1.9%, tempo 84.0, 4/4, 16 measures, DAMAGED: bad checksum: record 17 (song 02)
// the size as the lists show it, and for a song the figures of blk-info
// --json. A damaged item is listed and marked, never left out. A file that
// is no bulk file is named on stderr with the reason and the search goes on;
// a PATH that is not there or cannot be read is a usage error, found before
// anything is searched. Exit 0 when something was found, 1 when nothing was.

#include "cli/command.h"
#include "cli/library_commands.h"
#include "library/bulk_folder.h"
#include "library/bulk_library.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

namespace cli {

namespace {

struct FindOptions {
    std::string name;
    std::vector<std::string> paths;
    bool json = false;
};

std::string Parse(const std::vector<std::string>& args, FindOptions& o) {
    bool named = false, optionsEnd = false;
    for (const std::string& a : args) {
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
        } else if (!optionsEnd && a == "--json") {
            o.json = true;
        } else if (!optionsEnd && a.size() > 1 && a[0] == '-') {
            return "unknown option '" + a + "'";
        } else if (!named) {
            o.name = a;
            named = true;
        } else {
            o.paths.push_back(a);
        }
    }
    if (!named) return "no name to find";
    return "";
}

// The files to search, in order: a PATH that is a folder gives its bulk
// files, any other PATH itself. False (a usage error, said on stderr) when a
// PATH is not there or cannot be read.
bool FilesToSearch(const FindOptions& o, std::vector<std::string>& files) {
    namespace fs = std::filesystem;
    const bool here = o.paths.empty();
    for (const std::string& path : here ? std::vector<std::string>{"."} : o.paths) {
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            std::error_code error;
            const std::vector<std::string> names = library::BulkFilesIn(path, error);
            if (error) {
                std::fprintf(stderr, "novox: %s: the folder could not be read: %s\n", path.c_str(),
                             error.message().c_str());
                return false;
            }
            if (names.empty()) std::fprintf(stderr, "novox: %s holds no bulk file (.blk)\n", path.c_str());
            // The current folder's files by their names alone.
            for (const std::string& name : names) files.push_back(here ? name : (fs::path(path) / name).string());
        } else {
            if (!cli::InputReadable(path)) return false;
            files.push_back(path);
        }
    }
    return true;
}

std::string ItemLine(const std::string& file, const library::LibraryItem& item) {
    char number[24];
    std::snprintf(number, sizeof number, "%s %02d", item.item.isPattern ? "pattern" : "song", item.item.number + 1);
    std::string line = file + ": " + number + (item.name.empty() ? "" : " " + item.name) + ", " +
                       cli::Tenths(item.size) + "%";
    if (!item.item.isPattern && item.described) {
        const library::SongProperties& p = item.song;
        line += p.tempo > 0 ? ", tempo " + cli::Tenths(p.tempo) : std::string(", no tempo");
        line += ", " + cli::Signature(p.signature) + ", " + std::to_string(p.measures) +
                (p.measures == 1 ? " measure" : " measures");
    }
    if (item.State() == library::ItemState::Damaged) line += ", DAMAGED: " + item.StateText();
    return line;
}

int RunFind(const std::vector<std::string>& args) {
    FindOptions o;
    if (auto error = Parse(args, o); !error.empty()) return cli::UsageError("find", error);
    std::vector<std::string> files;
    if (!FilesToSearch(o, files)) return cli::Usage;

    long found = 0;
    std::vector<std::pair<std::string, std::string>> notOpened; // file, why
    if (o.json) std::printf("{\n  \"matches\": [");
    for (const std::string& file : files) {
        const library::BulkLibrary lib = library::OpenBulkLibrary(file);
        if (!lib.Usable()) {
            std::fprintf(stderr, "novox: %s: %s\n", file.c_str(), lib.Refusal().c_str());
            notOpened.emplace_back(file, lib.Refusal());
            continue;
        }
        for (const library::LibraryItem* item : library::FindItems(lib, o.name)) {
            if (o.json) {
                const std::string leading = "\"file\": " + cli::Quoted(file) + ", \"kind\": \"" +
                                            (item->item.isPattern ? "pattern" : "song") + "\", ";
                std::printf("%s\n    %s", found ? "," : "", cli::ItemJson(*item, leading).c_str());
            } else {
                std::printf("%s\n", ItemLine(file, *item).c_str());
            }
            ++found;
        }
    }
    if (o.json) {
        std::printf("%s],\n  \"notOpened\": [", found ? "\n  " : "");
        for (size_t i = 0; i < notOpened.size(); ++i)
            std::printf("%s\n    {\"file\": %s, \"reason\": %s}", i ? "," : "", cli::Quoted(notOpened[i].first).c_str(),
                        cli::Quoted(notOpened[i].second).c_str());
        std::printf("%s]\n}\n", notOpened.empty() ? "" : "\n  ");
    }
    return found > 0 ? cli::Ok : cli::Failed;
}

const cli::Registration reg{"find", "NAME [PATH...] [--json]",
                            "list the songs and patterns whose name holds NAME (any case) in bulk files and in "
                            "the .blk files of folders (default: the current folder); exit 1: none found",
                            RunFind};

} // namespace

} // namespace cli
