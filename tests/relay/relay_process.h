// quiplark-relay, this build's, as a child process of a test on a free port,
// with the key (if any) in its environment only; stopped when destroyed.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/host_process.h"

namespace quiplark_test {

inline constexpr const char* kRelayKeyVariable = "QUIPLARK_TEST_UPSTREAM_KEY";

class RelayProcess {
public:
    // `arguments` after "--port 0"; `key`: the value of kRelayKeyVariable in
    // its environment (unset when nullopt).
    explicit RelayProcess(const std::vector<std::string>& arguments, const std::optional<std::string>& key = std::nullopt);

    // Waits for its one line; false when it did not come (the relay stopped).
    bool waitUntilListening();
    // Waits for its line on the upstream, the probe's, on standard error; ""
    // when it did not come in time.
    std::string waitForProbeLine() const;
    // Both: once it holds, the upstream has seen the probe's GET /v1/models
    // and nothing of the relay's own comes later.
    bool waitUntilReady();
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const { return process_->pid(); }
    std::string err() const { return process_->err(); }
    std::vector<std::string> outLines() const { return process_->outLines(); }
    ProcessResult stop();

private:
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
};

// The relay run to its end with `arguments` (a command line it refuses).
ProcessResult runRelay(const std::vector<std::string>& arguments, const std::optional<std::string>& key);

// The resident memory of process `pid`, in KiB (VmRSS), or 0 when unknown.
long residentKiB(pid_t pid);

}  // namespace quiplark_test
