/* novo_bench_run COMMAND [ARG...]
 * Runs COMMAND as its child and prints, on stderr's last line,
 *   wall_s cpu_s peak_kib
 * with the CPU time (user + sys) to the microsecond from the child's own
 * rusage (wait4). GNU time cuts user and system time each to hundredths,
 * which moves a ratio of two commands of a few hundredths by a third; and a
 * big parent (the Python script) cannot fork the command itself, because
 * the child's peak memory would start at the parent's. This program is
 * small, so its fork is cheap and adds nothing to the peak. The status is
 * the command's (128 + signal when a signal ended it). */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: novo_bench_run COMMAND [ARG...]\n");
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t pid = fork();
    if (pid < 0) {
        perror("novo_bench_run: fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        perror("novo_bench_run: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) < 0) {
        perror("novo_bench_run: wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double wall = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    const double cpu = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    fprintf(stderr, "%.6f %.6f %ld\n", wall, cpu, usage.ru_maxrss);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
