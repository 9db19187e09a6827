// quiplark-host through quiplark-relay to the model server with its real,
// tiny language model: host -> relay (--upstream, --model, a key from the
// environment, --temperature-scale) -> model server; by hand, and as
// tools/play-match.sh --upstream does it with the demo match. The model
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
#include "tests/e2e/model_server_process.h"
#include "tests/relay/relay_process.h"
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kRepliesBound = 90s;
constexpr auto kExitBound = 30s;

const char* const kBot = "Zephyr";
const char* const kKey = "sk-e2e-relay-4f1c9a7d2b";
const char* const kRelayedModel = "bundled-model";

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
    if (const auto missing = modelServerMissing()) GTEST_SKIP() << *missing;

    ModelServerProcess model({"--log-requests"});
    const std::optional<std::string> modelUrl = model.waitUntilListening();
    ASSERT_TRUE(modelUrl) << model.err();

    RelayProcess relay({"--upstream", *modelUrl + "/v1", "--model", kRelayedModel, "--api-key-env", kRelayKeyVariable,
                        "--temperature-scale", "0.02"},
                       kKey);
    ASSERT_TRUE(relay.waitUntilListening()) << relay.err();
    const std::optional<std::string> relayUrl = relay.url();

    ScriptFile script(matchScript().dump(2), "relay-match");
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

// The main job with a player's own server: play-match.sh --upstream plays the
// demo through the relay it starts, and the model server hears each of the
// plugin's requests renamed, scaled (0.02 unless given, so 1 to 100 arrives
// as at most 2) and with the key; each reply is told in the transcript.
TEST(RelayEndToEnd, PlayMatchPlaysTheDemoThroughTheRelayToTheModelServer) {
    if (const auto missing = modelServerMissing()) GTEST_SKIP() << *missing;

    ModelServerProcess model({"--log-requests"});
    const std::optional<std::string> modelUrl = model.waitUntilListening();
    ASSERT_TRUE(modelUrl) << model.err();
    ::setenv(kRelayKeyVariable, kKey, 1);
    const ProcessResult result = runPlayMatch({"--upstream", *modelUrl, "--model", kRelayedModel, "--api-key-env",
                                               kRelayKeyVariable, "--speed", "2"},
                                              180s);
    ::unsetenv(kRelayKeyVariable);
    ASSERT_FALSE(result.timedOut) << result.err;
    ASSERT_EQ(result.status, 0) << result.err;

    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_GE(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], "Quiplark: Ada against Zephyr, script demo.json, server " + *modelUrl +
                            " through quiplark-relay, model " + kRelayedModel);
    static const std::regex kSummary(R"(18 events, (\d+) replies \(0 failed\), reply time median \d+ ms, max \d+ ms)");
    std::smatch summary;
    ASSERT_TRUE(std::regex_match(lines.back(), summary, kSummary)) << result.out;
    const std::size_t replies = std::stoul(summary[1]);
    EXPECT_GE(replies, 10u) << result.out;
    std::size_t told = 0;
    for (const std::string& line : lines) told += line.rfind(std::string("       ") + kBot + ": ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(told, replies) << result.out;

    const ProcessResult modelEnd = model.stop();
    const std::vector<std::string> received = receivedLines(modelEnd.err);
    ASSERT_EQ(received.size(), replies) << modelEnd.err;
    static const std::regex kReceived(R"(model-server: received model "bundled-model", temperature ([0-9.]+), authorization present)");
    for (const std::string& line : received) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, kReceived)) << line;
        EXPECT_GT(std::stod(parts[1]), 0.0) << line;
        EXPECT_LE(std::stod(parts[1]), 2.0) << line;
    }
    for (const std::string& text : {result.out, result.err, modelEnd.out, modelEnd.err})
        EXPECT_EQ(text.find(kKey), std::string::npos) << "the key leaked: " << text;
}

}  // namespace
}  // namespace quiplark_test
