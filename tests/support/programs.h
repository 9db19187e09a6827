// Child programs for tests: run one to its end and collect what it wrote, or
// start one in the background and end it with SIGKILL.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quiplark_test {

struct ProgramResult {
    bool exited = false;  // false: killed by a signal (a crash)
    int status = -1;      // the exit status when it exited
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` and `input` as its standard input, and
// waits for it. The streams go through files, so no pipe can fill up while
// the test waits.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input);

// The lines of `text`, without their line breaks.
std::vector<std::string> linesOf(const std::string& text);

// Starts `program` with `arguments`; standard input from `inputPath`,
// standard output and error to /dev/null. Throws when it cannot.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& inputPath = "/dev/null");
// The same, with standard output and error to these files.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& inputPath,
                   const std::string& outputPath, const std::string& errorPath);

// Sends SIGKILL (harmless if it has ended) and reaps it. True when it was the
// kill that ended it.
bool killAndReap(pid_t pid);

// Waits for it to end by itself; its exit status, or -1 for a signal.
int reap(pid_t pid);

}  // namespace quiplark_test
