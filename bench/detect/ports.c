/* novo_bench_ports N: N MIDI devices that never answer, as one JACK client
 * with N input and N output ports ("benchdev:silent01-in", ...), until it
 * is interrupted. Prints "ready" once the ports are there. */
#include <jack/jack.h>
#include <jack/midiport.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int Process(jack_nframes_t frames, void* arg) {
    /* Takes what comes in, like a device that ignores it. */
    jack_port_t** ports = arg;
    for (int i = 0; ports[i]; ++i) {
        void* buffer = jack_port_get_buffer(ports[i], frames);
        if (jack_port_flags(ports[i]) & JackPortIsOutput) jack_midi_clear_buffer(buffer);
    }
    return 0;
}

int main(int argc, char** argv) {
    int n = argc > 1 ? atoi(argv[1]) : 31;
    if (n < 1 || n > 200) {
        fprintf(stderr, "usage: novo_bench_ports N (1-200)\n");
        return 2;
    }
    jack_status_t status;
    jack_client_t* client = jack_client_open("benchdev", JackNoStartServer, &status);
    if (!client) {
        fprintf(stderr, "novo_bench_ports: no JACK server\n");
        return 1;
    }
    jack_port_t** ports = calloc((size_t)(2 * n + 1), sizeof *ports);
    for (int i = 0; i < n; ++i) {
        char name[32];
        snprintf(name, sizeof name, "silent%02d-in", i + 1);
        ports[2 * i] = jack_port_register(client, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        snprintf(name, sizeof name, "silent%02d-out", i + 1);
        ports[2 * i + 1] = jack_port_register(client, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (!ports[2 * i] || !ports[2 * i + 1]) {
            fprintf(stderr, "novo_bench_ports: port %d could not be made\n", i + 1);
            return 1;
        }
    }
    jack_set_process_callback(client, Process, ports);
    if (jack_activate(client) != 0) return 1;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, NULL);
    printf("ready\n");
    fflush(stdout);
    int sig;
    sigwait(&set, &sig);
    jack_client_close(client);
    free(ports);
    return 0;
}
