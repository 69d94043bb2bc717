/* gui_start TITLE PROGRAM [ARGS...]: starts PROGRAM on the X display in
 * $DISPLAY and reports how long after its start its windows titled TITLE
 * appeared and went away, from the X server's own map and unmap
 * notifications (no polling of the window list):
 *
 *   map 0.412 NAME WIDTHxHEIGHT      a window titled TITLE was mapped
 *   unmap 1.433                      a window titled TITLE was unmapped
 *   main 1.452 WIDTHxHEIGHT          the window titled TITLE that was still
 *                                    on screen when the program settled
 *
 * Times are seconds on the monotonic clock from just before the fork. The
 * program has settled when no window has been mapped or unmapped for
 * SETTLE_MS; it is then ended with SIGTERM. Exit status 0 when a main window
 * was seen, 1 otherwise. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { SETTLE_MS = 1500, GIVE_UP_MS = 20000, MAX_WINDOWS = 64 };

struct Seen {
    Window id;
    double mapped;
    int onScreen;
};

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int HasTitle(Display* d, Window w, const char* title) {
    char* name = NULL;
    int match = 0;
    if (XFetchName(d, w, &name) && name) {
        match = strcmp(name, title) == 0;
        XFree(name);
    }
    return match;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gui_start TITLE PROGRAM [ARGS...]\n");
        return 2;
    }
    const char* title = argv[1];
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "gui_start: cannot open the display\n");
        return 2;
    }
    Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    const double t0 = Now();
    pid_t child = fork();
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }

    struct Seen seen[MAX_WINDOWS];
    int count = 0;
    double lastChange = 0;
    struct pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            const double t = Now() - t0;
            if (e.type == MapNotify && HasTitle(d, e.xmap.window, title)) {
                XWindowAttributes a;
                XGetWindowAttributes(d, e.xmap.window, &a);
                printf("map %.3f %s %dx%d\n", t, title, a.width, a.height);
                if (count < MAX_WINDOWS) seen[count++] = (struct Seen){e.xmap.window, t, 1};
                lastChange = t;
            } else if (e.type == UnmapNotify) {
                for (int i = 0; i < count; ++i) {
                    if (seen[i].id == e.xunmap.window && seen[i].onScreen) {
                        seen[i].onScreen = 0;
                        printf("unmap %.3f\n", t);
                        lastChange = t;
                    }
                }
            }
        }
        const double t = Now() - t0;
        if (count > 0 && (t - lastChange) * 1000 >= SETTLE_MS) break;
        if (t * 1000 >= GIVE_UP_MS) break;
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            fprintf(stderr, "gui_start: %s ended before it settled\n", argv[2]);
            child = 0;
            break;
        }
        poll(&pfd, 1, 50);
    }

    int found = 0;
    for (int i = count - 1; i >= 0; --i) {
        if (seen[i].onScreen) {
            XWindowAttributes a;
            XGetWindowAttributes(d, seen[i].id, &a);
            printf("main %.3f %dx%d\n", seen[i].mapped, a.width, a.height);
            found = 1;
            break;
        }
    }
    if (child > 0) {
        kill(child, SIGTERM);
        waitpid(child, NULL, 0);
    }
    XCloseDisplay(d);
    return found ? 0 : 1;
}
