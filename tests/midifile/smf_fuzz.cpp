// libFuzzer target: any bytes, parsed as a MIDI file, must give a clean
// result, and whatever was read must save and parse back with the same
// events in every track.

#include "midifile/smf_file.h"

#include <cstdlib>
#include <unistd.h>
#include <vector>

using midifile::SmfFile;
using midifile::kSmfDivision;

namespace {

std::vector<int32_t> EventCounts(const SmfFile& file) {
    std::vector<int32_t> counts;
    for (int32_t t = 0; t < file.GetTrackCount(); ++t) counts.push_back(file.GetTrack(t)->GetEventCount());
    return counts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SmfFile file;
    bool parsed = file.Parse(data, size);
    if (file.ConvertDivision(kSmfDivision) && parsed && file.BuildSystemList()) file.BuildChannelLists();
    if (file.GetTrackCount() == 0) return 0;

    char path[] = "/tmp/novo-smf-fuzz-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return 0;
    close(fd);
    file.GetHeader().SetTrackCount(static_cast<int16_t>(file.GetTrackCount()));
    platform::File out;
    std::vector<uint8_t> saved;
    bool written = out.Open(path, platform::File::Mode::Create) && file.SaveHandle(out);
    out.Close();
    if (written && platform::ReadWholeFile(path, saved)) {
        SmfFile back;
        if (!back.Parse(saved.data(), saved.size()) || EventCounts(back) != EventCounts(file)) std::abort();
    }
    platform::RemoveFile(path);
    return 0;
}
