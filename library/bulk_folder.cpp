/*
 * Lists the bulk files of a folder by name, and picks the songs and patterns of an opened library
 * whose names contain a text. The suffix test, the sort and the search share one ASCII case fold,
 * so they ignore case alike and do not depend on the locale. No bulk file is opened here.
 */
#include "library/bulk_folder.h"

#include <algorithm>
#include <filesystem>

namespace library {

namespace {

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                   [](char x, char y) { return Folded(x) < Folded(y); });
    const bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                      [](char x, char y) { return Folded(x) < Folded(y); });
    // Names that differ only in case keep one order from run to run.
    return less || (!greater && a < b);
}

} // namespace

bool HasBulkSuffix(const std::string& name) {
    const std::string suffix = ".blk";
    // An equal length is refused too, so a file called just ".blk" does not count. The test also
    // keeps the subtraction below inside the name.
    if (name.size() <= suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char s, char c) { return s == Folded(c); });
}

std::vector<std::string> BulkFilesIn(const std::string& folder, std::error_code& error) {
    namespace fs = std::filesystem;
    error.clear();
    std::vector<std::string> names;
    fs::directory_iterator it(folder, error);
    // Incrementing with the error code reports a failure without throwing. It ends the loop, and
    // the names gathered so far are then dropped.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!HasBulkSuffix(name)) continue;
        // A link is followed; a folder named like a backup is no file.
        std::error_code statError;
        // A separate error code, so an entry whose type cannot be read does not end the listing:
        // it counts as no folder and its name stays in.
        if (fs::is_directory(it->path(), statError)) continue;
        names.push_back(name);
    }
    if (error) return {};
    std::sort(names.begin(), names.end(), LessIgnoringCase);
    return names;
}

bool NameHolds(const std::string& name, const std::string& text) {
    // The empty text needs its own test: searching an empty name for it returns the name's end,
    // which reads as not found.
    return text.empty() || std::search(name.begin(), name.end(), text.begin(), text.end(), [](char a, char b) {
                               return Folded(a) == Folded(b);
                           }) != name.end();
}

// The pointers lead into `lib`, so they hold only as long as it does.
std::vector<const LibraryItem*> FindItems(const BulkLibrary& lib, const std::string& text) {
    std::vector<const LibraryItem*> found;
    if (!lib.Usable()) return found;
    auto consider = [&](const LibraryItem& item) {
        if (item.State() != ItemState::Empty && NameHolds(item.name, text)) found.push_back(&item);
    };
    for (const LibraryItem& s : lib.songs) consider(s);
    for (const LibraryItem& p : lib.patterns) consider(p);
    return found;
}

} // namespace library
