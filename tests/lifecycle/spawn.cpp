// Background programs for the kill tests (see spawn.h).
#include "spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>

// Starts child programs and collects them with waitpid. Both ways of ending a child go through
// waitFor, which returns the raw wait status for its caller to decode. Each pid from spawnProgram
// must be passed to killAndReap or reap once: a second wait on it finds no child and throws.
extern char** environ;

namespace quiplark_test {

pid_t spawnProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& inputPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, so `words` must stay unchanged until
    // posix_spawn returns.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

namespace {

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("cannot wait for a child process");
    return status;
}

}  // namespace

bool killAndReap(pid_t pid) {
    // A child that has ended keeps its pid until it is waited for; its own exit status then makes
    // the result false.
    kill(pid, SIGKILL);
    const int status = waitFor(pid);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int reap(pid_t pid) {
    const int status = waitFor(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quiplark_test
