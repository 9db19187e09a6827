// completion-test-server: the completion test server as a program for
// scripts. Prints "listening on PORT", then serves until standard input
// closes (unless --ignore-stdin) or SIGTERM/SIGINT arrives.
//
//   completion-test-server [--port N] [--reply TEXT]... [--fault NAME]...
//                          [--log FILE] [--ignore-stdin]
//
// --reply and --fault queue replies in the order given; --log appends each
// request body, followed by a line feed, to FILE as it arrives.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "completion_server.h"

namespace {

int signalPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

struct Options {
    int port = 0;
    std::vector<quiplark_test::Reply> replies;
    std::string logPath;
    bool ignoreStdin = false;
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "completion-test-server: " << problem << "\n"
              << "usage: completion-test-server [--port N] [--reply TEXT]... [--fault NAME]... [--log FILE]"
                 " [--ignore-stdin]\n";
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--ignore-stdin") {
            options.ignoreStdin = true;
            continue;
        }
        if (i + 1 >= argc) usage(option + " needs a value");
        const std::string value = argv[++i];
        if (option == "--port") {
            options.port = std::atoi(value.c_str());
        } else if (option == "--reply") {
            options.replies.push_back(quiplark_test::Reply::ok(value));
        } else if (option == "--fault") {
            const auto fault = quiplark_test::faultFromName(value);
            if (!fault) usage("unknown fault " + value);
            options.replies.push_back(quiplark_test::Reply::withFault(*fault));
        } else if (option == "--log") {
            options.logPath = value;
        } else {
            usage("unknown option " + option);
        }
    }
    return options;
}

// Returns when standard input closes or a stop signal arrives.
void waitForStop(bool watchStdin) {
    pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, watchStdin ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[0].revents != 0) return;
        if (fds[1].revents != 0) {
            char chunk[4096];
            if (read(STDIN_FILENO, chunk, sizeof chunk) <= 0) return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    if (pipe(signalPipe) != 0) return 1;
    signal(SIGTERM, onStopSignal);
    signal(SIGINT, onStopSignal);
    signal(SIGPIPE, SIG_IGN);

    quiplark_test::CompletionServer server;
    for (const auto& reply : options.replies) server.queue(reply);

    std::mutex logMutex;
    std::ofstream log;
    if (!options.logPath.empty()) {
        log.open(options.logPath, std::ios::app | std::ios::binary);
        if (!log) usage("cannot open " + options.logPath);
        server.onRequest([&](const quiplark_test::Request& request) {
            std::lock_guard lock(logMutex);
            log << request.body << '\n' << std::flush;
        });
    }

    try {
        server.start(options.port);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    std::cout << "listening on " << server.port() << std::endl;
    waitForStop(!options.ignoreStdin);
    server.stop();
    return 0;
}
