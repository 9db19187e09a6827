// A whole match script played by `quiplark-host --match` against the
// completion test server: each narrated event reaches the server in order
// with its sentence, the others send nothing or resend the same history, and
// every reply appears under the bot's round-start name and joins the history.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "completion_server.h"
#include "tests/e2e/host_process.h"

namespace quiplark_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kExitBound = 45s;
// Time between entries: far more than the test server needs to answer, so
// every reply joins the history before the next entry is played.
constexpr int kEntrySpacingMs = 350;
constexpr std::size_t kHistoryCap = 6;

const char* const kHuman = "Ada";
const char* const kBot = "Zephyr";

const std::string kPrompt =
    "You are an elite AI player in the car soccer game Rocket League. "
    "You are playing a 1v1 match against a human player. "
    "You will send short chat messages to your human opponent in response to what happens in the game. "
    "Respond to the human player with brief messages no more than 12 words long.";

// One entry of the script and what it must do.
struct Step {
    json entry;               // the script entry, without its time
    const char* said;         // the user message it adds to the history, or nullptr
    bool asks;                // whether it sends a request
    const char* humanLine;    // the chat line it prints under the human's name, or nullptr
};

json event(const char* kind, std::initializer_list<std::pair<const char*, const char*>> fields) {
    json entry = {{"event", kind}};
    for (const auto& [key, value] : fields) entry[key] = value;
    return entry;
}

json typed(const char* line) { return {{"type", line}}; }

const std::vector<Step>& steps() {
    static const std::vector<Step> table = {
        {event("stat", {{"name", "FirstTouch"}, {"player", "bot"}}),  // the bot's touch is told as the human's
         "Your human opponent got the first touch on the ball on the face-off.", true, nullptr},
        {typed("SendMessage good luck"), "Your opponent said:  good luck", true, " good luck"},
        {event("stat", {{"name", "Clear"}, {"player", "human"}}),
         "Your human opponent just cleared the ball away from their goal.", true, nullptr},
        {event("goal", {{"player", "human"}}),
         "Your human opponent just scored a goal against you! The score is now: Human 1 - AI 0", true, nullptr},
        {event("ticker", {{"name", "Demolish"}, {"receiver", "bot"}, {"victim", "human"}}),
         "You just demolished the human player's car! The human player will respawn.", true, nullptr},
        {event("round_start", {}), nullptr, false, nullptr},
        {event("ticker", {{"name", "Demolish"}, {"receiver", "human"}, {"victim", "none"}}), nullptr, false, nullptr},
        {event("goal", {{"player", "bot"}}),
         "You just scored a goal against the human player! The score is now: Human 1 - AI 1", true, nullptr},
        {event("ticker", {{"name", "OwnGoal"}, {"receiver", "human"}}),
         "Your human opponent scored on their own goal by accident.", true, nullptr},
        {event("ticker", {{"name", "Center"}, {"receiver", "bot"}}),
         "You just centered the ball near your human opponent's goal.", true, nullptr},
        {event("ticker", {{"name", "Save"}, {"receiver", "human"}}),
         "The human opponent just saved the ball from going in their goal.", true, nullptr},
        // Ticker names outside the table: a request on the history as it is.
        {event("ticker", {{"name", "Assist"}, {"receiver", "human"}}), nullptr, true, nullptr},
        {event("ticker", {{"name", "Save "}, {"receiver", "bot"}}), nullptr, true, nullptr},
        // Stat names outside the table: nothing.
        {event("stat", {{"name", "MVP"}, {"player", "human"}}), nullptr, false, nullptr},
        {event("stat", {{"name", "clear"}, {"player", "human"}}), nullptr, false, nullptr},
        // The human's own goal before counted for the bot: 1 - 2, then this goal.
        {event("goal", {{"player", "bot"}}),
         "You just scored a goal against the human player! The score is now: Human 1 - AI 3", true, nullptr},
        {event("ticker", {{"name", "Demolish"}, {"receiver", "human"}, {"victim", "bot"}}),
         "Your human opponent demolished your car! You will now respawn.", true, nullptr},
        {event("ticker", {{"name", "OwnGoal"}, {"receiver", "bot"}}), "You scored a goal in your own goal.", true, nullptr},
        {event("ticker", {{"name", "Center"}, {"receiver", "human"}}),
         "The human opponent just centered the ball on your goal.", true, nullptr},
        {event("ticker", {{"name", "Save"}, {"receiver", "bot"}}), "You just saved the ball from going in your goal.", true,
         nullptr},
        {typed("SendMe gg"), nullptr, false, " gg"},
        {event("match_end", {}), nullptr, false, nullptr},
        // After the match the player's words are kept but not sent.
        {typed("SendMessage good game"), "Your opponent said:  good game", false, " good game"},
    };
    return table;
}

std::string replyFor(std::size_t request) { return "Reply " + std::to_string(request + 1); }

// The conversation as the plugin keeps it: the system message stays, and past
// six messages the oldest after it goes.
void append(json& history, const std::string& content, const char* role) {
    history.push_back({{"content", content}, {"role", role}});
    if (history.size() > kHistoryCap) history.erase(history.begin() + 1);
}

struct Expected {
    std::vector<json> requestMessages;                         // "messages" of each request
    std::vector<std::pair<std::string, std::string>> chat;     // (sender, text)
    json finalHistory;
};

Expected expectedMatch() {
    Expected expected;
    json history = json::array({{{"content", kPrompt}, {"role", "system"}}});
    for (const Step& step : steps()) {
        if (step.humanLine) expected.chat.emplace_back(kHuman, step.humanLine);
        if (step.said) append(history, step.said, "user");
        if (!step.asks) continue;
        const std::string reply = replyFor(expected.requestMessages.size());
        expected.requestMessages.push_back(history);
        expected.chat.emplace_back(kBot, reply);
        append(history, reply, "assistant");
    }
    expected.finalHistory = history;
    return expected;
}

// The script of the table, with the stored history printed at the end.
json matchScript() {
    json entries = json::array();
    int at = kEntrySpacingMs;
    for (const Step& step : steps()) {
        json entry = step.entry;
        entry["at_ms"] = at;
        entries.push_back(entry);
        at += kEntrySpacingMs;
    }
    entries.push_back({{"at_ms", at}, {"type", "message_json_string"}});
    return {{"players", {{"human", kHuman}, {"bot", kBot}}}, {"entries", entries}};
}


TEST(MatchEndToEnd, EveryEventOfTheScriptIsNarratedInOrderAndAnsweredUnderTheRoundStartNames) {
    const Expected expected = expectedMatch();
    CompletionServer server;
    server.start();
    for (std::size_t i = 0; i < expected.requestMessages.size(); ++i) server.queue(Reply::ok(replyFor(i)));
    ScriptFile script(matchScript().dump(2), "match");

    const ProcessResult result =
        runHost({"--no-config", "--server", server.url(), "--match", script.path(), "--http-timeout", "10000",
                 "--idle-wait", "10000"},
                "", kExitBound);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0) << result.err;

    const std::vector<std::string> bodies = server.bodies();
    ASSERT_EQ(bodies.size(), expected.requestMessages.size()) << result.out;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const json body = json::parse(bodies[i]);
        EXPECT_EQ(body["messages"], expected.requestMessages[i]) << "request " << i + 1;
        EXPECT_EQ(body["model"], "code-llama");
    }
    const std::vector<std::string> out = linesOf(result.out);
    EXPECT_EQ(chatLines(out), expected.chat) << result.out;
    EXPECT_EQ(printedValue(out, "message_json_string"), expected.finalHistory.dump(2));
    bool nullVictimLogged = false;
    for (const std::string& line : out) nullVictimLogged |= line == "[console] Null victim PRI";
    EXPECT_TRUE(nullVictimLogged) << result.out;
}

}  // namespace
}  // namespace quiplark_test
