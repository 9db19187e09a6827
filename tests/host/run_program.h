// Runs a program with arguments and a standard input text, and collects
// what it wrote and how it ended.
#pragma once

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

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input);

// The lines of `text`, without their line breaks.
std::vector<std::string> linesOf(const std::string& text);

}  // namespace quiplark_test
