/*
 * Starts a program that runs alongside the test, which can signal it, type to it and watch its
 * output before collecting the result. Output goes to temporary files instead of pipes, so the
 * child never waits for a reader and the text can be read from the start as often as needed. A
 * negative status_ means the child has not been reaped; WaitForEnd sets it, and the other methods
 * use it to decide whether the process may still be signalled.
 */
#include "support/running_program.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace testsupport {

namespace {

int UnlinkedTempFile() {
    char name[] = "/tmp/novo-test-output-XXXXXX";
    const int fd = mkostemp(name, O_CLOEXEC);
    // The file lives on through its descriptors and disappears when the last one is closed, so
    // nothing stays in /tmp even if the test crashes.
    if (fd >= 0) unlink(name);
    return fd;
}

} // namespace

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& env, bool terminal) {
    const std::string path = program.find('/') == std::string::npos ? BuildDir() + "/" + program : program;
    out_ = UnlinkedTempFile();
    err_ = UnlinkedTempFile();
    std::string slave;
    if (terminal) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Returning here means that no child is started; the methods treat a pid_ that is not
        // positive as such.
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave = ptsname(master_);
    }
    // Everything the child needs is made before the fork.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        if (terminal) {
            setsid(); // the terminal opened next becomes the controlling one
            const int in = open(slave.c_str(), O_RDWR);
            if (in < 0) _exit(127);
            dup2(in, 0);
        } else {
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
        }
        dup2(out_, 1);
        dup2(err_, 2);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        execv(path.c_str(), argv.data());
        _exit(127);
    }
}

RunningProgram::~RunningProgram() {
    // Once the child has been reaped its number may be given to another process, so the kill must
    // not happen after that.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int fd : {out_, err_, master_})
        if (fd >= 0) close(fd);
}

void RunningProgram::Signal(int sig) const {
    if (pid_ > 0 && status_ < 0) kill(pid_, sig);
}

void RunningProgram::Type(const std::string& text) const {
    if (master_ < 0) return;
    [[maybe_unused]] const ssize_t n = write(master_, text.data(), text.size());
}

std::string RunningProgram::ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        // The child writes through a descriptor that shares its file position with this one. pread
        // leaves that position alone, whereas a seek and read would move the place where the child
        // writes next.
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

std::string RunningProgram::ErrSoFar() const { return ReadAll(err_); }

bool RunningProgram::WaitForErr(const std::string& text, int limitMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The text is looked for before the clock is checked, so a limit of 0 still makes one attempt.
    // The end of the child is not noticed here; the wait then lasts until the limit.
    while (ErrSoFar().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool RunningProgram::WaitForOutLine(const std::string& line, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        // The added newline lets the first line match like any other. Only whole lines count:
        // "ready" is not found in "not ready", nor in a last line that still lacks its newline.
        const std::string out = "\n" + ReadAll(out_);
        if (out.find("\n" + line + "\n") != std::string::npos) return true;
        // This check also reaps a child that has ended and keeps its status, so a later Finish
        // returns without waiting.
        if (pid_ <= 0 || WaitForEnd(0) || std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int RunningProgram::Stop() {
    if (pid_ <= 0) return -1;
    // A program that handles SIGTERM returns its own exit status; one that is ended by it gives
    // 128 + 15 = 143.
    Signal(SIGTERM);
    return Finish().status;
}

bool RunningProgram::WaitForEnd(int limitMs) {
    if (pid_ <= 0) return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // A stored status ends the wait at once. waitpid reports a child only once, so later calls
    // depend on the value kept here.
    while (status_ < 0) {
        int raw = 0;
        const pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

ProcessResult RunningProgram::Finish() {
    // The limit only divides the wait into rounds; there is no overall time limit. The files are
    // read after the child has ended, so they hold everything it wrote.
    while (!WaitForEnd(60000)) {
    }
    ProcessResult r;
    r.status = status_;
    r.out = ReadAll(out_);
    r.err = ReadAll(err_);
    return r;
}

} // namespace testsupport
