// novox smf-dump FILE.mid: a MIDI file as the model loads it - the header
// after the conversion to 480 ticks per quarter note, then every event of
// every track in file order (of a file cut short, what was read before the
// cut; a file that is not a MIDI file is refused):
//   format F tracks N division D
//   TRACK TIME DELTA BYTES        (BYTES: the stored message in hex, status first)

#include "cli/command.h"
#include "midifile/smf_file.h"
#include "platform/file.h"

#include <cstdio>
#include <string>

using midifile::SmfEvent;
using midifile::SmfFile;
using midifile::SmfReadResult;
using midifile::SmfTrackChunk;

namespace cli {

namespace {

void AppendEventLine(std::string& line, const SmfEvent& e) {
    static const char kHex[] = "0123456789ABCDEF";
    line = std::to_string(e.GetTrack()) + ' ' + std::to_string(e.GetTime()) + ' ' + std::to_string(e.GetDelta());
    const uint8_t* bytes = e.GetBytes();
    for (int32_t i = 0; i < e.GetLength(); ++i) {
        line += ' ';
        line += kHex[bytes[i] >> 4];
        line += kHex[bytes[i] & 0x0F];
    }
    line += '\n';
}

int RunSmfDump(const std::vector<std::string>& args) {
    if (args.size() != 1) return cli::UsageError("smf-dump", "smf-dump takes one MIDI file");
    const std::string& path = args[0];
    if (!cli::InputReadable(path)) return cli::Usage;
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Read)) {
        std::fprintf(stderr, "Can't open the file.\nnovox: %s: %s\n", path.c_str(), file.Error().Text().c_str());
        return cli::Usage;
    }
    if (file.Size() <= 0) {
        std::fprintf(stderr, "novox: %s is empty\n", path.c_str());
        return cli::Usage;
    }
    SmfFile smf;
    if (!smf.LoadHandle(file)) {
        const int division = smf.GetHeader().GetDivision() & 0xFFFF;
        if (division == 0)
            std::fprintf(stderr, "novox: %s has a division of 0 ticks per quarter note\n", path.c_str());
        else if (division & 0x8000)
            std::fprintf(stderr, "novox: %s has a time-code division (%04X), not ticks per quarter note\n",
                         path.c_str(), division);
        else
            std::fprintf(stderr, "novox: %s cannot be read\n", path.c_str());
        return cli::Failed;
    }
    if (smf.GetReadResult() == SmfReadResult::NotMidi) {
        std::fprintf(stderr, "novox: %s is not a MIDI file\n", path.c_str());
        return cli::Usage;
    }
    // A file cut short is shown as far as it was read, as the conversions
    // take it.
    if (smf.GetReadResult() == SmfReadResult::Cut)
        std::fprintf(stderr, "novox: %s is cut short: shown as far as it could be read\n", path.c_str());

    std::printf("format %d tracks %d division %d\n", smf.GetHeader().GetFormat(), smf.GetTrackCount(),
                smf.GetHeader().GetDivision());
    std::string line;
    for (int32_t t = 0; t < smf.GetTrackCount(); ++t) {
        const SmfTrackChunk* track = smf.GetTrack(t);
        for (int32_t i = 0; i < track->GetEventCount(); ++i) {
            AppendEventLine(line, *track->GetEventAt(i));
            std::fwrite(line.data(), 1, line.size(), stdout);
        }
    }
    smf.DeleteAllEvents();
    return std::fflush(stdout) != 0 || std::ferror(stdout) ? cli::Failed : cli::Ok;
}

const cli::Registration reg{"smf-dump", "FILE.mid", "print a MIDI file's header and events as they are loaded",
                            RunSmfDump};

} // namespace

} // namespace cli
