/*
 * Runs a child process to its end and returns its output and status. RunProgram connects three
 * pipes, forks, and serves them from a single poll loop, so that a child filling one output is not
 * stalled while the other is being read. Only when both outputs have reached their end does it
 * wait for the exit status.
 */
#include "support/run_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

std::string BuildDir() {
    const char* d = std::getenv("NOVO_BUILD_DIR");
    return d ? d : ".";
}

std::string SourceDir() {
    const char* d = std::getenv("NOVO_SOURCE_DIR");
    return d ? d : "..";
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& input) {
    ProcessResult r;
    std::string path = program.find('/') == std::string::npos ? BuildDir() + "/" + program : program;
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec removes the child's spare pipe ends at execv, while the dup2 copies on 0 to 2
    // stay open. Without it the child would hold the write end of its own input and never see that
    // input end. If a pipe cannot be made, the status stays -1.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and stream buffers copied
        // from the parent, which would otherwise run or be written twice.
        _exit(127);
    }
    // The parent has to give up its copies of the output write ends, or the reads below would
    // never report the end.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // A child may exit without reading its input. The write then fails and closes the pipe, where
    // the signal would end the test process; the setting stays in force after the call.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (input.empty()) {
        close(inPipe[1]);
        inPipe[1] = -1;
    }
    struct pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        int nfds = inPipe[1] >= 0 ? 3 : 2;
        if (poll(fds, nfds, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished output can keep its place in the
                // array.
                fds[i].fd = -1;
                --open;
            }
        }
        if (inPipe[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(inPipe[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n <= 0 || written == input.size()) {
                close(inPipe[1]);
                inPipe[1] = -1;
                fds[2].fd = -1;
            }
        }
    }
    if (inPipe[1] >= 0) close(inPipe[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by signal 9 gives 128 + 9 = 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

} // namespace testsupport
