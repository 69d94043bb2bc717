// novox's offline conversions, the same code as the GUI's Send SMF and
// Convert to SMF without a sequencer:
//   smf-to-song IN.mid                     the song a MIDI file becomes
//   smf-to-blk IN.mid --song N -o OUT.blk  that song as a bulk file, its
//                                          blocks as they would be sent to song N
//   blk-to-smf IN.blk --song N -o OUT.mid  song N of a bulk file as a MIDI file;
//                                          refused when the song lost or damaged
//                                          a block, unless --force
//   blk-to-smf IN.blk --all -o DIR         every song into DIR (cmd_library.cpp)
// Song numbers are 1-20 as the sequencer shows them.

#include "cli/command.h"
#include "cli/library_commands.h"
#include "bulkfile/bulk_check.h"
#include "bulkfile/bulk_file.h"
#include "fromsmf/smf_to_song.h"
#include "fromsmf/song_blocks.h"
#include "platform/file.h"
#include "platform/messagebox.h"
#include "song/song_image.h"
#include "tosmf/song_to_smf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using song::SongImage;
using bulkfile::BulkFile;
using bulkfile::BulkFileProblem;
using bulkfile::BulkItem;
using bulkfile::BulkRecord;
using bulkfile::CheckBulkFile;
using bulkfile::ReadItemBlocks;
using bulkfile::ValidateBulkFile;
using bulkfile::WriteBulkFile;
using bulkfile::kMsgCantOpenFile;
using bulkfile::kSongCount;
using bulkfile::kTotalMemory;
using tosmf::ConvertSongToSmfFile;
using fromsmf::BuildConvertedSongBulkFile;
using fromsmf::ConvertSmfToSong;
using fromsmf::CountSongBlocks;

namespace cli {

namespace {

struct Options {
    std::string input;
    std::string output;
    int song = 0; // 1-20
    bool noVoiceHeader = false;
    bool force = false;
};

// IN --song N -o OUT [--no-voice-header] [--force]; returns an error text or "".
std::string ParseOptions(const std::vector<std::string>& args, bool allowBlkOptions, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--song" || a == "-o") {
            if (i + 1 >= args.size()) return a + " needs a value";
            const std::string& v = args[++i];
            if (a == "-o") {
                o.output = v;
                continue;
            }
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != 0 || n < 1 || n > kSongCount) return "the song number must be 1 to 20, not '" + v + "'";
            o.song = static_cast<int>(n);
        } else if (a == "--no-voice-header" && allowBlkOptions) {
            o.noVoiceHeader = true;
        } else if (a == "--force" && allowBlkOptions) {
            o.force = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return "unknown option '" + a + "'";
        } else if (o.input.empty()) {
            o.input = a;
        } else {
            return "more than one input file";
        }
    }
    if (o.input.empty()) return "no input file";
    if (o.song == 0) return "no song number (--song N)";
    if (o.output.empty()) return "no output file (-o FILE)";
    return "";
}

// The output replaces its file as a whole: written over the input, it
// would destroy the only copy of what was converted.
bool OutputIsInput(const Options& o) {
    if (!platform::SameFile(o.input, o.output)) return false;
    std::fprintf(stderr, "novox: %s: the output would replace the input file\n", o.output.c_str());
    return true;
}

int RunSmfToSong(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
        return cli::UsageError("smf-to-song", "smf-to-song takes one MIDI file");
    // A file that is no MIDI file would show as an empty song.
    if (!cli::InputReadable(args[0]) || !cli::MidiInput(args[0], nullptr)) return cli::Usage;
    SongImage image;
    const int result = ConvertSmfToSong(args[0], image);
    std::printf("tempo %d\n", image.Tempo());
    std::printf("timesig %d/%d\n", image.TimeSigNumerator(), image.TimeSigDenominator());
    std::printf("name \"%s\"\n", image.SongName());
    for (int t = 0; t < SongImage::kTrackCount; ++t) {
        if (image.IsTrackEmpty(t)) continue;
        const uint8_t* data = image.TrackData(t);
        const int32_t size = image.TrackSize(t);
        std::string hex;
        hex.reserve(static_cast<size_t>(size) * 3);
        for (int32_t i = 0; i < size; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, i ? " %02X" : "%02X", data[i]);
            hex += b;
        }
        std::printf("track %d %d %s\n", t, size, hex.c_str());
    }
    std::printf("blocks %d\n", CountSongBlocks(image));
    if (result != 1) std::fprintf(stderr, "novox: %s could not be converted\n", args[0].c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return cli::Failed;
    return result == 1 ? cli::Ok : cli::Failed;
}

int RunSmfToBlk(const std::vector<std::string>& args) {
    Options o;
    if (auto error = ParseOptions(args, false, o); !error.empty()) return cli::UsageError("smf-to-blk", error);
    // The files before anything is written: an output that cannot be
    // created is refused like an input that cannot be read.
    if (!cli::InputReadable(o.input) || !cli::MidiInput(o.input, "No data to be sent.")) return cli::Usage;
    if (OutputIsInput(o) || !cli::OutputCreatable(o.output)) return cli::Usage;
    SongImage image;
    if (ConvertSmfToSong(o.input, image) != 1) {
        std::fprintf(stderr, "novox: %s could not be converted\n", o.input.c_str());
        return cli::Failed;
    }
    const int blocks = CountSongBlocks(image);
    if (blocks == 0) {
        std::fprintf(stderr, "novox: %s: No data to be sent.\n", o.input.c_str());
        return cli::Failed;
    }
    // put-song's rule: the song must fit into the free memory plus the song
    // it replaces, which is never more than the whole memory. A bulk file
    // of a larger song could never be sent.
    if (blocks > kTotalMemory) {
        std::fprintf(stderr, "novox: %s: File size is too large.\n", o.input.c_str());
        return cli::Failed;
    }
    // The records in the order the song would be sent (track blocks in
    // ascending track order, then the six header blocks); the song list
    // names song N alone.
    const BulkFile file = BuildConvertedSongBulkFile(image, o.song - 1);
    if (!platform::Tell(nullptr, WriteBulkFile(o.output, file))) return cli::Failed;
    return cli::Ok;
}

int RunBlkToSmf(const std::vector<std::string>& args) {
    if (cli::HasFlag(args, "--all")) return cli::RunBlkToSmfAll(args);
    Options o;
    if (auto error = ParseOptions(args, true, o); !error.empty()) return cli::UsageError("blk-to-smf", error);
    if (!cli::InputReadable(o.input) || OutputIsInput(o) || !cli::OutputCreatable(o.output)) return cli::Usage;
    // Its message goes to stderr.
    if (!platform::Tell(nullptr, ValidateBulkFile(o.input))) return cli::Usage;
    // Only the song's own blocks matter here: a song that lost a block or
    // holds a damaged one would be written shortened or garbled, so it is
    // refused; --force writes what there is, after saying what is wrong.
    const BulkItem item{false, o.song - 1};
    bool damaged = false;
    for (const BulkFileProblem& problem : CheckBulkFile(o.input).problems) {
        if (!(problem.item == item)) continue;
        std::fprintf(stderr, "novox: %s: %s\n", o.input.c_str(), problem.Text().c_str());
        damaged = true;
    }
    if (damaged && !o.force) {
        std::fprintf(stderr, "novox: song %02d is not whole; --force writes the blocks there are\n", o.song);
        return cli::Failed;
    }
    std::vector<BulkRecord> records;
    if (!ReadItemBlocks(o.input, false, o.song - 1, o.song - 1, records)) {
        std::fprintf(stderr, "novox: %s: %s\n", o.input.c_str(), kMsgCantOpenFile);
        return cli::Usage;
    }
    if (records.empty()) {
        std::fprintf(stderr, "novox: %s holds no blocks of song %02d\n", o.input.c_str(), o.song);
        return cli::Failed;
    }
    SongImage image;
    for (const auto& r : records)
        if (!image.AddReceivedBlock(r.data(), r.size())) return cli::Failed;
    // The voice data header is added unless asked not to, as the program's
    // default answer.
    platform::FileError error;
    if (!platform::Tell(nullptr, ConvertSongToSmfFile(image, o.noVoiceHeader ? 0 : 1, o.output, &error))) {
        if (error)
            std::fprintf(stderr, "novox: %s could not be written: %s\n", o.output.c_str(), error.Text().c_str());
        else
            std::fprintf(stderr, "novox: %s could not be written\n", o.output.c_str());
        return cli::Failed;
    }
    if (damaged)
        std::fprintf(stderr, "novox: song %02d written from the %zu blocks the file holds, as they are\n",
                     o.song, records.size());
    return cli::Ok;
}

const cli::Registration regSong{"smf-to-song", "IN.mid", "print the song a MIDI file converts to", RunSmfToSong};
const cli::Registration regBlk{"smf-to-blk", "IN.mid --song N -o OUT.blk",
                               "write a MIDI file as song N (1-20) of a bulk file", RunSmfToBlk};
const cli::Registration regSmf{"blk-to-smf", "IN.blk (--song N -o OUT.mid | --all -o DIR) [--no-voice-header] [--force]",
                               "write song N (1-20), or every song into DIR, of a bulk file as MIDI files "
                               "(--force: even when not whole)",
                               RunBlkToSmf};

} // namespace

} // namespace cli
