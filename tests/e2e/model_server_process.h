// The local model server (tools/model-server/server.js) as a child process
// of a test, on a free port, and what it needs to run here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/host_process.h"

namespace quiplark_test {

// The model server's folder in this checkout.
std::filesystem::path modelServerFolder();
// `program` on PATH, if it is there.
std::optional<std::filesystem::path> findInPath(const std::string& program);
// The model the server loads by default, the bundled one (tools/model/),
// unless QUIPLARK_MODEL names another.
std::filesystem::path modelFile();
// The story model beside the checkout (../shared/models/), a model we did not
// make, for tests that need its long, quoted prose.
std::filesystem::path storyModelFile();
// Why the model server cannot run here with `model` (no node, its npm
// packages or the model missing), or nullopt when it can: a reason for GTEST_SKIP.
std::optional<std::string> modelServerMissing(const std::filesystem::path& model = modelFile());

// server.js --port 0 with `arguments`, in model or relay mode; stopped when
// destroyed.
class ModelServerProcess {
public:
    explicit ModelServerProcess(std::vector<std::string> arguments = {});
    ~ModelServerProcess();

    // The address from the server's one line, once it listens.
    std::optional<std::string> waitUntilListening();
    std::string err() const { return process_.err(); }
    ProcessResult stop();

private:
    ChildProcess process_;
};

}  // namespace quiplark_test
