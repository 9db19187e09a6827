// The completion test server in a process of its own, for benchmarks whose
// memory figures must not include the server's record of every request.
// It stops when this object closes the server's standard input.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace quiplark_bench {

class ServerProcess {
public:
    explicit ServerProcess(const std::string& program) {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
        const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        stdin_ = input[1];
        if (failed != 0) throw std::runtime_error("cannot start " + program);
        FILE* out = fdopen(output[0], "r");
        if (out == nullptr || std::fscanf(out, "listening on %d", &port_) != 1) throw std::runtime_error("no port from " + program);
        std::fclose(out);
    }
    ~ServerProcess() {
        close(stdin_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = 0;
    int stdin_ = -1;
    int port_ = 0;
};

}  // namespace quiplark_bench
