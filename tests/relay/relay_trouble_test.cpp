// quiplark-relay's troubles as the player meets them, run in front of the test
// upstream: the chat line the plugin gets instead of an answer it cannot
// print, once per kind until a completion comes back, the line taken out of
// the conversation before it goes upstream, --no-trouble-lines; the persona
// named at start; --log-file.
#include <gtest/gtest.h>

#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/plugin_completion.h"
#include "tests/relay/relay_process.h"
#include "tests/upstream/test_upstream.h"

namespace quiplark_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Both the upstream and the relays are given this key, and TearDown searches the relays' output
// for this exact text, so it must not be a word the relay would print for another reason.
const std::string kKey = "sk-test-trouble-2b7d90e1";
// Compared letter for letter, and also stored in conversations as an earlier answer. The model
// named here is the one pluginBody() sends by default.
const std::string kUnknownModelLine =
    "quiplark-relay: the model server has no model code-llama. Restart the relay with --model and a name it has.";
const std::string kNotRunningLine =
    "quiplark-relay: the model server is not running (connection refused). Start it, then chat again.";

// The plugin's body, with the conversation it has stored, and another model name where one is given.
std::string pluginBody(const std::string& model = common::kPluginModel, const json& stored = json::array()) {
    // The stored messages go between the system prompt and the newest user message: with none
    // stored the body has two messages, with five it has seven.
    json messages = json::array({{{"content", "Respond to the human player with brief messages."}, {"role", "system"}}});
    for (const json& message : stored) messages.push_back(message);
    messages.push_back({{"content", "Your human opponent scored a goal!"}, {"role", "user"}});
    json body = json::parse(common::pluginCompletionBody(messages, 1, 1));
    body["model"] = model;
    // Indented by two spaces, so a body that was parsed and written again in compact form would
    // fail the byte-for-byte comparison in the --no-trouble-lines test.
    return body.dump(2);
}

// A status of 0 means that no HTTP answer came back at all.
struct Reply {
    int status = 0;
    std::string text;
};

Reply post(const RelayProcess& relay, const std::string& body) {
    httplib::Client client("127.0.0.1", relay.port());
    // Long enough for a request that is held upstream while the rest of a test runs.
    client.set_read_timeout(30, 0);
    const httplib::Result result = client.Post("/v1/chat/completions", body, "application/json");
    // A failed connection or a timeout gives status 0 and an empty text; a status check then fails
    // plainly, while chatContent() would throw on the empty text.
    if (!result) return {};
    return {result->status, result->body};
}

// What the plugin reads of a reply: the first choice's content (it needs the id to be a string first).
std::string chatContent(const Reply& reply) {
    // Text that is not JSON, a missing field or a content that is not a string throws here, which
    // ends the test as failed.
    const json body = json::parse(reply.text);
    EXPECT_TRUE(body.at("id").is_string()) << reply.text;
    return body.at("choices").at(0).at("message").at("content");
}

// Starts an upstream only to get a port, then stops it, so that connecting to the returned address
// is refused. The address has to be taken before the stop.
std::string closedUpstream() {
    TestUpstream gone;
    const std::string url = gone.url();
    gone.stop();
    return url;
}

// The relay's standard error lines matching `pattern`, once there are `count` (or 10 s passed).
std::vector<std::string> errLines(const RelayProcess& relay, const std::string& pattern, std::size_t count) {
    const std::regex wanted(pattern);
    std::vector<std::string> found;
    for (int tries = 0; tries < 500; ++tries) {
        // Each try reads the whole output again, so lines kept from the try before would be
        // counted twice.
        found.clear();
        for (const std::string& line : linesOf(relay.err()))
            if (std::regex_search(line, wanted)) found.push_back(line);
        // `count` is the least to wait for, not a limit: more lines may come back, and after 500
        // waits of 20 ms fewer may. Callers therefore check the size themselves.
        if (found.size() >= count) break;
        std::this_thread::sleep_for(20ms);
    }
    return found;
}

// Keeps one upstream and the relays a test starts in front of it. Members are destroyed in reverse
// order, so the relays go before the upstream they talk to.
class RelayTroubleTest : public ::testing::Test {
protected:
    TestUpstream upstream{kKey};
    // Held by pointer so that a reference from startRelay() stays valid when another relay is
    // added.
    std::vector<std::unique_ptr<RelayProcess>> relays;
    // What the finished relays wrote. A test that stops or runs a relay by itself adds that output
    // here, or the key check in TearDown misses it.
    std::vector<std::string> outputs;

    RelayProcess& startRelay(const std::string& base, std::vector<std::string> flags) {
        // The command line gets only the name of the variable that holds the key; the key itself
        // is passed to RelayProcess separately.
        flags.insert(flags.begin(), {"--upstream", base, "--api-key-env", kRelayKeyVariable});
        relays.push_back(std::make_unique<RelayProcess>(flags, kKey));
        // ASSERT_TRUE cannot be used in a function that returns a value, so a relay that never got
        // ready is still returned and the test goes on, already marked as failed.
        EXPECT_TRUE(relays.back()->waitUntilReady()) << relays.back()->err();
        return *relays.back();
    }
    // Only POST bodies, in the order they arrived, so that back() is the latest completion
    // whatever else was asked of the upstream.
    std::vector<std::string> completionsSeen() const {
        std::vector<std::string> bodies;
        for (const UpstreamRequest& request : upstream.requests())
            if (request.method == "POST") bodies.push_back(request.text);
        return bodies;
    }
    void TearDown() override {
        // The relays are stopped first, so the search for the key covers all they wrote, up to
        // their last line.
        for (auto& relay : relays) {
            const ProcessResult result = relay->stop();
            outputs.push_back(result.out + result.err);
        }
        for (const std::string& text : outputs) EXPECT_EQ(text.find(kKey), std::string::npos) << "the key leaked: " << text;
    }
};

TEST_F(RelayTroubleTest, AnUnknownModelIsToldInTheChatOnceThenAnsweredPlainlyUntilACompletionClearsIt) {
    // Without --model the name in the body reaches the upstream, so each request can choose
    // between a model it has and one it lacks.
    RelayProcess& relay = startRelay(upstream.url(), {});
    const Reply told = post(relay, pluginBody());
    EXPECT_EQ(told.status, 200) << told.text;
    EXPECT_EQ(chatContent(told), kUnknownModelLine);

    const Reply again = post(relay, pluginBody());
    EXPECT_EQ(again.status, 404);
    // The second answer must be the upstream's own text, not one the relay worded anew.
    EXPECT_EQ(again.text, upstream.requests().back().answered);

    EXPECT_EQ(chatContent(post(relay, pluginBody("llama3.2"))), kUpstreamReply);  // a completion: the trouble is over
    EXPECT_EQ(chatContent(post(relay, pluginBody())), kUnknownModelLine);
    EXPECT_EQ(completionsSeen().size(), 4u);  // each went upstream

    // The relay's own line keeps the upstream's status and says what the player was told.
    EXPECT_EQ(errLines(relay, R"( completion 404 in \d+ ms, model "code-llama", told in the chat: model unknown$)", 2).size(), 2u)
        << relay.err();
    // The `$` right after the model name keeps out the lines that go on with "told in the chat".
    // Of the four requests, the first and fourth match the pattern above, the second matches this
    // one, and the third, a completion, matches neither.
    EXPECT_EQ(errLines(relay, R"( completion 404 in \d+ ms, model "code-llama"$)", 1).size(), 1u) << relay.err();
}

TEST_F(RelayTroubleTest, AStoppedServerIsToldInTheChatOnceThenTheRelays502) {
    RelayProcess& relay = startRelay(closedUpstream(), {"--model", "llama3.2"});
    const Reply told = post(relay, pluginBody());
    EXPECT_EQ(told.status, 200) << told.text;
    EXPECT_EQ(chatContent(told), kNotRunningLine);
    const Reply again = post(relay, pluginBody());
    // No upstream answer exists to pass on here, so the repeat gets the relay's own error body.
    EXPECT_EQ(again.status, 502);
    EXPECT_EQ(json::parse(again.text)["error"]["code"], "upstream_unreachable");
    EXPECT_EQ(errLines(relay, R"( completion 502 in \d+ ms, model "llama3.2", told in the chat: not running$)", 1).size(), 1u)
        << relay.err();
    // What really happened is said as before, each time.
    EXPECT_EQ(errLines(relay, "cannot be reached: ", 2).size(), 2u) << relay.err();
}

TEST_F(RelayTroubleTest, TheRelaysLinesAreTakenOutOfTheConversationBeforeItGoesUpstream) {
    // This relay has told the player nothing yet, so it can know the stored lines only by their
    // text, not by remembering that it sent them.
    RelayProcess& relay = startRelay(upstream.url(), {"--model", "llama3.2"});
    const json player = {{"content", "gg"}, {"role", "user"}};
    const json told = {{"content", kUnknownModelLine}, {"role", "assistant"}};
    const json stopped = {{"content", kNotRunningLine}, {"role", "assistant"}};
    const json reply = {{"content", "Nice shot!"}, {"role", "assistant"}};
    // Seven messages go in: the system prompt, "gg", a trouble line, "gg", the other trouble line,
    // "Nice shot!" and the goal. Five must come out, with the real assistant reply among them and
    // the order kept.
    ASSERT_EQ(post(relay, pluginBody(common::kPluginModel, {player, told, player, stopped, reply})).status, 200);
    const json sent = json::parse(completionsSeen().back());
    const json expected = json::parse(pluginBody("llama3.2", {player, player, reply}));
    EXPECT_EQ(sent["messages"], expected["messages"]);
    EXPECT_EQ(completionsSeen().back().find("quiplark-relay"), std::string::npos);
}

TEST_F(RelayTroubleTest, WithNoTroubleLinesTheUpstreamsAnswerComesBackAndTheConversationIsUntouched) {
    RelayProcess& relay = startRelay(upstream.url(), {"--no-trouble-lines"});
    // The stored trouble line would be taken out without the flag; here it must reach the
    // upstream.
    const std::string body = pluginBody(common::kPluginModel, {{{"content", kUnknownModelLine}, {"role", "assistant"}}});
    const Reply reply = post(relay, body);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.text, upstream.requests().back().answered);
    EXPECT_EQ(completionsSeen().back(), body);  // byte for byte, as without any flag
    EXPECT_EQ(errLines(relay, R"( completion 404 in \d+ ms, model "code-llama"$)", 1).size(), 1u) << relay.err();
}

// A superseded request, a refused one and a refused caller are the relay's own answers: never a chat line.
TEST_F(RelayTroubleTest, TheRelaysOwnRefusalsStaySilent) {
    RelayProcess& relay = startRelay(upstream.url(), {"--model", "slow", "--latest-only"});
    std::jthread first([&] { post(relay, pluginBody()); });  // upstream until the upstream stops
    // The second request must find the first already upstream, or it would not have to wait. This
    // gives up after 5 s.
    for (int tries = 0; tries < 500 && completionsSeen().empty(); ++tries) std::this_thread::sleep_for(10ms);
    // Declared before the thread that writes it, so it outlives that thread.
    Reply waiting;
    std::jthread second([&] { waiting = post(relay, pluginBody()); });
    // Gives the second request time to reach the relay before the third; in the other order the
    // second would be the newest and not the one superseded.
    std::this_thread::sleep_for(300ms);
    std::jthread third([&] { post(relay, pluginBody()); });
    // `waiting` is written by this thread and may be read only after the join.
    second.join();
    EXPECT_EQ(waiting.status, 409);
    EXPECT_EQ(json::parse(waiting.text)["error"]["code"], "superseded");
    EXPECT_EQ(post(relay, "{").status, 400);

    // A client of its own, because post() sends no Origin header.
    httplib::Client page("127.0.0.1", relay.port());
    const httplib::Result refused = page.Post("/v1/chat/completions", {{"Origin", "http://evil.example"}}, pluginBody("x"),
                                              "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    // The first request is held until the upstream stops, so joining before this would wait for
    // the client's 30 s timeout.
    upstream.stop();
    first.join();
    third.join();
}

TEST_F(RelayTroubleTest, TheStartNamesThePersonaFileAndThatItReplacesThePanelsPrompt) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quiplark-trouble-persona-" + std::to_string(getpid()) + ".txt");
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // relay starts.
    std::ofstream(path, std::ios::binary) << "Be brief.";
    RelayProcess& relay = startRelay(upstream.url(), {"--model", "llama3.2", "--system-prompt", path.string()});
    // The file's own name contains "persona" too, so another line naming the file would also be
    // found and fail the comparison.
    EXPECT_EQ(errLines(relay, "persona", 1),
              std::vector<std::string>{"quiplark-relay: persona: the file " + path.string() +
                                       " replaces the system prompt edited in the settings panel"});
    std::filesystem::remove(path);
}

// A file of the test's own for --log-file, removed afterwards.
class RelayLogTest : public RelayTroubleTest {
protected:
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quiplark-relay-log-" + std::to_string(getpid()) + ".log");
    // A missing file reads as an empty text.
    std::string logged() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void TearDown() override {
        // Stops the relays before the file is removed, and keeps the key check, which this
        // override would otherwise replace.
        RelayTroubleTest::TearDown();
        std::filesystem::remove(path);
    }
};

TEST_F(RelayLogTest, EveryLineTheRelayWritesGoesToTheFileTooWithTheKeyTakenOut) {
    // Text from before the start shows that the relay adds to the file and does not empty it.
    std::ofstream(path, std::ios::binary) << "an earlier run\n";
    RelayProcess& relay = startRelay(upstream.url(), {"--model", "quote-key", "--log-requests", "--log-file", path.string()});
    post(relay, pluginBody());  // a 401 that quotes the key
    post(relay, pluginBody());
    // Waits until both answers are logged, since the relay is stopped next.
    errLines(relay, " completion 401 ", 2);
    const ProcessResult result = relays.back()->stop();
    // Keeps TearDown from stopping this relay again; `relay` must not be used after this.
    relays.clear();
    outputs.push_back(result.out + result.err);

    const std::string text = logged();
    // Added to the file, the same lines: the one on standard output comes first, before the probe's.
    EXPECT_EQ(text, "an earlier run\n" + result.out + result.err);
    EXPECT_NE(text.find("quiplark-relay: upstream " + upstream.url() + ": "), std::string::npos) << text;
    EXPECT_NE(text.find("told in the chat: key refused"), std::string::npos) << text;
    // TearDown searches only the output of the processes, so the file needs its own search.
    EXPECT_EQ(text.find(kKey), std::string::npos) << text;
}

TEST_F(RelayLogTest, CheckLinesGoToTheFileAndAFileThatCannotBeOpenedStopsTheStart) {
    const ProcessResult checked =
        runRelay({"--upstream", upstream.url(), "--api-key-env", kRelayKeyVariable, "--model", "llama3.2", "--temperature-scale",
                  "0.02", "--check", "--log-file", path.string()},
                 kKey);
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    // No file was there before, so it must hold exactly what went to standard output.
    EXPECT_EQ(logged(), checked.out);
    outputs.push_back(checked.out + checked.err);

    struct Case {
        std::string file;
        std::string why;
    };
    const std::string folder = std::filesystem::temp_directory_path().string();
    const std::vector<Case> cases = {
        {folder + "/quiplark-no-such-folder/relay.log",
         "cannot open it: its folder " + folder + "/quiplark-no-such-folder is missing"},
        {folder, "cannot open it: it is a folder, not a file"},
    };
    for (const Case& c : cases) {
        // The refusal needs no key, and it must come before anything is printed to standard
        // output.
        const ProcessResult refused = runRelay({"--upstream", upstream.url(), "--log-file", c.file}, std::nullopt);
        EXPECT_TRUE(refused.exited);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "quiplark-relay: --log-file " + c.file + ": " + c.why + "\n");
    }
}

}  // namespace
}  // namespace quiplark_test
