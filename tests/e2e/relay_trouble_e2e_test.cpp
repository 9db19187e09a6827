// A trouble as the player sees it in the game: quiplark-host with the plugin,
// through quiplark-relay, to the relay tests' upstream that does not have the
// model, and to a server that is not running. The relay's line shows once in
// the chat box under the bot's name, whole, after the plugin's own cleaning;
// the later requests get the plain answer, which the host tells as a notice;
// the upstream never reads the relay's line back.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/host_process.h"
#include "tests/relay/relay_process.h"
#include "tests/support/hosted_plugin.h"
#include "tests/upstream/test_upstream.h"

namespace quiplark_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const char* const kBot = "Zephyr";
const std::string kKey = "sk-e2e-trouble-5a90c3";

// The player talks three times; each is a completion.
json matchScript() {
    const json entries = json::array({
        {{"at_ms", 0}, {"type", "SendMessage hello"}},
        {{"at_ms", 700}, {"type", "SendMessage are you there"}},
        {{"at_ms", 1400}, {"type", "SendMessage say something"}},
    });
    return {{"players", {{"human", "Ada"}, {"bot", kBot}}}, {"entries", entries}};
}

struct Played {
    std::vector<std::string> chat;  // the bot's lines in the chat box
    ProcessResult host;
};

Played playThrough(const RelayProcess& relay) {
    ScriptFile script(matchScript().dump(2), "relay-trouble");
    const ProcessResult host = runHost({"--no-config", "--server", relay.url(), "--match", script.path(), "--idle-wait", "5000"}, "",
                                       60s);
    Played played{{}, host};
    for (const auto& [sender, text] : chatLines(linesOf(host.out)))
        if (sender == kBot) played.chat.push_back(text);
    return played;
}

std::size_t countOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

TEST(RelayTroubleEndToEnd, AnUnknownModelIsSaidOnceInTheChatAndTheModelNeverReadsIt) {
    TestUpstream upstream(kKey);
    RelayProcess relay({"--upstream", upstream.url(), "--api-key-env", kRelayKeyVariable, "--temperature-scale", "0.02"}, kKey);
    ASSERT_TRUE(relay.waitUntilReady()) << relay.err();
    const Played played = playThrough(relay);
    ASSERT_FALSE(played.host.timedOut);
    EXPECT_EQ(played.host.status, 0) << played.host.err;

    EXPECT_EQ(played.chat, std::vector<std::string>{"quiplark-relay: the model server has no model code-llama. Restart the relay "
                                                    "with --model and a name it has."})
        << played.host.out;
    // The two after it get the upstream's 404, which the host tells and counts as failed.
    EXPECT_EQ(countOf(played.host.err, "quiplark-host: the completion server answered 404 instead of a reply: model "), 2u)
        << played.host.err;
    std::size_t completions = 0;
    for (const UpstreamRequest& request : upstream.requests()) {
        if (request.method != "POST") continue;
        ++completions;
        EXPECT_EQ(request.text.find("quiplark-relay"), std::string::npos) << request.text;
    }
    EXPECT_EQ(completions, 3u);
    const ProcessResult relayEnd = relay.stop();
    EXPECT_EQ(countOf(relayEnd.err, "told in the chat: model unknown"), 1u) << relayEnd.err;
    for (const std::string& text : {played.host.out, played.host.err, relayEnd.out, relayEnd.err})
        EXPECT_EQ(text.find(kKey), std::string::npos) << "the key leaked: " << text;
}

TEST(RelayTroubleEndToEnd, AServerThatIsNotRunningIsSaidOnceInTheChat) {
    std::string closed;
    {
        TestUpstream gone;
        closed = gone.url();
    }
    RelayProcess relay({"--upstream", closed, "--model", "llama3.2", "--temperature-scale", "0.02"});
    ASSERT_TRUE(relay.waitUntilReady()) << relay.err();
    const Played played = playThrough(relay);
    ASSERT_FALSE(played.host.timedOut);
    EXPECT_EQ(played.host.status, 0) << played.host.err;
    EXPECT_EQ(played.chat, std::vector<std::string>{
                               "quiplark-relay: the model server is not running (connection refused). Start it, then chat again."})
        << played.host.out;
    EXPECT_EQ(countOf(played.host.err, "quiplark-host: the completion server answered 502 instead of a reply: "), 2u)
        << played.host.err;
    relay.stop();
}

}  // namespace
}  // namespace quiplark_test
