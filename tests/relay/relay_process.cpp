// quiplark-relay as a child process (see relay_process.h).
#include "tests/relay/relay_process.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;

// The key goes into this process's environment just for the start, so the
// child inherits it and no command line carries it.
std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments, const std::optional<std::string>& key) {
    if (key) setenv(kRelayKeyVariable, key->c_str(), 1);
    std::vector<std::string> all = {"--port", "0"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    auto process = std::make_unique<ChildProcess>(QUIPLARK_RELAY_PATH, all);
    unsetenv(kRelayKeyVariable);
    return process;
}

}  // namespace

RelayProcess::RelayProcess(const std::vector<std::string>& arguments, const std::optional<std::string>& key)
    : process_(start(arguments, key)) {}

bool RelayProcess::waitUntilListening() {
    const std::regex line(R"(listening on http://127\.0\.0\.1:(\d+))");
    if (!process_->waitForOutput([](const auto& lines) { return !lines.empty(); }, 10s)) return false;
    std::smatch match;
    const std::string first = process_->outLines().front();
    if (!std::regex_match(first, match, line)) return false;
    port_ = std::stoi(match[1]);
    return true;
}

std::string RelayProcess::waitForProbeLine() const {
    // Standard error has no wait of its own: it is looked at every few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& line : linesOf(process_->err()))
            if (line.rfind("quiplark-relay: upstream ", 0) == 0) return line;
        std::this_thread::sleep_for(10ms);
    }
    return "";
}

bool RelayProcess::waitUntilReady() { return waitUntilListening() && !waitForProbeLine().empty(); }

ProcessResult RelayProcess::stop() { return process_->terminate(10s); }

ProcessResult runRelay(const std::vector<std::string>& arguments, const std::optional<std::string>& key) {
    return start(arguments, key)->finish(10s);
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

}  // namespace quiplark_test
