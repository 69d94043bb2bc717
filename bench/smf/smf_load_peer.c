/* smf_load_peer FILE.mid [load|load-delete]: the peer measurement for the
 * conversion benchmark. Loads a MIDI file with libsmf's smf_load and, with
 * load-delete, releases it with smf_delete; prints how long each step took
 * (monotonic clock, seconds) and the number of events loaded. With load the
 * process ends straight after loading, so its run time is the load alone. */
#include <smf.h>

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[2], "load") != 0 && strcmp(argv[2], "load-delete") != 0)) {
        fprintf(stderr, "usage: smf_load_peer FILE.mid load|load-delete\n");
        return 2;
    }
    const double t0 = Now();
    smf_t* smf = smf_load(argv[1]);
    const double t1 = Now();
    if (smf == NULL) {
        fprintf(stderr, "smf_load_peer: %s could not be loaded\n", argv[1]);
        return 1;
    }
    long events = 0;
    for (int i = 1; i <= smf->number_of_tracks; ++i) {
        smf_track_t* track = smf_get_track_by_number(smf, i);
        if (track != NULL) events += track->number_of_events;
    }
    printf("events %ld load %.3f\n", events, t1 - t0);
    if (strcmp(argv[2], "load") == 0) {
        fflush(stdout);
        _exit(0);
    }
    smf_delete(smf);
    printf("delete %.3f\n", Now() - t1);
    return 0;
}
