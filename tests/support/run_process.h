#pragma once
// Runs a program of the build (novox, novox-sim, ...) as a child process and
// captures what it printed and its exit status.

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int status = -1; // exit status; 128 + signal number when killed
    std::string out;
    std::string err;
};

// The build folder (where the programs are), from NOVO_BUILD_DIR.
std::string BuildDir();
// The source folder, from NOVO_SOURCE_DIR.
std::string SourceDir();

// RunProgram: runs `program` (a path, or a name looked up in the build folder) with
// `args`; `env` entries ("NAME=value") are added to the environment; `input`
// is written to its standard input.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}, const std::string& input = "");

} // namespace testsupport
