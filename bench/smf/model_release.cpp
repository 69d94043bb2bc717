// novo_bench_model FILE.mid...: loads each file into the MIDI file model as
// every conversion does (read, division conversion to 480, the event lists)
// and then releases it, timing the two steps apart. Release is where a model
// of a million separately allocated, list-linked events can turn quadratic;
// the per-event figure for files of different sizes shows whether it is
// linear. One line per file:
//   FILE events N load SECONDS release SECONDS release-ns-per-event X

#include "midifile/smf_file.h"

#include <chrono>
#include <cstdio>
#include <memory>

using midifile::SmfFile;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: novo_bench_model FILE.mid...\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    for (int i = 1; i < argc; ++i) {
        auto smf = std::make_unique<SmfFile>();
        const auto t0 = Clock::now();
        if (!smf->Load(argv[i])) {
            std::fprintf(stderr, "novo_bench_model: %s could not be loaded\n", argv[i]);
            return 1;
        }
        const auto t1 = Clock::now();
        long events = 0;
        for (int32_t t = 0; t < smf->GetTrackCount(); ++t) events += smf->GetTrack(t)->GetEventCount();
        smf.reset();
        const auto t2 = Clock::now();
        const double load = std::chrono::duration<double>(t1 - t0).count();
        const double release = std::chrono::duration<double>(t2 - t1).count();
        std::printf("%s events %ld load %.4f release %.4f release-ns-per-event %.1f\n", argv[i], events, load, release,
                    events ? release * 1e9 / static_cast<double>(events) : 0.0);
    }
    return 0;
}
