// Running a program through files for its standard streams, so no pipe can
// fill up while the test waits for it to end.
#include "tests/host/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/host/temp_folder.h"

// Starts a program with posix_spawn, its three standard streams bound to files in a temporary
// folder, then turns its wait status and output files into a ProgramResult. The input is written
// in full before the start and the outputs are read only after waitpid returns, so neither side
// can block the other. Splitting text into lines stands apart from this.
extern char** environ;

namespace quiplark_test {

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input) {
    TempFolder streams;
    const std::string in = streams.file("stdin"), out = streams.file("stdout"), err = streams.file("stderr");
    // The unnamed stream dies at the end of this statement, which flushes and closes the file
    // before the child opens it.
    std::ofstream(in, std::ios::binary) << input;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must be complete by now and stay unchanged
    // until the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);

    int status = 0;
    // A signal caught by this process can interrupt the wait without the child having ended, so
    // EINTR means wait again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + program);

    ProgramResult result;
    result.exited = WIFEXITED(status);
    // Exit code 3 gives exited true, status 3, signal 0; death by signal 11 gives false, -1, 11.
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

// "a\n\nb\n" gives "a", "" and "b": inner empty lines stay, but a final line break adds none.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace quiplark_test
