// quiplark-host against the local model server with a real, tiny language
// model. With the story model (a model we did not make, whose long, quoted
// prose needs cleaning): a short match where every narrated event gets a
// reply in the chat box, cleaned to plain ASCII without double quotes and at
// most 120 characters a line, while the history keeps the model's raw
// answers. With the bundled model: the main job's demo, each reply short,
// ended by the model and unlike the one before.
// Skipped when node, the server's npm packages or the model are missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kRepliesBound = 90s;
constexpr auto kExitBound = 30s;
constexpr std::size_t kChatLineLimit = 120;
// One generation runs at a time; a second between entries keeps the replies
// mostly in step with the events, though nothing below relies on it.
constexpr int kEntrySpacingMs = 1000;

const char* const kBot = "Zephyr";

// The narrated entries of a short match: each asks for one reply.
const std::vector<json>& narratedEntries() {
    static const std::vector<json> entries = {
        {{"event", "stat"}, {"name", "FirstTouch"}, {"player", "human"}},
        {{"type", "SendMessage you will not catch me"}},
        {{"event", "goal"}, {"player", "human"}},
        {{"event", "ticker"}, {"name", "Demolish"}, {"receiver", "bot"}, {"victim", "human"}},
        {{"event", "ticker"}, {"name", "Save"}, {"receiver", "human"}},
        {{"event", "goal"}, {"player", "bot"}},
    };
    return entries;
}

json matchScript() {
    json entries = json::array();
    int at = kEntrySpacingMs / 2;
    for (json entry : narratedEntries()) {
        entry["at_ms"] = at;
        entries.push_back(entry);
        at += kEntrySpacingMs;
    }
    return {{"players", {{"human", "Ada"}, {"bot", kBot}}}, {"entries", entries}};
}

// The chat line a raw reply must give: non-ASCII sequences, double quotes and
// "</s>" markers dropped, blanks trimmed, cut to 120 characters, words joined
// by single spaces.
std::string chatLineOf(const std::string& raw) {
    std::string ascii;
    for (std::size_t i = 0; i < raw.size();) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        if (byte < 0x80) {
            if (byte != '"') ascii += raw[i];
            i += 1;
        } else {
            i += (byte & 0xF0) == 0xF0 ? 4 : (byte & 0xE0) == 0xE0 ? 3 : (byte & 0xC0) == 0xC0 ? 2 : 1;
        }
    }
    for (std::size_t at; (at = ascii.find("</s>")) != std::string::npos;) ascii.erase(at, 4);
    const std::size_t first = ascii.find_first_not_of(" \n\r\t");
    ascii = first == std::string::npos ? "" : ascii.substr(first, ascii.find_last_not_of(" \n\r\t") - first + 1);
    std::istringstream words(ascii.substr(0, kChatLineLimit));
    std::string line;
    for (std::string word; words >> word;) line += (line.empty() ? "" : " ") + word;
    return line;
}

std::vector<std::string> botLines(const std::vector<std::string>& out) {
    std::vector<std::string> lines;
    for (const auto& [sender, text] : chatLines(out))
        if (sender == kBot) lines.push_back(text);
    return lines;
}


TEST(ModelEndToEnd, EveryNarratedEventGetsACleanReplyAndTheHistoryKeepsTheRawOnes) {
    if (const auto missing = modelServerMissing(storyModelFile())) GTEST_SKIP() << *missing;

    ModelServerProcess model({"--model", storyModelFile().string()});
    const std::optional<std::string> url = model.waitUntilListening();
    ASSERT_TRUE(url) << model.err();

    ScriptFile script(matchScript().dump(2), "model-match");
    ChildProcess host(builtHostPath(), {"--no-config", "--server", *url, "--match", script.path(), "--http-timeout",
                                        "60000", "--idle-wait", "60000"});
    const std::size_t replies = narratedEntries().size();
    ASSERT_TRUE(host.waitForOutput([&](const auto& lines) { return botLines(lines).size() >= replies; }, kRepliesBound))
        << host.err() << model.err();
    host.type("message_json_string\n");
    const ProcessResult result = host.finish(kExitBound);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0) << result.err;

    const std::vector<std::string> out = linesOf(result.out);
    const std::vector<std::string> printed = botLines(out);
    ASSERT_EQ(printed.size(), replies) << result.out;
    for (const std::string& line : printed) {
        EXPECT_LE(line.size(), kChatLineLimit) << line;
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << line;
        EXPECT_EQ(line.find('"'), std::string::npos) << line;
    }

    const std::optional<std::string> stored = printedValue(out, "message_json_string");
    ASSERT_TRUE(stored) << result.out;
    const json history = json::parse(*stored);
    std::size_t assistantTurns = 0, rawerThanPrinted = 0;
    for (const json& message : history) {
        if (message["role"] != "assistant") continue;
        const std::string raw = message["content"].get<std::string>();
        ++assistantTurns;
        EXPECT_NE(std::find(printed.begin(), printed.end(), chatLineOf(raw)), printed.end())
            << "no chat line for the stored reply: " << raw;
        if (raw != chatLineOf(raw)) ++rawerThanPrinted;
    }
    // Six messages at most: the system message and the newest five, of which
    // at least two are the model's turns (user and assistant alternate).
    EXPECT_GE(assistantTurns, 2u) << *stored;
    // The story model writes long, quoted prose: what is stored is what it said, not what was printed.
    EXPECT_GT(rawerThanPrinted, 0u) << *stored;
}

// The server's "answered N tokens, finish_reason R" lines (--log-requests).
std::vector<std::string> finishReasons(const std::string& err) {
    static const std::regex kAnswered(R"(model-server: answered \d+ tokens, finish_reason (\w+))");
    std::vector<std::string> reasons;
    for (const std::string& line : linesOf(err)) {
        std::smatch found;
        if (std::regex_match(line, found, kAnswered)) reasons.push_back(found[1]);
    }
    return reasons;
}

std::size_t wordCount(const std::string& line) {
    std::istringstream words(line);
    std::size_t count = 0;
    for (std::string word; words >> word;) ++count;
    return count;
}

// The demo's 14 requests: every narrated event and SendMessage line (SendMe
// only prints). Each reply is a plain English sentence of at most 12 words
// (the built-in prompt's rule), ended by the model, never the 100-token
// limit, and unlike the reply before it.
TEST(ModelEndToEnd, TheDemoGetsShortRepliesEachEndedByTheBundledModelAndUnlikeTheOneBefore) {
    if (const auto missing = modelServerMissing()) GTEST_SKIP() << *missing;

    ModelServerProcess model({"--log-requests"});
    const std::optional<std::string> url = model.waitUntilListening();
    ASSERT_TRUE(url) << model.err();
    const fs::path demo = fs::path(QUIPLARK_SOURCE_DIR) / "tools" / "matches" / "demo.json";
    ChildProcess host(builtHostPath(), {"--no-config", "--server", *url, "--match", demo.string(), "--http-timeout",
                                        "60000", "--idle-wait", "60000"});
    constexpr std::size_t kDemoRequests = 14;
    ASSERT_TRUE(host.waitForOutput([&](const auto& lines) { return botLines(lines).size() >= kDemoRequests; },
                                   kRepliesBound))
        << host.err() << model.err();
    const ProcessResult result = host.finish(kExitBound);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.status, 0) << result.err;

    const std::vector<std::string> printed = botLines(linesOf(result.out));
    ASSERT_EQ(printed.size(), kDemoRequests) << result.out;
    const std::regex english(R"([A-Za-z][A-Za-z ,.!?']*)");
    for (std::size_t i = 0; i < printed.size(); ++i) {
        EXPECT_TRUE(std::regex_match(printed[i], english)) << printed[i];
        EXPECT_LE(wordCount(printed[i]), 12u) << printed[i];
        if (i > 0) {
            EXPECT_NE(printed[i], printed[i - 1]) << "reply " << i + 1 << " repeats the one before";
        }
    }
    const std::vector<std::string> reasons = finishReasons(model.stop().err);
    EXPECT_EQ(reasons, std::vector<std::string>(kDemoRequests, "stop")) << model.err();
}

}  // namespace
}  // namespace quiplark_test
