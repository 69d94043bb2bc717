#pragma once
// A program of the build started in the background, so that a test can act
// while it runs: send it a signal, type at its terminal, watch what it has
// printed so far; then wait for its end and take its result.

#include "support/run_process.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

class RunningProgram {
public:
    // `program`: a path, or a name looked up in the build folder. `env`
    // entries ("NAME=value") are added to the environment. With `terminal`,
    // standard input is a pseudo-terminal that becomes the program's
    // controlling terminal (so Type("\x03") is Ctrl-C typed at it);
    // otherwise standard input is empty.
    RunningProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}, bool terminal = false);
    // A program still running is killed.
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int sig) const;
    // Writes `text` to the terminal (with `terminal` only).
    void Type(const std::string& text) const;
    // What the program has written to stderr so far.
    std::string ErrSoFar() const;
    // Waits up to `limitMs` real milliseconds for `text` to appear on stderr.
    bool WaitForErr(const std::string& text, int limitMs) const;
    // Waits up to `limitMs` real milliseconds for a whole line equal to
    // `line` on stdout (a server saying it is ready); false as soon as the
    // program has ended without it.
    bool WaitForOutLine(const std::string& line, int limitMs);
    // Waits up to `limitMs` real milliseconds for the program to end; true
    // when it has ended.
    bool WaitForEnd(int limitMs);
    // Waits for the end (however long) and returns status and output.
    ProcessResult Finish();
    // Ends a server the way its user would (SIGTERM) and returns its exit
    // status (128 + signal when a signal ended it); -1 when it never started.
    int Stop();

private:
    static std::string ReadAll(int fd);
    pid_t pid_ = -1;
    int status_ = -1;
    int out_ = -1;    // unlinked temporary files that take stdout and stderr
    int err_ = -1;
    int master_ = -1; // the terminal's master side
};

} // namespace testsupport
