/*
 * Saves the sequencer's memory to a dated file before a command overwrites part of it, and keeps
 * the number of such files down. TakeSafetyCopy drives the rest: it refreshes the session's two
 * lists if asked, has SafetyCopyNeeded judge them, names the file and hands the path to the
 * session's receive. SafetyCopyName and IsSafetyCopyName must agree on the name's layout, because
 * pruning finds the copies by name alone. The lists live in the session and must describe the
 * current memory when the decision is made.
 */
#include "devicelink/safety_copy.h"

#include "devicelink/link_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

using bulkfile::ListEntry;
using bulkfile::PatternEntry;
using bulkfile::PatternListArea;
using bulkfile::SongEntry;
using bulkfile::SongListArea;
using bulkfile::kMsgCantOpenFile;
using bulkfile::kPatternCount;
using bulkfile::kSongCount;

namespace devicelink {

namespace {

namespace fs = std::filesystem;

// The entry function picks the record, so one scan serves both lists. It stops at the first item
// with a size above zero.
bool AnyHeld(const uint8_t* area, int count, const uint8_t* (*entry)(const uint8_t*, int)) {
    for (int i = 0; i < count; ++i)
        if (ListEntry::SizeOf(entry(area, i)) > 0) return true;
    return false;
}

// Numbers count from 0 in the program and from 1 in the name: song number 2 gives "song-03".
std::string WhatReplaced(const Replacement& r) {
    char text[32];
    switch (r.kind) {
    case Replacement::Kind::WholeMemory: return "all";
    case Replacement::Kind::AllSongs: return "all-songs";
    case Replacement::Kind::AllPatterns: return "all-patterns";
    case Replacement::Kind::OneSong: std::snprintf(text, sizeof text, "song-%02d", r.number + 1); return text;
    case Replacement::Kind::OnePattern: std::snprintf(text, sizeof text, "pattern-%02d", r.number + 1); return text;
    }
    return "all";
}

// "20261218T131500.123Z": 20 characters, so that names sort by time.
constexpr size_t kStampLength = 20;

// Bounds are not checked here: the caller must know that from + count lies within the string.
bool IsDigits(const std::string& s, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

} // namespace

bool SafetyCopyNeeded(const Replacement& replacement, const SongListArea& songs, const PatternListArea& patterns) {
    switch (replacement.kind) {
    case Replacement::Kind::WholeMemory:
        return AnyHeld(songs.data(), kSongCount, SongEntry) || AnyHeld(patterns.data(), kPatternCount, PatternEntry);
    case Replacement::Kind::AllSongs: return AnyHeld(songs.data(), kSongCount, SongEntry);
    case Replacement::Kind::AllPatterns: return AnyHeld(patterns.data(), kPatternCount, PatternEntry);
    case Replacement::Kind::OneSong:
        // The range test comes first and ends the evaluation, so no entry is looked up with a
        // number outside the list.
        return replacement.number >= 0 && replacement.number < kSongCount &&
               ListEntry::SizeOf(SongEntry(songs.data(), replacement.number)) > 0;
    case Replacement::Kind::OnePattern:
        return replacement.number >= 0 && replacement.number < kPatternCount &&
               ListEntry::SizeOf(PatternEntry(patterns.data(), replacement.number)) > 0;
    }
    // A kind outside the enum counts as needing a copy.
    return true;
}

std::string SafetyCopyFolder() {
    // The user's data folder as the desktop defines it; a relative value is
    // no such folder and is ignored.
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        base = data;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        // TakeSafetyCopy tests for this empty result; joined with "/" and a name, it would point
        // into the root directory.
        return {};
    }
    return base + "/novodesk/safety-copies";
}

std::string SafetyCopyName(std::chrono::system_clock::time_point when, const Replacement& replacement) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Division truncates toward zero, so a time before 1970 needs one second less: -1 ms gives
    // second -1 and, below, millisecond 999, not second 0 and a negative remainder.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    const int millis = static_cast<int>((ms % 1000 + 1000) % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return std::string(kSafetyCopyPrefix) + stamp + "-" + WhatReplaced(replacement) + kSafetyCopyExtension;
}

bool IsSafetyCopyName(const std::string& name) {
    const std::string prefix = kSafetyCopyPrefix;
    const std::string extension = kSafetyCopyExtension;
    // The shortest length that passes is 12 + 20 + 1 + 4 = 37, which keeps the fixed positions
    // read below, the last at 12 + 20 = 32, inside the string.
    if (name.size() < prefix.size() + kStampLength + 1 + extension.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) return false;
    const size_t s = prefix.size();
    // yyyymmdd T hhmmss . mmm Z -
    return IsDigits(name, s, 8) && name[s + 8] == 'T' && IsDigits(name, s + 9, 6) && name[s + 15] == '.' &&
           IsDigits(name, s + 16, 3) && name[s + 19] == 'Z' && name[s + kStampLength] == '-';
}

std::vector<std::string> PruneSafetyCopies(const std::string& folder, size_t keep) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a missing or unreadable folder gives an end iterator instead of an
    // exception, and so an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A separate code, so that one entry whose type cannot be read is skipped without ending
        // the scan.
        std::error_code typeError;
        if (IsSafetyCopyName(name) && it->is_regular_file(typeError)) names.push_back(name);
    }
    // The stamp comes first and has a fixed width: the name order is the
    // time order.
    std::sort(names.begin(), names.end(), std::greater<>());
    std::vector<std::string> removed;
    // With 23 copies and keep 20, indexes 20 to 22 go, the three oldest. With 20 or fewer the loop
    // does not run.
    for (size_t i = keep; i < names.size(); ++i) {
        const std::string path = folder + "/" + names[i];
        std::error_code removeError;
        if (fs::remove(path, removeError)) removed.push_back(path);
    }
    return removed;
}

SafetyCopyOutcome TakeSafetyCopy(DeviceSession& session, const Replacement& replacement,
                                 SafetyCopyLists lists, const std::string& folder) {
    SafetyCopyOutcome outcome;
    if (!session.makeSafetyCopies) return outcome;
    if (lists == SafetyCopyLists::Ask) {
        LinkResult listed = session.RequestSongList();
        // The second request goes out only after the first succeeded, so the result passed on is
        // that of the request that failed.
        if (listed) listed = session.RequestPatternList();
        if (!listed) {
            outcome.result = listed;
            outcome.listFailed = true;
            return outcome;
        }
    }
    if (!SafetyCopyNeeded(replacement, session.deviceSongList, session.devicePatternList)) return outcome;

    // No data folder, or one that cannot be made: the file cannot be
    // opened, as the receive says for a folder it cannot write.
    if (folder.empty()) {
        outcome.result = LinkResult::Error(kMsgCantOpenFile);
        return outcome;
    }
    std::error_code ec;
    // A failure does not throw and is not examined here: the receive then cannot create its file
    // and returns the can't-open message.
    fs::create_directories(folder, ec);
    auto now = std::chrono::system_clock::now();
    std::string path = folder + "/" + SafetyCopyName(now, replacement);
    // Two copies in one millisecond (another program's at the same time):
    // the later one takes the next free millisecond, keeping the order.
    for (int tries = 0; tries < 1000 && fs::exists(path, ec); ++tries) {
        // Moving the time on, from .123Z to .124Z, keeps the name in the layout that pruning
        // recognises, which an added suffix might not.
        now += std::chrono::milliseconds(1);
        path = folder + "/" + SafetyCopyName(now, replacement);
    }
    outcome.result = session.ReceiveBulkFile(path, nullptr, ProgressWindow::SafetyCopy);
    // Returning before the pruning means that a failed or cancelled receive costs no older copy,
    // and the path stays empty.
    if (!outcome.result) return outcome;
    outcome.path = path;
    PruneSafetyCopies(folder);
    return outcome;
}

std::string SafetyCopyNote(const std::string& path) {
    return "A safety copy of the NovoX's memory as it was before was saved as " + path +
           ". Send it with Send Novo Data (ALL) to put it back.";
}

} // namespace devicelink
