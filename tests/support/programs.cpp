// Child programs for tests (see programs.h).
#include "tests/support/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_folder.h"

// Starts child programs with their three standard streams opened on files, and turns their wait
// statuses into results for tests. One helper spawns and another waits; the functions below
// combine them, either in one call or as a spawn that the caller later ends or reaps. A pid from a
// spawn has to be reaped exactly once, since waiting for it again throws.
extern char** environ;

namespace quiplark_test {

namespace {

struct Streams {
    std::string in, out, err;
};

pid_t start(const std::string& program, const std::vector<std::string>& arguments, const Streams& streams) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The input is opened without O_CREAT, so that file must exist before the spawn; the two
    // output files are created or emptied.
    posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of `words`, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, and takes `program` as a path
    // without searching PATH.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    // A signal handled by the test process can interrupt the wait with EINTR, which means try
    // again, not failure.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("cannot wait for a child process");
    return status;
}

}  // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input) {
    TempFolder folder;
    const Streams streams{folder.file("stdin"), folder.file("stdout"), folder.file("stderr")};
    std::ofstream(streams.in, std::ios::binary) << input;

    // The output is read only after the child has been reaped, so everything it wrote itself is in
    // the files.
    const int status = waitFor(start(program, arguments, streams));

    ProgramResult result;
    result.exited = WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = readFile(streams.out);
    result.err = readFile(streams.err);
    return result;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // "a\n\nb\n" gives "a", "" and "b": blank lines are kept, and the final line break adds no
    // extra entry.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& inputPath) {
    return start(program, arguments, {inputPath, "/dev/null", "/dev/null"});
}

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments, const std::string& inputPath,
                   const std::string& outputPath, const std::string& errorPath) {
    return start(program, arguments, {inputPath, outputPath, errorPath});
}

bool killAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    const int status = waitFor(pid);
    // A child that had already exited with 0 still reports that exit here, so the result is false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int reap(pid_t pid) {
    const int status = waitFor(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quiplark_test
