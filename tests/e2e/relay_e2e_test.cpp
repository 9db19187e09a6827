// quiplark-host through the model server's relay mode to the model server with
// its real, tiny language model: host -> relay (--upstream, --model, a key
// from the environment, --temperature-scale) -> model server. The model
// server, started with --log-requests, writes one line per completion it
// receives with the model name, the temperature and whether a bearer key came
// (never the key), so the relay's changes are checked where they arrive.
// Skipped when node, the server's npm packages or the model are missing.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/host_process.h"
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kListenBound = 60s;
constexpr auto kRepliesBound = 90s;
constexpr auto kExitBound = 30s;
constexpr auto kStopBound = 15s;

const fs::path kModelServer = fs::path(QUIPLARK_SOURCE_DIR) / "tools" / "model-server";
const char* const kBot = "Zephyr";
const char* const kKeyVariable = "QUIPLARK_E2E_RELAY_KEY";
const char* const kKey = "sk-e2e-relay-4f1c9a7d2b";
const char* const kRelayedModel = "story-model";

std::optional<fs::path> findInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

fs::path modelFile() {
    const char* named = std::getenv("QUIPLARK_MODEL");
    return named ? fs::path(named) : kModelServer / ".." / ".." / ".." / "shared" / "models" / "stories260K.gguf";
}

// server.js on a free port with `arguments`, in model or relay mode.
class NodeServer {
public:
    explicit NodeServer(std::vector<std::string> arguments)
        : process_(findInPath("node").value_or("node").string(), withScript(std::move(arguments))) {}
    ~NodeServer() { process_.terminate(kStopBound); }

    // The address from the server's one line, once it listens.
    std::optional<std::string> waitUntilListening() {
        const std::regex listening("listening on (http://127\\.0\\.0\\.1:[0-9]+)");
        const auto isListening = [&](const std::vector<std::string>& lines) {
            return !lines.empty() && std::regex_match(lines.front(), listening);
        };
        if (!process_.waitForOutput(isListening, kListenBound)) return std::nullopt;
        const std::string line = process_.outLines().front();
        std::smatch found;
        std::regex_match(line, found, listening);
        return found[1].str();
    }
    std::string err() const { return process_.err(); }
    ProcessResult stop() { return process_.terminate(kStopBound); }

private:
    static std::vector<std::string> withScript(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {(kModelServer / "server.js").string(), "--port", "0"});
        return arguments;
    }
    ChildProcess process_;
};

// Two narrated moments, after the player sets the temperature to 70.
json matchScript() {
    json entries = json::array({
        {{"at_ms", 0}, {"type", "temperature 70"}},
        {{"at_ms", 500}, {"type", "SendMessage you will not catch me"}},
        {{"at_ms", 1500}, {"event", "goal"}, {"player", "human"}},
    });
    return {{"players", {{"human", "Ada"}, {"bot", kBot}}}, {"entries", entries}};
}
constexpr std::size_t kReplies = 2;

class ScriptFile {
public:
    explicit ScriptFile(const json& script)
        : path_(fs::temp_directory_path() / ("quiplark-e2e-relay-match-" + std::to_string(getpid()) + ".json")) {
        std::ofstream(path_) << script.dump(2);
    }
    ~ScriptFile() { fs::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

std::vector<std::string> botLines(const std::vector<std::string>& out) {
    std::vector<std::string> lines;
    for (const auto& [sender, text] : chatLines(out))
        if (sender == kBot) lines.push_back(text);
    return lines;
}

std::vector<std::string> receivedLines(const std::string& err) {
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(err))
        if (line.rfind("model-server: received ", 0) == 0) lines.push_back(line);
    return lines;
}

TEST(RelayEndToEnd, TheHostsRequestsReachTheModelRenamedScaledAndWithTheKey) {
    if (!findInPath("node")) GTEST_SKIP() << "node is not installed";
    if (!fs::is_directory(kModelServer / "node_modules" / "node-llama-cpp"))
        GTEST_SKIP() << "the model server's packages are missing: run tools/model-server/install.sh";
    if (!fs::is_regular_file(modelFile())) GTEST_SKIP() << "no model file at " << modelFile();

    NodeServer model({"--log-requests"});
    const std::optional<std::string> modelUrl = model.waitUntilListening();
    ASSERT_TRUE(modelUrl) << model.err();

    ASSERT_EQ(setenv(kKeyVariable, kKey, 1), 0);
    NodeServer relay({"--upstream", *modelUrl + "/v1", "--model", kRelayedModel, "--api-key-env", kKeyVariable,
                      "--temperature-scale", "0.02"});
    unsetenv(kKeyVariable);
    const std::optional<std::string> relayUrl = relay.waitUntilListening();
    ASSERT_TRUE(relayUrl) << relay.err();

    ScriptFile script(matchScript());
    ChildProcess host(builtHostPath(), {"--no-config", "--server", *relayUrl, "--match", script.path(),
                                        "--http-timeout", "60000", "--idle-wait", "60000"});
    ASSERT_TRUE(host.waitForOutput([&](const auto& lines) { return botLines(lines).size() >= kReplies; }, kRepliesBound))
        << host.err() << relay.err() << model.err();
    const ProcessResult result = host.finish(kExitBound);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.err;

    const std::vector<std::string> printed = botLines(linesOf(result.out));
    ASSERT_EQ(printed.size(), kReplies) << result.out;
    for (const std::string& line : printed) EXPECT_FALSE(line.empty());

    // The plugin sent "code-llama" at temperature 70 without a key; the model got the relay's name, 70 * 0.02 and a key.
    const ProcessResult modelEnd = model.stop();
    const std::string expected = std::string("model-server: received model \"") + kRelayedModel +
                                 "\", temperature 1.4, authorization present";
    EXPECT_EQ(receivedLines(modelEnd.err), std::vector<std::string>(kReplies, expected)) << modelEnd.err;

    const ProcessResult relayEnd = relay.stop();
    for (const std::string& text : {result.out, result.err, relayEnd.out, relayEnd.err, modelEnd.out, modelEnd.err})
        EXPECT_EQ(text.find(kKey), std::string::npos) << "the key leaked: " << text;
}

}  // namespace
}  // namespace quiplark_test
