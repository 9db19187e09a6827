// Starting a program in the background and ending it with SIGKILL, for the
// kill tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quiplark_test {

// Starts `program` with `arguments`; standard input from `inputPath`,
// standard output and error to /dev/null. Throws when it cannot.
pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& inputPath = "/dev/null");

// Sends SIGKILL (harmless if it has ended) and reaps it. True when it was the
// kill that ended it.
bool killAndReap(pid_t pid);

// Waits for it to end by itself; its exit status, or -1 for a signal.
int reap(pid_t pid);

}  // namespace quiplark_test
