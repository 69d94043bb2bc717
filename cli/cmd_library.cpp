// novox's view into bulk files without a sequencer, the same code as the
// GUI's library window (library/):
//
//   blk-info FILE.blk --json
//     one JSON document (docs/blk-info-json.md): the lists, the free memory,
//     each song's and pattern's blocks and checks, and each song's tempo,
//     time signature, length and tracks
//   diff A.blk B.blk
//     one line per song or pattern that differs or is in one file only:
//       song 03 WALTZ: only in A
//       pattern 01 BASIC 8: blocks differ
//       song 01 WELCOME: name WELCOME / WELCOMEX, size 12 / 14, blocks differ
//     exit 0 when none differ, 1 when some do, 2 when a file is unusable
//   blk-to-smf IN.blk --all -o DIR [--no-voice-header] [--force]
//     every song into DIR (made when missing), named by number and name
//     (library/song_export.h), one line per file written; a song that lost
//     or damaged a block is left out, saying why, unless --force

#include "cli/command.h"
#include "cli/library_commands.h"
#include "library/bulk_library.h"
#include "library/song_export.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

using bulkfile::BulkFileProblem;
using bulkfile::kSongCount;

namespace cli {

bool HasFlag(const std::vector<std::string>& args, const std::string& flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

// --- JSON ----------------------------------------------------------------------

// A JSON string. List names are 8 bytes of the sequencer's character set:
// a byte outside printable ASCII is written as its \u00XX escape, so the
// document is always valid UTF-8.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

namespace {

std::string Problems(const std::vector<BulkFileProblem>& problems) {
    std::string out = "[";
    for (size_t i = 0; i < problems.size(); ++i) out += (i ? ", " : "") + Quoted(problems[i].Text());
    return out + "]";
}

const char* StateName(library::ItemState state) {
    switch (state) {
    case library::ItemState::Empty: return "empty";
    case library::ItemState::Whole: return "ok";
    case library::ItemState::Damaged: return "damaged";
    }
    return "damaged";
}

} // namespace

std::string Tenths(int value) {
    char text[24];
    std::snprintf(text, sizeof text, "%d.%d", value / 10, value % 10);
    return text;
}

std::string Signature(const song::trackformat::TimeSignature& s) {
    return std::to_string(s.numerator) + "/" + std::to_string(s.denominator);
}

std::string ItemJson(const library::LibraryItem& item, const std::string& leading) {
    std::string out = "{" + leading + "\"number\": " + std::to_string(item.item.number + 1) +
                      ", \"name\": " + Quoted(item.name) + ", \"size\": " +
                      std::to_string(item.size) + ", \"blocks\": " + std::to_string(item.blocks) + ", \"state\": \"" +
                      StateName(item.State()) + "\", \"problems\": " + Problems(item.problems);
    if (!item.item.isPattern) {
        const library::SongProperties& p = item.song;
        if (item.described) {
            std::string tracks = "[";
            for (int t = 0; t < song::trackformat::kPartTracks; ++t)
                if ((p.partTracks >> t) & 1) tracks += (tracks.size() > 1 ? ", " : "") + std::to_string(t + 1);
            tracks += "]";
            std::string tempos = "[", signatures = "[";
            for (const auto& m : p.tempos)
                tempos += (tempos.size() > 1 ? ", " : "") + std::string("{\"tick\": ") + std::to_string(m.tick) +
                          ", \"tempo\": " + Tenths(m.tempo) + "}";
            for (const auto& m : p.signatures)
                signatures += (signatures.size() > 1 ? ", " : "") + std::string("{\"tick\": ") + std::to_string(m.tick) +
                              ", \"timeSignature\": \"" + Signature(m.signature) + "\"}";
            out += ",\n     \"tempo\": " + (p.tempo > 0 ? Tenths(p.tempo) : std::string("null")) +
                   ", \"timeSignature\": \"" + Signature(p.signature) + "\", \"measures\": " + std::to_string(p.measures) +
                   ", \"lengthTicks\": " + std::to_string(p.lengthTicks) + ", \"tracks\": " + tracks +
                   ", \"notes\": " + std::to_string(p.notes) + ", \"header\": " + (p.hasHeader ? "true" : "false") +
                   ",\n     \"tempoChanges\": " + tempos + "], \"timeSignatureChanges\": " + signatures + "]";
        } else {
            out += ", \"tempo\": null, \"timeSignature\": null, \"measures\": null, \"lengthTicks\": null, "
                   "\"tracks\": null, \"notes\": null, \"header\": null, \"tempoChanges\": null, "
                   "\"timeSignatureChanges\": null";
        }
    }
    return out + "}";
}

namespace {

void PrintItem(const library::LibraryItem& item, bool last) {
    std::printf("    %s%s\n", ItemJson(item).c_str(), last ? "" : ",");
}

// Refuses a file that is no bulk file of this sequencer, with the message a
// send would show and why; true when it is usable.
bool Usable(const library::BulkLibrary& lib) {
    if (lib.Usable()) return true;
    std::fprintf(stderr, "novox: %s: %s\n", lib.path.c_str(), lib.Refusal().c_str());
    return false;
}

// --- diff ----------------------------------------------------------------------

int RunDiff(const std::vector<std::string>& args) {
    if (args.size() != 2 || std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a.size() > 1 && a[0] == '-';
        }))
        return UsageError("diff", "diff takes two bulk files");
    const library::BulkLibrary a = library::OpenBulkLibrary(args[0]);
    const library::BulkLibrary b = library::OpenBulkLibrary(args[1]);
    const bool usableA = Usable(a), usableB = Usable(b);
    if (!usableA || !usableB) return Usage;
    int differing = 0;
    for (const library::ItemDifference& d : library::CompareLibraries(a, b)) {
        if (d.difference == library::Difference::Same) continue;
        std::printf("%s\n", d.Text(a, b).c_str());
        ++differing;
    }
    return differing == 0 ? Ok : Failed;
}

// --- blk-to-smf --all --------------------------------------------------------------

// Ctrl-C, SIGTERM and SIGHUP wait while one file is written and are taken
// between two songs, so that a cancel never leaves a file half written (a
// file takes milliseconds) and the lines say exactly which files exist.
class DeferredSignals {
public:
    DeferredSignals() {
        sigemptyset(&set_);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, sig);
        sigprocmask(SIG_BLOCK, &set_, &previous_);
    }
    ~DeferredSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    DeferredSignals(const DeferredSignals&) = delete;
    DeferredSignals& operator=(const DeferredSignals&) = delete;
    // The signal that came, taken; 0 when none did.
    int Taken() {
        sigset_t pending;
        if (sigpending(&pending) != 0) return 0;
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            if (!sigismember(&pending, sig)) continue;
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, sig);
            int got = 0;
            sigwait(&one, &got);
            return got;
        }
        return 0;
    }

private:
    sigset_t set_{};
    sigset_t previous_{};
};

struct AllOptions {
    std::string input, folder;
    bool noVoiceHeader = false, force = false;
};

std::string ParseAll(const std::vector<std::string>& args, AllOptions& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--all") continue;
        if (a == "-o") {
            if (i + 1 >= args.size()) return "-o needs a folder";
            o.folder = args[++i];
        } else if (a == "--no-voice-header") {
            o.noVoiceHeader = true;
        } else if (a == "--force") {
            o.force = true;
        } else if (a == "--song") {
            return "--all and --song exclude each other";
        } else if (!a.empty() && a[0] == '-') {
            return "unknown option '" + a + "'";
        } else if (o.input.empty()) {
            o.input = a;
        } else {
            return "more than one input file";
        }
    }
    if (o.input.empty()) return "no input file";
    if (o.folder.empty()) return "no output folder (-o DIR)";
    return "";
}

} // namespace

int RunBlkInfoJson(const std::vector<std::string>& args) {
    if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-'))
        return UsageError("blk-info", "blk-info takes one bulk file");
    const library::BulkLibrary lib = library::OpenBulkLibrary(args[0]);
    if (!Usable(lib)) return Usage;
    std::printf("{\n  \"records\": %ld, \"badChecksums\": %ld, \"length\": %lld,\n", lib.check.records,
                lib.check.badChecksums, static_cast<long long>(lib.check.length));
    std::printf("  \"freeMemory\": %d, \"listedBlocks\": %ld, \"problems\": %s,\n", lib.freeMemory,
                lib.check.listedBlocks, Problems(lib.FileProblems()).c_str());
    std::printf("  \"songs\": [\n");
    for (size_t s = 0; s < lib.songs.size(); ++s) PrintItem(lib.songs[s], s + 1 == lib.songs.size());
    std::printf("  ],\n  \"patterns\": [\n");
    for (size_t p = 0; p < lib.patterns.size(); ++p) PrintItem(lib.patterns[p], p + 1 == lib.patterns.size());
    std::printf("  ]\n}\n");
    return Ok;
}

int RunBlkToSmfAll(const std::vector<std::string>& args) {
    AllOptions o;
    if (auto error = ParseAll(args, o); !error.empty()) return UsageError("blk-to-smf", error);
    const library::BulkLibrary lib = library::OpenBulkLibrary(o.input);
    if (!Usable(lib)) return Usage;
    std::error_code ec;
    if (!std::filesystem::is_directory(o.folder, ec)) {
        // One level is made: a mistyped parent is not built into a tree.
        if (::mkdir(o.folder.c_str(), 0777) != 0) {
            std::fprintf(stderr, "novox: %s: the folder could not be made: %s\n", o.folder.c_str(), std::strerror(errno));
            return Failed;
        }
    }
    DeferredSignals signals;
    int written = 0, songs = 0, notWritten = 0;
    for (int s = 0; s < kSongCount; ++s) {
        if (const int sig = signals.Taken()) {
            std::fprintf(stderr, "novox: cancelled (%s) after %d file(s); the songs from %02d on were not written\n",
                         strsignal(sig), written, s + 1);
            return Failed;
        }
        const library::LibraryItem& item = lib.songs[static_cast<size_t>(s)];
        if (item.blocks == 0) continue;
        ++songs;
        const std::string target = o.folder + (o.folder.back() == '/' ? "" : "/") + library::SongFileName(s, item.name);
        if (platform::SameFile(o.input, target)) {
            std::fprintf(stderr, "novox: %s: the output would replace the input file\n", target.c_str());
            ++notWritten;
            continue;
        }
        if (item.State() == library::ItemState::Damaged)
            for (const BulkFileProblem& problem : item.problems)
                std::fprintf(stderr, "novox: %s: %s\n", o.input.c_str(), problem.Text().c_str());
        const library::SongExport result = library::ExportSong(lib, s, o.folder, !o.noVoiceHeader, o.force);
        switch (result.result) {
        case library::SongExport::Result::Written:
            std::printf("%s\n", result.path.c_str());
            std::fflush(stdout);
            ++written;
            break;
        case library::SongExport::Result::NotWhole:
            std::fprintf(stderr, "novox: song %02d is not whole and was not written; --force writes the blocks there are\n",
                         s + 1);
            ++notWritten;
            break;
        case library::SongExport::Result::Failed:
            std::fprintf(stderr, "novox: %s could not be written: %s\n", result.path.c_str(), result.error.Text().c_str());
            ++notWritten;
            break;
        case library::SongExport::Result::Empty: break;
        }
    }
    if (songs == 0) {
        std::fprintf(stderr, "novox: %s holds no song\n", o.input.c_str());
        return Failed;
    }
    if (notWritten > 0) {
        std::fprintf(stderr, "novox: %d of %d song(s) written, %d not\n", written, songs, notWritten);
        return Failed;
    }
    return Ok;
}

namespace {
const Registration regDiff{"diff", "A.blk B.blk",
                           "list the songs and patterns that differ between two bulk files or are in one only "
                           "(exit 0: none differ)",
                           RunDiff};
} // namespace

} // namespace cli
