// What quiplark-relay tells a player about their setup, run as a player runs
// it in front of the test upstream behaving as each fault makes a real
// server behave: --check's lines and exit status, and the start-up line.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/relay/relay_process.h"
#include "tests/support/recorded_plugin.h"
#include "tests/upstream/test_upstream.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kKey = "sk-test-setup-61c3d9e2f0";
const std::string kWrongKey = "sk-wrong-setup-7a2b";
const std::vector<std::string> kKeyFlags = {"--api-key-env", kRelayKeyVariable};

// A setup as a player might write it, and what the relay must say of it.
struct PlayerSetup {
    std::string name;
    std::vector<std::string> flags;  // after --upstream
    std::optional<std::string> key;
    std::string models;      // a piece of --check's models line, and of the start-up line
    std::string completion;  // a piece of --check's completion line
};

std::vector<std::string> plus(std::vector<std::string> flags, const std::vector<std::string>& more) {
    flags.insert(flags.end(), more.begin(), more.end());
    return flags;
}

// The upstream of every case wants kKey; "not running" has its own closed port.
class RelaySetupTest : public ::testing::Test {
protected:
    TestUpstream upstream{kKey};
    std::vector<std::string> outputs;  // everything each relay wrote, for the key check

    std::vector<std::string> withUpstream(const std::string& base, std::vector<std::string> flags) {
        flags.insert(flags.begin(), {"--upstream", base});
        return flags;
    }

    ProcessResult check(const std::string& base, const PlayerSetup& setup, std::vector<std::string> more = {}) {
        ProcessResult result = runRelay(plus(withUpstream(base, plus({"--check"}, setup.flags)), more), setup.key);
        outputs.push_back(result.out + result.err);
        return result;
    }

    void TearDown() override {
        for (const std::string& text : outputs) {
            EXPECT_EQ(text.find(kKey), std::string::npos) << "the key leaked: " << text;
            EXPECT_EQ(text.find(kWrongKey), std::string::npos) << "the wrong key leaked: " << text;
        }
    }
};

std::string closedUpstream() {
    TestUpstream gone;
    const std::string url = gone.url();
    gone.stop();
    return url;
}

std::vector<PlayerSetup> setups() {
    const std::vector<std::string> good = plus(kKeyFlags, {"--model", "llama3.2", "--temperature-scale", "0.02"});
    return {
        {"no key", {"--model", "llama3.2", "--temperature-scale", "0.02"}, std::nullopt,
         "reachable, but it wants a key (401): put the key in an environment variable and name it with --api-key-env VAR",
         "wants a key (401)"},
        {"a wrong key", good, kWrongKey, "reachable, but it refuses the key in " + std::string(kRelayKeyVariable) + " (401)",
         "refuses the key in " + std::string(kRelayKeyVariable) + " (401)"},
        {"an unknown model", plus(kKeyFlags, {"--model", "mistral", "--temperature-scale", "0.02"}), kKey,
         "reachable, the key is accepted, but it does not list model \"mistral\": it has 5 models: llama3.2, slow, stall, cut, big; "
         "name one with --model",
         "model \"mistral\" not found (its words: \"model \"mistral\" not found, try pulling it first\"); it has 5 models"},
        {"no --model", plus(kKeyFlags, {"--temperature-scale", "0.02"}), kKey,
         "does not list model \"code-llama\" (the plugin's, as no --model is given)", "model \"code-llama\" (the plugin's"},
        // The playground's 1 goes through unscaled; the panel's higher ones would not (the heading says so).
        {"the temperature unscaled", plus(kKeyFlags, {"--model", "llama3.2"}), kKey,
         "reachable, the key is accepted, model \"llama3.2\" is among its models",
         "with model \"llama3.2\": \"Nice shot, Ada!\""},
        {"a good setup", good, kKey, "reachable, the key is accepted, model \"llama3.2\" is among its models",
         "with model \"llama3.2\": \"Nice shot, Ada!\""},
    };
}

TEST_F(RelaySetupTest, CheckSaysForEachFaultWhatIsWrongAndPassesOnlyWhenACompletionCameBack) {
    std::vector<PlayerSetup> cases = setups();
    for (const PlayerSetup& setup : cases) {
        SCOPED_TRACE(setup.name);
        const ProcessResult result = check(upstream.url(), setup);
        const std::vector<std::string> lines = linesOf(result.out);
        ASSERT_EQ(lines.size(), 4u) << result.out << result.err;
        EXPECT_EQ(lines[0].rfind("checking the upstream " + upstream.url() + " as the plugin would use it: model \"", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind("models: ", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find(setup.models), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2].rfind("completion: ", 0), 0u) << lines[2];
        EXPECT_NE(lines[2].find(setup.completion), std::string::npos) << lines[2];
        const bool good = setup.completion.find("Nice shot") != std::string::npos;
        EXPECT_EQ(lines[3], good ? "ready: the plugin's completions will be answered"
                                 : "not ready: mend what the lines above say, then run --check again");
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, good ? 0 : 1);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(RelaySetupTest, CheckTellsANonRunningServerAndAWrongPathWithoutSendingWhatCannotArrive) {
    const PlayerSetup plain{"", plus(kKeyFlags, {"--model", "llama3.2", "--temperature-scale", "0.02"}), kKey, "", ""};
    const std::string closed = closedUpstream();
    const ProcessResult notRunning = check(closed, plain);
    EXPECT_EQ(linesOf(notRunning.out),
              (std::vector<std::string>{"checking the upstream " + closed +
                                            " as the plugin would use it: model \"llama3.2\", the key in " + kRelayKeyVariable +
                                            ", the plugin's temperature 1 (the playground's default) sent as 0.02; the panel's 1 to 100 "
                                            "become 0.02 to 2",
                                        "models: not running: nothing accepts connections there (ECONNREFUSED); start the "
                                        "server, or check the port in --upstream",
                                        "completion: not sent, as no connection could be made",
                                        "not ready: mend what the lines above say, then run --check again"}));
    EXPECT_EQ(notRunning.status, 1);

    // Another program on the port answers every path with a web page.
    const ProcessResult page = check(upstream.url() + "/page", plain);
    const std::vector<std::string> lines = linesOf(page.out);
    ASSERT_EQ(lines.size(), 4u) << page.out;
    EXPECT_EQ(lines[0].rfind("checking the upstream " + upstream.url() + "/page as the plugin would use it", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "models: something answers, but not as an OpenAI-compatible server: GET /v1/models gave 200 text/html, "
                        "not a list of models; check the port and path in --upstream");
    EXPECT_EQ(lines[2], "completion: something answers, but not as an OpenAI-compatible server: POST /v1/chat/completions "
                        "gave 200 text/html without a choice; check the port and path in --upstream");
    EXPECT_EQ(page.status, 1);
}

TEST_F(RelaySetupTest, CheckSendsTheCompletionThePluginSendsAtThePlaygroundsDefaultsThroughTheRewriteAndListensNowhere) {
    // A port held here: a relay that tried to listen on it would fail.
    const int held = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(held, 1), 0);
    socklen_t size = sizeof address;
    getsockname(held, reinterpret_cast<sockaddr*>(&address), &size);

    const PlayerSetup good = setups().back();
    const ProcessResult result = check(upstream.url(), good, {"--port", std::to_string(ntohs(address.sin_port))});
    close(held);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out.find("listening"), std::string::npos);

    const std::vector<UpstreamRequest> seen = upstream.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method + " " + seen[0].path, "GET /v1/models");
    EXPECT_EQ(seen[1].method + " " + seen[1].path, "POST /v1/chat/completions");
    for (const UpstreamRequest& request : seen) EXPECT_EQ(request.authorization, "Bearer " + kKey);
    const json body = json::parse(seen[1].text);
    EXPECT_EQ(body["model"], "llama3.2");
    EXPECT_EQ(body["temperature"], 0.02);  // the playground's 1 × 0.02
    EXPECT_EQ(body["seed"], 1);
    EXPECT_EQ(body["max_tokens"], 100);
    EXPECT_EQ(body["messages"].size(), 2u);
}

// --check sends, byte for byte, what the plugin's own code sends for the same
// conversation with its variables at their defaults, so a change to the
// plugin's request changes the check's too.
TEST_F(RelaySetupTest, CheckSendsTheBodyThePluginsOwnCodeBuilds) {
    check(upstream.url(), {"", kKeyFlags, kKey, "", ""});
    const std::vector<UpstreamRequest> seen = upstream.requests();
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(seen[1].path, "/v1/chat/completions");
    const std::string checked = seen[1].text;

    RecordedPlugin plugin;
    plugin.startMatch();
    plugin.storeHistory(json::parse(checked).at("messages").dump());
    plugin.hosted.onGameThread([&] { plugin.plugin().makeRequest(); });
    const std::vector<std::string> sent = plugin.http.bodies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(checked, sent[0]);
}

// The heading says which temperature was tried and what the scale makes of the panel's range.
TEST_F(RelaySetupTest, CheckSaysWhatTheScaleMakesOfThePlaygroundsDefaultAndOfThePanelsRange) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--temperature-scale", "0.02"},
         "the plugin's temperature 1 (the playground's default) sent as 0.02; the panel's 1 to 100 become 0.02 to 2"},
        {{"--temperature-scale", "0.01"},
         "the plugin's temperature 1 (the playground's default) sent as 0.01; the panel's 1 to 100 become 0.01 to 1"},
        {{}, "the plugin's temperature 1 (the playground's default) sent unscaled; the panel's 1 to 100 go as they are "
             "(most servers take 0 to 2: --temperature-scale 0.02 gives 0.02 to 2)"},
    };
    for (const auto& [scale, words] : cases) {
        const PlayerSetup setup{"", plus(plus(kKeyFlags, {"--model", "llama3.2"}), scale), kKey, "", ""};
        const std::vector<std::string> lines = linesOf(check(upstream.url(), setup).out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "checking the upstream " + upstream.url() + " as the plugin would use it: model \"llama3.2\", the key in " +
                                kRelayKeyVariable + ", " + words);
    }
}

// A persona file of the test's own, removed afterwards.
class CheckPersonaTest : public RelaySetupTest {
protected:
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("quiplark-check-persona-" + std::to_string(getpid()) + ".txt");
    void TearDown() override {
        RelaySetupTest::TearDown();
        std::filesystem::remove(path);
    }
};

TEST_F(CheckPersonaTest, CheckNamesThePersonaSendsItAndFailsWhenTheFileCannotBeRead) {
    const PlayerSetup good = setups().back();
    const std::vector<std::string> flags = {"--system-prompt", path.string()};

    const ProcessResult missing = check(upstream.url(), good, flags);
    const std::vector<std::string> refused = linesOf(missing.out);
    ASSERT_EQ(refused.size(), 5u) << missing.out;
    EXPECT_EQ(refused[1], "persona: --system-prompt " + path.string() + ": the file is missing; the relay does not start with it");
    EXPECT_EQ(refused[3].rfind("completion: answered in ", 0), 0u) << refused[3];  // the rest is still tried
    EXPECT_EQ(refused[4], "not ready: mend what the lines above say, then run --check again");
    EXPECT_EQ(missing.status, 1);

    std::ofstream(path, std::ios::binary) << "You are Zephyr, a cheerful rival.";
    const ProcessResult ready = check(upstream.url(), good, flags);
    const std::vector<std::string> lines = linesOf(ready.out);
    ASSERT_EQ(lines.size(), 5u) << ready.out;
    EXPECT_EQ(lines[1], "persona: the file " + path.string() + " replaces the system prompt edited in the settings panel");
    EXPECT_EQ(lines[4], "ready: the plugin's completions will be answered");
    EXPECT_EQ(ready.status, 0);
    const json sent = json::parse(upstream.requests().back().text);
    EXPECT_EQ(sent["messages"][0]["content"], "You are Zephyr, a cheerful rival.");
}

TEST_F(RelaySetupTest, CheckOnASilentServerTimesOutWithinItsBounds) {
    upstream.setAnswerDelay(5s);
    const PlayerSetup slow{"", plus(kKeyFlags, {"--model", "llama3.2", "--upstream-timeout", "300"}), kKey, "", ""};
    const ProcessResult result = check(upstream.url(), slow);
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[1], "models: timed out: no answer within 300 ms");
    EXPECT_NE(lines[2].find("completion: timed out: no answer within 300 ms"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("--upstream-timeout MS"), std::string::npos) << lines[2];
    EXPECT_EQ(result.status, 1);
}

TEST_F(RelaySetupTest, TheStartUpLineTellsEachFaultAndTheRelayServesWhateverItSays) {
    std::vector<std::pair<std::string, PlayerSetup>> cases;
    for (const PlayerSetup& setup : setups()) cases.push_back({upstream.url(), setup});
    const std::string closed = closedUpstream();
    cases.push_back({closed, {"not running", kKeyFlags, kKey, "not running: nothing accepts connections there (ECONNREFUSED)", ""}});
    for (const auto& [base, setup] : cases) {
        SCOPED_TRACE(setup.name);
        RelayProcess relay(withUpstream(base, setup.flags), setup.key);
        ASSERT_TRUE(relay.waitUntilListening()) << relay.err();
        const std::string line = relay.waitForProbeLine();
        EXPECT_EQ(line.rfind("quiplark-relay: upstream " + base + ": ", 0), 0u) << relay.err();
        EXPECT_NE(line.find(setup.models), std::string::npos) << line;
        httplib::Client client("127.0.0.1", relay.port());
        const httplib::Result health = client.Get("/health");
        ASSERT_TRUE(health) << "the relay stopped serving";
        EXPECT_EQ(health->status, base == closed ? 502 : 200);
        const ProcessResult result = relay.stop();
        EXPECT_EQ(linesOf(result.out), (std::vector<std::string>{"listening on " + relay.url()}));
        outputs.push_back(result.out + result.err);
    }
}

TEST_F(RelaySetupTest, TheRelayListensBeforeTheProbeIsAnswered) {
    upstream.setAnswerDelay(1500ms);
    RelayProcess relay(withUpstream(upstream.url(), plus(kKeyFlags, {"--model", "llama3.2"})), kKey);
    ASSERT_TRUE(relay.waitUntilListening()) << relay.err();
    EXPECT_EQ(relay.err().find("quiplark-relay: upstream "), std::string::npos) << "the line came before listening";
    EXPECT_EQ(relay.waitForProbeLine(), "quiplark-relay: upstream " + upstream.url() +
                                      ": reachable, the key is accepted, model \"llama3.2\" is among its models");
    outputs.push_back(relay.stop().err);
}

}  // namespace
}  // namespace quiplark_test
