// Running the local model server for end-to-end tests.
#include "tests/e2e/model_server_process.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace quiplark_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kListenBound = 60s;
constexpr auto kStopBound = 15s;

// The script path and port go ahead of the caller's arguments. Port 0 lets the system pick a free
// port, so the real address is known only from what the server prints.
std::vector<std::string> withScript(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {(modelServerFolder() / "server.js").string(), "--port", "0"});
    return arguments;
}

}  // namespace

fs::path modelServerFolder() { return fs::path(QUIPLARK_SOURCE_DIR) / "tools" / "model-server"; }

std::optional<fs::path> findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry means the current folder: "/usr/bin::/opt" tries "/usr/bin", "." and
        // "/opt". An unset PATH gives no folders, hence nullopt.
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

fs::path modelFile() {
    const char* named = std::getenv("QUIPLARK_MODEL");
    // Only an unset variable selects the bundled model; one set to an empty string gives an empty
    // path.
    return named ? fs::path(named) : modelServerFolder() / ".." / "model" / "quiplark-banter.gguf";
}

fs::path storyModelFile() { return fs::path(QUIPLARK_SOURCE_DIR) / ".." / "shared" / "models" / "stories260K.gguf"; }

// Checks run in order and the first failure is the one reported.
std::optional<std::string> modelServerMissing(const fs::path& model) {
    if (!findInPath("node")) return "node is not installed";
    if (!fs::is_directory(modelServerFolder() / "node_modules" / "node-llama-cpp"))
        return "the model server's packages are not installed (tools/model-server/install.sh)";
    if (!fs::is_regular_file(model)) return "no model file at " + model.string();
    return std::nullopt;
}

// Without node on PATH the bare name is passed on, so tests ask modelServerMissing() first.
ModelServerProcess::ModelServerProcess(std::vector<std::string> arguments)
    : process_(findInPath("node").value_or("node").string(), withScript(std::move(arguments))) {}

ModelServerProcess::~ModelServerProcess() { process_.terminate(kStopBound); }

std::optional<std::string> ModelServerProcess::waitUntilListening() {
    const std::regex listening("listening on (http://127\\.0\\.0\\.1:[0-9]+)");
    const auto isListening = [&](const std::vector<std::string>& lines) {
        // The whole first line must match; a match on a later line does not count.
        return !lines.empty() && std::regex_match(lines.front(), listening);
    };
    if (!process_.waitForOutput(isListening, kListenBound)) return std::nullopt;
    // `found` keeps iterators into this string, so it needs a named copy that outlives the match.
    const std::string line = process_.outLines().front();
    std::smatch found;
    std::regex_match(line, found, listening);
    return found[1].str();
}

ProcessResult ModelServerProcess::stop() { return process_.terminate(kStopBound); }

}  // namespace quiplark_test
