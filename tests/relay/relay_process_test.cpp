// quiplark-relay run as a player runs it, in front of the test upstream
// (tests/upstream/), which answers as real servers do.
#include <gtest/gtest.h>

#include <httplib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/relay/plugin_request.h"
#include "tests/relay/relay_process.h"
#include "tests/upstream/test_upstream.h"

namespace quiplark_test {
namespace {

using nlohmann::json;

// Starts real relay processes in front of a TestUpstream, sends them requests through an HTTP
// client or a bare socket, and compares what the caller got, what the upstream recorded and what
// the relay wrote on standard error. RelayTest owns the upstream, the relays and the answers
// collected in `seen`. startRelay waits for the start-up probe, so request counts taken after it
// are not disturbed by it. At the end TearDown stops the relays and searches their output and
// `seen` for this key; a test that goes around call() has to add its answers itself. Log lines may
// come after the answer, so errLinesMatching polls for them.
const std::string kKey = "sk-test-relay-9d4b1e77c02a";
// What the plugin's request needs for a 200 from the test upstream: a model it knows, the key, and
// a temperature it accepts (50 * 0.02 = 1). The variable's name is passed, not the key, which
// keeps the key off the command line.
const std::vector<std::string> kPluginFlags = {"--model", "llama3.2", "--api-key-env", kRelayKeyVariable,
                                               "--temperature-scale", "0.02"};

const std::string& kPluginBody = relay_fixture::kPluginBody;

// A default Reply therefore means that no answer came. `type` is the Content-Type header with any
// parameters it carries, which is why some tests compare just its beginning.
struct Reply {
    int status = 0;  // 0: no answer (the connection was cut or refused)
    std::string type;
    std::string text;
};

// Every answer and every line the relays of a test gave, for the key check.
class RelayTest : public ::testing::Test {
protected:
    // Declared before the relays, so it is destroyed after them and outlives the processes that
    // talk to it.
    TestUpstream upstream{kKey};
    // Held by pointer so that each RelayProcess keeps its address: the references startRelay hands
    // out stay valid when a later start makes the vector grow.
    std::vector<std::unique_ptr<RelayProcess>> relays;
    // The texts that TearDown searches for the key. call() adds its answers; whatever comes by
    // another way has to be pushed by the test.
    std::vector<std::string> seen;

    // A test may start several relays, and each lives until TearDown. The key goes to the child's
    // environment by default, nullopt leaves the variable unset. EXPECT is used because a function
    // that returns a value cannot use ASSERT, so a test whose relay did not get ready runs on and
    // may fail again further down.
    RelayProcess& startRelay(std::vector<std::string> arguments, const std::optional<std::string>& key = kKey) {
        relays.push_back(std::make_unique<RelayProcess>(arguments, key));
        EXPECT_TRUE(relays.back()->waitUntilReady()) << relays.back()->err();
        return *relays.back();
    }
    std::vector<std::string> withUpstream(std::vector<std::string> flags, const std::string& base = "") {
        // An empty base means the fixture's own upstream. The pair goes to the front, so the
        // test's own flags keep their order after it.
        flags.insert(flags.begin(), {"--upstream", base.empty() ? upstream.url() : base});
        return flags;
    }
    // The same without the relay's chat lines for its troubles (relay_trouble_test.cpp), for the
    // tests of what comes back when the upstream fails or refuses.
    std::vector<std::string> plainUpstream(std::vector<std::string> flags, const std::string& base = "") {
        flags.push_back("--no-trouble-lines");
        return withUpstream(std::move(flags), base);
    }

    // One exchange over a client of its own, so no connection is reused from one call to the next.
    // A method other than "POST" is sent as a GET, without the body. When the exchange fails the
    // Reply stays at status 0 and nothing is added to `seen`.
    Reply call(const RelayProcess& relay, const std::string& method, const std::string& path, const std::string& body = "",
               const httplib::Headers& headers = {}) {
        httplib::Client client("127.0.0.1", relay.port());
        client.set_read_timeout(30, 0);
        client.set_tcp_nodelay(true);
        // The JSON goes out labelled text/plain, and the relay has to read it as JSON all the
        // same.
        httplib::Result result = method == "POST" ? client.Post(path.c_str(), headers, body, "text/plain") : client.Get(path.c_str(), headers);
        Reply reply;
        if (result) {
            reply = {result->status, result->get_header_value("Content-Type"), result->body};
            seen.push_back(reply.text);
        }
        return reply;
    }
    Reply postPlugin(const RelayProcess& relay) { return call(relay, "POST", "/v1/chat/completions", kPluginBody); }

    // The relay's own error: the OpenAI shape, its code; returns the message.
    static std::string relayError(const Reply& reply, int status, const json& code) {
        EXPECT_EQ(reply.status, status) << reply.text;
        EXPECT_EQ(reply.type.rfind("application/json", 0), 0u) << reply.type;
        // at() throws when "error" is missing, and parse() when the text is not JSON, so an answer
        // of another shape ends the test there instead of being compared further.
        const json error = json::parse(reply.text).at("error");
        std::vector<std::string> keys;
        for (const auto& [key, value] : error.items()) keys.push_back(key);
        // This JSON type keeps its keys sorted, so the list is alphabetical whatever order the
        // relay wrote them in. The comparison is of the whole list: a field too many fails as one
        // too few does.
        EXPECT_EQ(keys, (std::vector<std::string>{"code", "message", "param", "type"}));
        EXPECT_EQ(error.at("code"), code);
        return error.at("message");
    }

    // The key check that closes each test of this fixture: both output streams of each relay it
    // started, then each collected answer. Stopping comes first because the complete output is
    // known only once the process has ended.
    void TearDown() override {
        for (auto& relay : relays) {
            const ProcessResult result = relay->stop();
            for (const std::string* text : {&result.out, &result.err}) EXPECT_EQ(text->find(kKey), std::string::npos) << *text;
        }
        for (const std::string& text : seen) EXPECT_EQ(text.find(kKey), std::string::npos) << "the key leaked: " << text;
    }
};

TEST_F(RelayTest, EachFlagTakesThePluginsRequestOneStepFurtherAndTheUpstreamsAnswerComesBackUnchanged) {
    struct Step {
        std::string name;
        std::vector<std::string> flags;
        std::optional<std::string> key;
        int status;
        std::string message;  // a piece of the upstream's error message
    };
    // Each step clears the obstacle the step before ran into and meets the next one: 401 for the
    // key, 404 for the model, 400 for the temperature, then 200. A flag that had no effect would
    // stop its step at the earlier status.
    const std::vector<Step> steps = {
        {"no flags: the upstream wants a key", {}, std::nullopt, 401, "Incorrect API key provided."},
        {"a wrong key", {"--api-key-env", kRelayKeyVariable}, "sk-wrong", 401, "Incorrect API key provided."},
        {"the key: the model is unknown", {"--api-key-env", kRelayKeyVariable}, kKey, 404,
         "model \"code-llama\" not found, try pulling it first"},
        {"key and model: the temperature is too high", {"--api-key-env", kRelayKeyVariable, "--model", "llama3.2"}, kKey, 400,
         "but got 50 instead."},
        {"key, model and scale: answered", kPluginFlags, kKey, 200, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        RelayProcess& relay = startRelay(plainUpstream(step.flags), step.key);
        // The probe's request is already counted, so `before` is also the index of the record this
        // post will make. The ASSERT on the count must come before that index is used.
        const std::size_t before = upstream.requestCount();
        const Reply reply = postPlugin(relay);
        ASSERT_EQ(upstream.requestCount(), before + 1);
        EXPECT_EQ(reply.status, step.status) << reply.text;
        // Compared with the text the upstream itself recorded as sent, so a change of a single
        // byte on the way back shows, in error answers as well. The flag for plain troubles
        // matters here: without it a refusal could come back as a chat line instead.
        EXPECT_EQ(reply.text, upstream.requests()[before].answered);
        EXPECT_EQ(reply.type.rfind("application/json", 0), 0u);
        const json body = json::parse(reply.text);
        if (step.status == 200) {
            EXPECT_EQ(body["choices"][0]["message"]["content"], kUpstreamReply);
        } else {
            EXPECT_NE(body["error"]["message"].get<std::string>().find(step.message), std::string::npos) << reply.text;
        }
    }
}

TEST_F(RelayTest, WithoutFlagsTheBodyGoesUpstreamByteForByteAndNoKey) {
    RelayProcess& relay = startRelay(withUpstream({}), std::nullopt);
    postPlugin(relay);
    const UpstreamRequest received = upstream.requests().back();
    // Text against text, not parsed JSON: with nothing to rewrite, even spaces and line breaks
    // have to survive.
    EXPECT_EQ(received.text, kPluginBody);
    EXPECT_FALSE(received.authorization);
}

TEST_F(RelayTest, TheFlagsRenameTheModelScaleTheTemperatureAddTheKeyAndLeaveTheRest) {
    // The base already ends in "/v1/" and the caller's path begins with "/v1/"; the path checked
    // below shows that the two are not put one after the other.
    RelayProcess& relay = startRelay(withUpstream(kPluginFlags, upstream.url() + "/v1/"));
    // Each temperature times 0.02. The comparison is exact: 35 * 0.02 in doubles is
    // 0.7000000000000001, so a relay that sent the bare product would fail the second pair.
    const std::vector<std::pair<int, double>> cases = {{1, 0.02}, {35, 0.7}, {50, 1}, {100, 2}};
    for (const auto& [temperature, scaled] : cases) {
        json sent = json::parse(kPluginBody);
        sent["temperature"] = temperature;
        // The caller's own Authorization is not passed on.
        const Reply reply = call(relay, "POST", "/v1/chat/completions", sent.dump(), {{"Authorization", "Bearer sk-caller"}});
        ASSERT_EQ(reply.status, 200) << reply.text;
        const UpstreamRequest received = upstream.requests().back();
        EXPECT_EQ(received.path, "/v1/chat/completions");
        EXPECT_EQ(received.authorization, "Bearer " + kKey);
        // Built from what was sent with two fields replaced, so any other field that was changed,
        // lost or added fails. The JSON library holds 1 and 1.0 equal, so how a whole number is
        // written does not matter here.
        json expected = sent;
        expected["model"] = "llama3.2";
        expected["temperature"] = scaled;
        EXPECT_EQ(json::parse(received.text), expected);
    }
}

TEST_F(RelayTest, ARequestTheRelayRefusesNeverReachesTheUpstream) {
    RelayProcess& relay = startRelay(withUpstream(kPluginFlags));
    const std::size_t before = upstream.requestCount();
    struct Case {
        std::string name;
        std::string body;
        httplib::Headers headers;
        int status;
        json code;
        json param;
    };
    // The first four have a body at fault, the last two a good body and a header at fault. nullptr
    // stands for a JSON null: the relay gives no code for a plain bad request, and names a
    // parameter only where one field is to blame. The large body is 2 MiB of spaces, refused for
    // its size with 413 and not as bad JSON with 400.
    const std::vector<Case> cases = {
        {"not JSON", "{\"messages\": [", {}, 400, nullptr, nullptr},
        {"no messages", R"({"messages": []})", {}, 400, nullptr, "messages"},
        {"a negative temperature", R"({"messages": [{"role": "user", "content": "Hi"}], "temperature": -1})", {}, 400, nullptr, "temperature"},
        {"too large", std::string(2 * 1024 * 1024, ' '), {}, 413, nullptr, nullptr},
        {"a web page's request", kPluginBody, {{"Origin", "http://evil.example"}}, 403, "forbidden_caller", nullptr},
        {"a foreign Host (DNS rebinding)", kPluginBody, {{"Host", "evil.example:" + std::to_string(relay.port())}}, 403,
         "forbidden_caller", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = call(relay, "POST", "/v1/chat/completions", c.body, c.headers);
        relayError(reply, c.status, c.code);
        EXPECT_EQ(json::parse(reply.text)["error"]["param"], c.param);
    }
    // One count after the loop covers all the cases: a single request that slipped through would
    // raise it.
    EXPECT_EQ(upstream.requestCount(), before);
    // The plugin's own request still passes, through localhost too.
    EXPECT_EQ(call(relay, "POST", "/v1/chat/completions", kPluginBody, {{"Host", "localhost:" + std::to_string(relay.port())}}).status, 200);
}

TEST_F(RelayTest, ItListensOnLoopbackOnly) {
    RelayProcess& relay = startRelay(withUpstream(kPluginFlags));
    // 127.0.0.2 is this machine too, but not the address the relay listens on.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(relay.port()));
    inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    EXPECT_EQ(postPlugin(relay).status, 200);
}

TEST_F(RelayTest, StreamsModelListsAndHealthComeFromTheUpstream) {
    RelayProcess& relay = startRelay(withUpstream(kPluginFlags));
    json streamed = json::parse(kPluginBody);
    streamed["stream"] = true;
    // A streamed answer comes back whole once it has ended.
    const Reply stream = call(relay, "POST", "/v1/chat/completions", streamed.dump());
    EXPECT_EQ(stream.status, 200);
    EXPECT_EQ(stream.type, "text/event-stream");
    // Equal to the upstream's two parts joined: nothing missing between them, nothing added.
    EXPECT_EQ(stream.text, kStreamFirst + kStreamRest);

    const Reply models = call(relay, "GET", "/v1/models");
    ASSERT_EQ(models.status, 200);
    EXPECT_EQ(json::parse(models.text)["data"][0]["id"], "llama3.2");
    // The key goes with a GET as well, not just with completions.
    EXPECT_EQ(upstream.requests().back().authorization, "Bearer " + kKey);

    // /health answers 200 both times, since it tells of the relay; what the upstream said stands
    // in `upstream_status`, 200 with the key and 401 without. The origin is shown without the
    // "/v1" that was given in the flag.
    for (const auto& [key, upstreamStatus] : std::vector<std::pair<std::optional<std::string>, int>>{{kKey, 200}, {std::nullopt, 401}}) {
        std::vector<std::string> flags;
        if (key) flags = {"--api-key-env", kRelayKeyVariable};
        RelayProcess& checked = startRelay(withUpstream(flags, upstream.url() + "/v1"), key);
        const Reply health = call(checked, "GET", "/health");
        EXPECT_EQ(health.status, 200);
        EXPECT_EQ(json::parse(health.text), (json{{"status", "ok"}, {"upstream", upstream.url()}, {"upstream_status", upstreamStatus}}));
    }
}

TEST_F(RelayTest, AnUpstreamThatRefusesGives502NamingOnlyItsOrigin) {
    // Started and stopped just to get an address where nothing listens any more; its URL is read
    // while it still runs.
    TestUpstream gone;
    const std::string closed = gone.url();
    gone.stop();
    RelayProcess& relay = startRelay(plainUpstream(kPluginFlags, closed + "/v1"));
    // A completion and a health check must give the same error. The whole message is compared, so
    // the "/v1" of the configured base would show if it were named.
    for (const Reply& reply : {postPlugin(relay), call(relay, "GET", "/health")})
        EXPECT_EQ(relayError(reply, 502, "upstream_unreachable"), "The upstream " + closed + " cannot be reached: ECONNREFUSED");
}

TEST_F(RelayTest, AnUpstreamThatDoesNotAnswerInTimeGives504) {
    // The test upstream behaves according to the model name it receives, and --model puts that
    // name into the plugin's request. Here "slow" outlasts the 300 ms allowed, and the message has
    // to quote that same number.
    RelayProcess& relay = startRelay(plainUpstream({"--api-key-env", kRelayKeyVariable, "--temperature-scale", "0.02", "--model", "slow", "--upstream-timeout", "300"}));
    EXPECT_EQ(relayError(postPlugin(relay), 504, "upstream_timeout"), "The upstream " + upstream.url() + " did not answer within 300 ms");
}

TEST_F(RelayTest, AnAnswerThatStallsOrIsCutAfterItBeganIsCutOffAndTheRelayServesOn) {
    // The stall's bound on silence is the one under test, and it holds before
    // the answer too: it leaves room for the answer's head on a loaded
    // machine. The cut needs no bound of its own.
    for (const auto& [model, timeout] : std::vector<std::pair<std::string, std::string>>{{"stall", "3000"}, {"cut", "60000"}}) {
        SCOPED_TRACE(model);
        RelayProcess& relay = startRelay(plainUpstream({"--api-key-env", kRelayKeyVariable, "--temperature-scale", "0.02", "--model", model, "--upstream-timeout", timeout}));
        const Reply reply = postPlugin(relay);
        // The answer had begun, so its status can no longer be turned into an error. The caller
        // must see a broken connection, not a shortened 200 that looks complete.
        EXPECT_EQ(reply.status, 0) << "an answer came: " << reply.status << " " << reply.text;
        // Sent to the same relay: the broken answer must end neither the process nor its ability
        // to serve.
        EXPECT_EQ(call(relay, "GET", "/v1/models").status, 200);
        EXPECT_NE(relay.err().find("the answer from " + upstream.url() + " broke off"), std::string::npos) << relay.err();
    }
}

TEST_F(RelayTest, ATenMegabyteAnswerComesBackWhole) {
    RelayProcess& relay = startRelay(plainUpstream({"--api-key-env", kRelayKeyVariable, "--temperature-scale", "0.02", "--model", "big"}));
    const Reply reply = postPlugin(relay);
    EXPECT_EQ(reply.status, 200);
    // The upstream's own type comes through, so an answer that is not JSON is passed back too.
    EXPECT_EQ(reply.type, "text/plain");
    EXPECT_EQ(reply.text, std::string(kBigAnswerBytes, 'x'));
}

TEST_F(RelayTest, ACommandLineItCannotUseStopsItWithAMessageAndNoOutput) {
    const std::vector<std::string> up = {"--upstream", "http://127.0.0.1:9"};
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> key;
        std::string error;
    };
    // nullopt leaves the variable unset, "" sets it to nothing; both must give the same message.
    // Two of the URLs hold the key, to show that a refusal does not print the address it refuses.
    const std::vector<Case> cases = {
        {{"--upstream", "http://127.0.0.1:9", "--api-key-env", kRelayKeyVariable}, std::nullopt, "is unset or empty"},
        {{"--upstream", "http://127.0.0.1:9", "--api-key-env", kRelayKeyVariable}, "", "is unset or empty"},
        {{"--upstream", "http://127.0.0.1:9", "--api-key-env", kRelayKeyVariable}, kKey + "\nX-Other: 1", "cannot go in an HTTP header"},
        {{"--upstream", "http://user:" + kKey + "@127.0.0.1:9"}, std::nullopt, "must not hold a user name or password"},
        {{"--upstream", "127.0.0.1:9?key=" + kKey}, std::nullopt, "must be an http:// or https:// URL"},
        {{"--upstream", "http://127.0.0.1:9", "--temperature-scale=-1"}, std::nullopt, "--temperature-scale must be a number above 0"},
        {{"--upstream", "http://127.0.0.1:9", "--upstream-timeout", "0"}, std::nullopt, "--upstream-timeout must be an integer"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = runRelay(c.arguments, c.key);
        // Status 2 is how the relay ends on a command line it cannot use; `exited` rules out an
        // end by a signal.
        EXPECT_TRUE(result.exited && result.status == 2) << c.error;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("quiplark-relay: "), std::string::npos);
        EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
        // These processes are not in `relays`, so TearDown sees their output only if it is added
        // here.
        seen.push_back(result.err);
    }
}


// The lines of the relay's standard error that match `pattern`, once there
// are at least `count` of them (or 10 s have passed): the per-completion line
// is written as the answer goes out, and read by another thread.
std::vector<std::string> errLinesMatching(const RelayProcess& relay, const std::string& pattern, std::size_t count) {
    // The pattern is searched for anywhere in a line; callers that mean the whole line add ^ and
    // $.
    const std::regex line(pattern);
    std::vector<std::string> found;
    // 500 looks 20 ms apart make the 10 s. With a count of 0 the first look returns: a snapshot,
    // used for a starting count or to show that no such line is there.
    for (int tries = 0; tries < 500; ++tries) {
        // err() gives everything written since the start, so without clearing, the lines of
        // earlier looks would be counted again.
        found.clear();
        for (const std::string& one : linesOf(relay.err()))
            if (std::regex_search(one, line)) found.push_back(one);
        // More lines than asked for are returned as well. That is why callers compare the exact
        // size: it catches a line too many among those written so far.
        if (found.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return found;
}

// The plugin's body with its user message replaced, to tell requests apart.
std::string pluginBodySaying(const std::string& user) {
    json body = json::parse(kPluginBody);
    // Message 0 is the system prompt, message 1 the user's text.
    body["messages"][1]["content"] = user;
    return body.dump(2);
}

// The bodies of the completions the upstream got (the start-up probe's GET not among them).
std::vector<std::string> completionsSeen(const TestUpstream& upstream) {
    // In the order the upstream recorded them, so back() is the latest and the index tells which
    // came first.
    std::vector<std::string> bodies;
    for (const UpstreamRequest& request : upstream.requests())
        if (request.method == "POST" && request.path == "/v1/chat/completions") bodies.push_back(request.text);
    return bodies;
}

// A file of the test's own for --system-prompt, removed afterwards.
class PersonaTest : public RelayTest {
protected:
    // The process id in the name keeps test programs that run at the same time off each other's
    // file.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("quiplark-relay-persona-" + std::to_string(getpid()) + ".txt");
    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the next request goes out. Binary mode keeps the bytes as given, which the tests with
    // broken UTF-8 rely on.
    void write(const std::string& text) const { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
    void TearDown() override {
        // The relays are stopped before the file goes, so none of them can find it missing and add
        // a notice during the clean-up.
        RelayTest::TearDown();
        std::filesystem::remove(path);
    }
    // The plugin's body as the relay with kPluginFlags sends it, the persona in its system message.
    static std::string sentWithPersona(const std::string& persona) {
        // The result is compared as text, so the key order counts: ordered_json keeps the caller's
        // order where the plain type would sort the keys.
        nlohmann::ordered_json expected = nlohmann::ordered_json::parse(kPluginBody);
        expected["messages"][0]["content"] = persona;
        expected["model"] = "llama3.2";
        // An integer, so it is written as "1": the relay has to send 50 * 0.02 in that form and
        // not as "1.0".
        expected["temperature"] = 1;
        return expected.dump();
    }
};

TEST_F(PersonaTest, TheFilesTextIsTheSystemPromptUpstreamAndAnEditReachesTheNextRequest) {
    // The last line break belongs to the prompt: it is expected upstream too, so the relay may not
    // trim the file.
    write("You are Zephyr, a smug goalkeeper.\nAnswer in five words.\n");
    std::vector<std::string> flags = kPluginFlags;
    flags.insert(flags.end(), {"--system-prompt", path.string()});
    RelayProcess& relay = startRelay(withUpstream(flags));
    ASSERT_EQ(postPlugin(relay).status, 200);
    // Byte for byte: keys, order and numbers as the caller wrote them, the prompt the file's.
    EXPECT_EQ(completionsSeen(upstream).back(), sentWithPersona("You are Zephyr, a smug goalkeeper.\nAnswer in five words.\n"));
    // No restart and no signal in between: the changed file must be noticed by the very next
    // request.
    write("Du bist Zephyr. Antworte kurz und frech.");
    ASSERT_EQ(postPlugin(relay).status, 200);
    EXPECT_EQ(completionsSeen(upstream).back(), sentWithPersona("Du bist Zephyr. Antworte kurz und frech."));
}

TEST_F(PersonaTest, AFileThatBreaksWhileItRunsKeepsItsLastTextAndSaysSoOnce) {
    write("Be smug.");
    std::vector<std::string> flags = kPluginFlags;
    flags.insert(flags.end(), {"--system-prompt", path.string()});
    RelayProcess& relay = startRelay(withUpstream(flags));
    const std::string kept = "the relay keeps sending the text it last read from it";
    std::filesystem::remove(path);
    // Three requests meet the same missing file, and each is still answered with the text read
    // earlier. The single line expected below shows that the notice is for the change and not for
    // each request.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(postPlugin(relay).status, 200);
        EXPECT_EQ(completionsSeen(upstream).back(), sentWithPersona("Be smug."));
    }
    EXPECT_EQ(errLinesMatching(relay, kept, 1),
              std::vector<std::string>{"quiplark-relay: the system prompt file " + path.string() + " is missing now; " + kept});
    // A readable file again: its new text is used at once and replaces the one that was kept, so
    // the next break must fall back to "Be kind." and not to "Be smug.".
    write("Be kind.");
    ASSERT_EQ(postPlugin(relay).status, 200);
    EXPECT_EQ(completionsSeen(upstream).back(), sentWithPersona("Be kind."));
    // The literal is in two parts because the f after \xF6 is a hexadecimal digit and would be
    // read as part of the escape. The lone byte F6 is not UTF-8, so this is a file that exists but
    // cannot be used.
    write("Sei h\xF6" "flich.");
    ASSERT_EQ(postPlugin(relay).status, 200);
    EXPECT_EQ(completionsSeen(upstream).back(), sentWithPersona("Be kind."));
    // One notice for each break, one for the mend between them.
    EXPECT_EQ(errLinesMatching(relay, kept, 2).size(), 2u);
    EXPECT_EQ(errLinesMatching(relay, "can be used again", 1).size(), 1u);
}

TEST_F(PersonaTest, AFileItCannotUseStopsTheStartWithOneLine) {
    // Each function puts the file into its bad state just before the relay starts. In the second
    // the stray byte follows five others (three letters, a space, an h), hence byte 5.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { std::filesystem::remove(path); }, "the file is missing"},
        {[&] { write("Sei h\xF6" "flich."); }, "the file is not UTF-8 text (at byte 5)"},
    };
    for (const auto& [make, error] : cases) {
        make();
        const ProcessResult result = runRelay({"--upstream", upstream.url(), "--system-prompt", path.string()}, std::nullopt);
        EXPECT_TRUE(result.exited && result.status == 2) << result.err;
        EXPECT_EQ(result.out, "");
        // The whole of standard error is compared: one line, no usage text after it.
        EXPECT_EQ(result.err, "quiplark-relay: --system-prompt " + path.string() + ": " + error + "\n");
    }
    EXPECT_TRUE(completionsSeen(upstream).empty());
}

// `at` is taken on a steady clock, so the order of two answers can be told even if the system time
// is set in between.
struct TimedReply {
    Reply reply;
    std::chrono::steady_clock::time_point at;
};

// A completion posted on a thread of its own; its answer and when it came.
std::future<TimedReply> postLater(int port, std::string body) {
    // launch::async makes the request start now; a deferred task would not run before get(). The
    // thread touches neither the fixture nor `seen`, so the test has to add these answers itself.
    // A future from std::async also waits for its thread when destroyed, so a test that ends early
    // still waits for open requests.
    return std::async(std::launch::async, [port, body = std::move(body)] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(30, 0);
        const httplib::Result result = client.Post("/v1/chat/completions", body, "text/plain");
        // Taken right after the answer came, on the waiting thread, so the order in which the test
        // later calls get() does not change the times.
        TimedReply timed{{}, std::chrono::steady_clock::now()};
        if (result) timed.reply = {result->status, result->get_header_value("Content-Type"), result->body};
        return timed;
    });
}

TEST_F(RelayTest, WithLatestOnlyTheOneWaitingWhenANewerComesIsAnsweredAtOnceAndNeverSent) {
    std::vector<std::string> flags = kPluginFlags;
    flags.push_back("--latest-only");
    RelayProcess& relay = startRelay(withUpstream(flags));
    // Set after the relay is ready, so the start-up probe is not held up. One second leaves room
    // for the 300 ms wait below while the first request is still upstream.
    upstream.setAnswerDelay(std::chrono::seconds(1));
    std::future<TimedReply> first = postLater(relay.port(), pluginBodySaying("goal"));
    // Waits, up to 5 s, until the first request has really arrived upstream. Without this the
    // second could overtake it, and another request would be the one replaced.
    for (int tries = 0; tries < 500 && completionsSeen(upstream).empty(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(completionsSeen(upstream).size(), 1u);
    std::future<TimedReply> second = postLater(relay.port(), pluginBodySaying("kick-off"));
    // Time for the second to reach the relay and wait there; the first is still upstream.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::future<TimedReply> third = postLater(relay.port(), pluginBodySaying("clear"));
    const TimedReply superseded = second.get();
    const TimedReply delivered = first.get();
    const TimedReply latest = third.get();
    for (const TimedReply* timed : {&superseded, &delivered, &latest}) seen.push_back(timed->reply.text);

    EXPECT_EQ(relayError(superseded.reply, 409, "superseded"),
              "A newer request came while this one waited for the upstream, so this one was not sent (quiplark-relay --latest-only)");
    // The answer to the replaced request must come ahead of the first one's, so the relay gave it
    // as soon as the third arrived and not when the upstream became free.
    EXPECT_LT(superseded.at, delivered.at) << "the superseded one waited for the one upstream";
    EXPECT_EQ(delivered.reply.status, 200);
    EXPECT_EQ(latest.reply.status, 200);
    EXPECT_EQ(json::parse(latest.reply.text)["choices"][0]["message"]["content"], kUpstreamReply);
    // Two bodies, not three: "kick-off" is missing from what the upstream received, and "clear"
    // went after "goal".
    const std::vector<std::string> sent = completionsSeen(upstream);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(json::parse(sent[0])["messages"][1]["content"], "goal");
    EXPECT_EQ(json::parse(sent[1])["messages"][1]["content"], "clear");
    EXPECT_EQ(errLinesMatching(relay, " completion 409 superseded by a newer one while it waited, not sent$", 1).size(), 1u);
}

TEST_F(RelayTest, EachCompletionAnsweredGivesOneLineWithoutTheRequestsContentOrKeyAndQuietTurnsThemOff) {
    std::vector<std::string> flags = kPluginFlags;
    flags.push_back("--log-requests");
    RelayProcess& relay = startRelay(plainUpstream(flags));
    ASSERT_EQ(postPlugin(relay).status, 200);
    ASSERT_EQ(call(relay, "POST", "/v1/chat/completions", R"({"messages": []})").status, 400);
    const std::string time = R"(^quiplark-relay: \d\d:\d\d:\d\d )";
    // Both lines are waited for together; in what follows index 0 is the answered request and
    // index 1 the refused one.
    const std::vector<std::string> lines = errLinesMatching(relay, time + "completion ", 2);
    ASSERT_EQ(lines.size(), 2u) << relay.err();
    // The plugin asked for "code-llama", but the line names the model that was sent upstream.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(time + R"(completion 200 in \d+ ms, model "llama3\.2"$)"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(time + "completion 400 refused by the relay's check, not sent$"))) << lines[1];
    // The reply only in its own line (the next test), the request's content in none.
    for (const std::string& line : linesOf(relay.err())) {
        // "scored a goal" is a piece of the user's message in the plugin's body.
        EXPECT_EQ(line.find("scored a goal"), std::string::npos) << line;
        if (line.rfind("quiplark-relay: replied ", 0) != 0) {
            EXPECT_EQ(line.find(kUpstreamReply), std::string::npos) << line;
        }
    }
    // The upstream's own refusal is a completion answered too: its status, the model sent.
    RelayProcess& unknownModel = startRelay(plainUpstream({"--api-key-env", kRelayKeyVariable}));
    ASSERT_EQ(postPlugin(unknownModel).status, 404);
    EXPECT_EQ(errLinesMatching(unknownModel, time + R"(completion 404 in \d+ ms, model "code-llama"$)", 1).size(), 1u)
        << unknownModel.err();

    // --quiet: no such lines, but the relay's errors still come.
    TestUpstream gone;
    const std::string closed = gone.url();
    gone.stop();
    RelayProcess& quiet = startRelay(plainUpstream({"--quiet", "--api-key-env", kRelayKeyVariable}, closed));
    // Two failed requests give two error lines: unlike the notice about the prompt file, these are
    // written for each request.
    ASSERT_EQ(postPlugin(quiet).status, 502);
    ASSERT_EQ(postPlugin(quiet).status, 502);
    EXPECT_EQ(errLinesMatching(quiet, "cannot be reached: ECONNREFUSED", 2).size(), 2u) << quiet.err();
    // A count of 0 takes a single look, after the two error lines of the same requests have
    // already been seen.
    EXPECT_TRUE(errLinesMatching(quiet, time + "completion ", 0).empty()) << quiet.err();
}

// --log-requests: a line with the reply of each 200 answer passed back, in
// the window and in the log, on one line, the key taken out; none for a
// trouble told in the chat, none without --log-requests.
TEST_F(RelayTest, WithLogRequestsEachReplyPassedBackHasALineInTheWindowAndTheLogWithoutTheKey) {
    const std::filesystem::path log = std::filesystem::temp_directory_path() / ("relay-replies-" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(log);
    // No --model here, so the name that `ask` puts into the body reaches the upstream and picks
    // its answer.
    const std::vector<std::string> flags = {"--api-key-env", kRelayKeyVariable, "--temperature-scale", "0.02"};
    std::vector<std::string> logging = flags;
    logging.insert(logging.end(), {"--log-requests", "--log-file", log.string()});
    RelayProcess& relay = startRelay(withUpstream(logging));
    // Returns just the status. The relay runs with its chat lines on, so a trouble upstream can
    // still give the caller a 200.
    const auto ask = [this](const RelayProcess& to, const std::string& model, bool stream = false) {
        json body = json::parse(kPluginBody);
        body["model"] = model;
        if (stream) body["stream"] = true;
        return call(to, "POST", "/v1/chat/completions", body.dump(2)).status;
    };
    const std::string replied = "^quiplark-relay: replied ";
    ASSERT_EQ(ask(relay, "llama3.2"), 200);
    // Waiting for the reply's line before the next request keeps the lines in the order of the
    // requests, which the comparison with `expected` relies on.
    ASSERT_EQ(errLinesMatching(relay, replied, 1).size(), 1u) << relay.err();
    ASSERT_EQ(ask(relay, "quote-key-reply"), 200);
    // Makes sure the upstream really sent the key. Otherwise its absence further down would prove
    // nothing.
    EXPECT_NE(upstream.requests().back().answered.find(kKey), std::string::npos) << "the upstream did not quote it";
    ASSERT_EQ(errLinesMatching(relay, replied, 2).size(), 2u) << relay.err();
    ASSERT_EQ(ask(relay, "llama3.2", true), 200);
    ASSERT_EQ(errLinesMatching(relay, replied, 3).size(), 3u) << relay.err();
    // A trouble told in the chat: the completion's line says so, and no reply line comes.
    ASSERT_EQ(ask(relay, "no-such-model"), 200);
    ASSERT_EQ(errLinesMatching(relay, R"(completion 404 in \d+ ms, model "no-such-model", told in the chat: model unknown$)", 1).size(), 1u)
        << relay.err();
    // In the raw string \n is a backslash and an n: the relay must write the reply's line break in
    // that form. Written as it came, the rest of the reply would stand on a line of its own and
    // look like one of the relay's.
    const std::vector<std::string> expected = {
        R"(quiplark-relay: replied "Nice shot, Ada!")",
        R"(quiplark-relay: replied "Your key is [key], right?\nquiplark-relay: a line of the model's own")",
        "quiplark-relay: replied with no reply text the plugin can read: the answer is streamed",
    };
    // Compared as a whole list, so a fourth line for the trouble told in the chat would fail.
    EXPECT_EQ(errLinesMatching(relay, replied, 3), expected) << relay.err();
    // Each after its completion's line.
    const std::vector<std::string> lines = linesOf(relay.err());
    const auto first = std::find(lines.begin(), lines.end(), expected[0]);
    ASSERT_NE(first, lines.end());
    // Looking one line back is possible because the probe's line, which startRelay waited for,
    // stands before any reply.
    EXPECT_TRUE(std::regex_search(*(first - 1), std::regex(R"(completion 200 in \d+ ms, model "llama3\.2"$)"))) << *(first - 1);
    for (const std::string& line : lines) EXPECT_NE(line.rfind("quiplark-relay: a line of the model's own", 0), 0u) << line;
    // The log holds the same lines.
    std::ifstream file(log, std::ios::binary);
    const std::string logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> loggedReplies;
    for (const std::string& line : linesOf(logged))
        if (line.rfind("quiplark-relay: replied ", 0) == 0) loggedReplies.push_back(line);
    EXPECT_EQ(loggedReplies, expected) << logged;
    // TearDown searches output and answers but not this file, so the key is looked for here.
    EXPECT_EQ(logged.find(kKey), std::string::npos) << logged;
    std::filesystem::remove(log);

    // Without --log-requests the window shows the completion's line only.
    RelayProcess& plain = startRelay(withUpstream(flags));
    ASSERT_EQ(ask(plain, "quote-key-reply"), 200);
    ASSERT_EQ(errLinesMatching(plain, R"(completion 200 in \d+ ms, model "quote-key-reply"$)", 1).size(), 1u) << plain.err();
    EXPECT_EQ(plain.err().find("replied"), std::string::npos) << plain.err();
    // TearDown looks for the key in every answer and line.
}

// "[[[...1...]]]": `levels` arrays, one inside the other.
std::string nested(std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

// The plugin's body with `value` as a field of its own, written as text.
std::string pluginBodyWith(const std::string& value) {
    // Put in right after the opening brace, as text, so even a very deep value needs no JSON tree
    // in the test. The body's own brace is one level: nested(255) makes 256 in all, nested(256)
    // makes 257.
    std::string body = kPluginBody;
    return body.insert(1, "\n  \"extra\": " + value + ",");
}

TEST_F(RelayTest, ABodyNestedPastTheBoundIsRefusedWith400BeforeItIsReadAndTheRelayServesOn) {
    // The rewrite copies the body: 60,000 levels ended the relay with --model, 500,000 without.
    for (const std::vector<std::string>& flags : {kPluginFlags, std::vector<std::string>{"--api-key-env", kRelayKeyVariable}}) {
        RelayProcess& relay = startRelay(plainUpstream(flags));
        const std::size_t before = upstream.requestCount();
        struct Case {
            std::string name;
            std::string body;
        };
        // One body is just past the bound, the others far past it, with arrays, with objects and
        // inside a message. The last is not even closed, yet must get the message about depth and
        // not one about bad JSON: the depth is judged before the text is parsed.
        const std::vector<Case> cases = {
            {"one past the bound in a field", pluginBodyWith(nested(256))},
            {"60,000 deep in a field", pluginBodyWith(nested(60000))},
            {"objects 60,000 deep", pluginBodyWith([] {
                 std::string text;
                 for (int i = 0; i < 60000; ++i) text += "{\"a\":";
                 return text + "1" + std::string(60000, '}');
             }())},
            {"a message's content 100,000 deep", R"({"messages": [{"role": "user", "content": )" + nested(100000) + "}]}"},
            {"the whole body 500,000 deep, unclosed", std::string(500000, '[')},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Reply reply = call(relay, "POST", "/v1/chat/completions", c.body);
            EXPECT_EQ(relayError(reply, 400, nullptr), "The request body nests arrays and objects deeper than 256 levels");
        }
        EXPECT_EQ(upstream.requestCount(), before);
        // At the bound it is a body like any other, rewritten and sent.
        EXPECT_EQ(call(relay, "POST", "/v1/chat/completions", pluginBodyWith(nested(255))).status, flags == kPluginFlags ? 200 : 404);
        // Counted from the same `before` as the refused bodies, so exactly one request, the one at
        // the bound, has gone upstream.
        ASSERT_EQ(upstream.requestCount(), before + 1);
        EXPECT_NE(upstream.requests().back().text.find(nested(255)), std::string::npos);
        // Without --model the upstream does not know "code-llama", hence the 404: the request got
        // through, and the refusal is the upstream's.
        EXPECT_EQ(postPlugin(relay).status, flags == kPluginFlags ? 200 : 404);
    }
}

TEST_F(RelayTest, AnAnswerPastABoundIsA502NamingItOneAtTheBoundComesBackAndTheRelayServesOn) {
    struct Case {
        std::string model;
        std::string code;
        std::string message;
    };
    // 67108864 bytes are 64 MiB. The two bounds have codes of their own, so a caller can tell an
    // answer that is too long from one that is too deep.
    const std::vector<Case> cases = {
        {"huge", "upstream_unreachable", "The upstream " + upstream.url() + " answered with more than 67108864 bytes"},
        {"deep", "upstream_answer_too_deep",
         "The upstream " + upstream.url() + " answered with JSON nested deeper than 256 levels, the relay's bound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        RelayProcess& relay = startRelay(plainUpstream({"--api-key-env", kRelayKeyVariable, "--temperature-scale", "0.02", "--model", c.model}));
        // Twice, so the second request shows that the relay is still there after the first and
        // that the bound holds again.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(relayError(postPlugin(relay), 502, c.code), c.message);
        // The message serves as the pattern here; its dots match any character, themselves
        // included.
        EXPECT_EQ(errLinesMatching(relay, c.message, 2).size(), 2u) << relay.err();
        EXPECT_EQ(call(relay, "GET", "/v1/models").status, 200);
    }
    // At the bound it comes back whole.
    RelayProcess& relay = startRelay(plainUpstream({"--api-key-env", kRelayKeyVariable, "--temperature-scale", "0.02", "--model", "at-bound"}));
    const Reply whole = postPlugin(relay);
    EXPECT_EQ(whole.status, 200);
    // One byte less than kHugeAnswerBytes must pass. Just the length is compared.
    EXPECT_EQ(whole.text.size(), kHugeAnswerBytes - 1);
}

TEST_F(RelayTest, TheKeyIsInNoLineAndNoAnswerWhenACallerOrTheUpstreamSendsItsText) {
    // A caller that names the key as its model: the lines print the model, the upstream's 404 quotes it.
    RelayProcess& relay = startRelay(plainUpstream({"--api-key-env", kRelayKeyVariable, "--log-requests"}));
    json body = json::parse(kPluginBody);
    // Without --model the relay passes the caller's model on, so the key's text travels in the
    // request, in the upstream's answer and in the relay's own lines.
    body["model"] = kKey;
    const Reply unknown = call(relay, "POST", "/v1/chat/completions", body.dump());
    EXPECT_EQ(unknown.status, 404);
    EXPECT_NE(unknown.text.find(R"(model \"[key]\" not found)"), std::string::npos) << unknown.text;
    // Shows that the upstream did quote the key, so the "[key]" above was put there by the relay.
    EXPECT_NE(upstream.requests().back().answered.find(kKey), std::string::npos) << "the upstream did not quote it";
    EXPECT_EQ(errLinesMatching(relay, R"(relayed model "\[key\]", temperature 50, authorization present)", 1).size(), 1u) << relay.err();
    EXPECT_EQ(errLinesMatching(relay, R"(completion 404 in \d+ ms, model "\[key\]"$)", 1).size(), 1u) << relay.err();

    // A hosted service's 401 that quotes the key it got.
    RelayProcess& quoted = startRelay(plainUpstream({"--api-key-env", kRelayKeyVariable, "--temperature-scale", "0.02", "--model", "quote-key"}));
    const Reply refused = postPlugin(quoted);
    EXPECT_EQ(refused.status, 401);
    // The whole message is compared: the key is replaced and the text around it is left as it was.
    EXPECT_EQ(json::parse(refused.text)["error"]["message"],
              "Incorrect API key provided: [key]. You can find your API key at https://platform.example/account/api-keys.");
    // TearDown looks for the key in every answer and line.
}

TEST_F(RelayTest, EachRefusedCallerLeavesOneLineWithItsOriginOrHostAndNeverItsBody) {
    RelayProcess& relay = startRelay(withUpstream(kPluginFlags));
    const std::string port = std::to_string(relay.port());
    EXPECT_EQ(call(relay, "POST", "/v1/chat/completions", kPluginBody, {{"Origin", "http://evil.example"}}).status, 403);
    // A host name that merely begins with "localhost" is a foreign one: the name has to be
    // compared as a whole.
    EXPECT_EQ(call(relay, "GET", "/v1/models", "", {{"Host", "localhost.evil.example:" + port}}).status, 403);
    EXPECT_EQ(postPlugin(relay).status, 200);
    const std::vector<std::string> lines = errLinesMatching(relay, "^quiplark-relay: refused ", 2);
    // Exactly two lines: the request that was served leaves none of this kind.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         R"(quiplark-relay: refused POST "/v1/chat/completions" with Origin "http://evil.example": a web page's request, not served)",
                         R"(quiplark-relay: refused GET "/v1/models" with Host "localhost.evil.example:)" + port +
                             R"(": not addressed to this machine, not served)"}))
        << relay.err();
    for (const std::string& line : linesOf(relay.err())) EXPECT_EQ(line.find("scored a goal"), std::string::npos) << line;
}

// A request written on the wire as it stands, the connection closed after
// its answer: the status, the content type and the body.
Reply rawCall(int port, const std::string& wire) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Reply reply;
    // send() is tried only once connect() has worked, and a request sent in part counts as a
    // failure too; both give the empty Reply with status 0.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(wire.size())) {
        close(fd);
        return reply;
    }
    // Keeps the test from hanging: after 30 s without data recv() fails, and what has come by then
    // is looked at.
    timeval bound{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    std::string answer;
    char buffer[4096];
    // Reads until the relay closes the connection, so the request has to ask for that; wireRequest
    // adds the header for it.
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    std::smatch head;
    // An answer without a proper status line counts as none.
    if (!std::regex_search(answer, head, std::regex(R"(^HTTP/1\.1 (\d+) [^\r]*\r\n)"))) return reply;
    reply.status = std::stoi(head[1]);
    std::smatch type;
    // Header names may come in any case, so the search ignores it.
    if (std::regex_search(answer, type, std::regex(R"(\r\nContent-Type: ([^\r]*)\r\n)", std::regex::icase))) reply.type = type[1];
    const auto end = answer.find("\r\n\r\n");
    // The body is everything after the first empty line, just as it came: a chunked answer would
    // keep its chunk sizes.
    if (end != std::string::npos) reply.text = answer.substr(end + 4);
    return reply;
}

// Puts the target and the headers on the wire unchanged, so a test can send ".." or two Host
// lines, which an HTTP client might tidy up. A POST gets its type and length; no Host is added.
std::string wireRequest(const std::string& method, const std::string& target, const std::vector<std::string>& headers,
                        const std::string& body = "") {
    std::string wire = method + " " + target + " HTTP/1.1\r\n";
    for (const std::string& header : headers) wire += header + "\r\n";
    if (method == "POST") wire += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return wire + "Connection: close\r\n\r\n" + body;
}

TEST_F(RelayTest, OnlyTheRelaysOwnPathsReachTheUpstreamAndEveryOtherIsRefusedWithALine) {
    RelayProcess& relay = startRelay(withUpstream(kPluginFlags));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(relay.port());
    struct Case {
        std::string target;
        std::string sent;  // the target upstream; empty: refused, nothing sent
    };
    // In the refused targets the step upwards is written plain, encoded, half encoded, or behind a
    // zero byte. The accepted ones show that a model name is decoded once and encoded anew: "="
    // arrives as %3D, and three encoded dots arrive as "...", an ordinary name where two would be
    // a step upwards. The query of /v1/models is dropped.
    const std::vector<Case> cases = {
        // Another path of the upstream with the key, in every shape tried.
        {"/v1/models/..%2F..%2Fadmin", ""},
        {"/v1/models/..%2f..%2fadmin%3Fx=1", ""},
        {"/v1/models/%2e%2e/%2e%2e/admin", ""},
        {"/v1/models/%2E%2E%2F%2E%2E%2Fadmin", ""},
        {"/v1/models/../../admin", ""},
        {"/v1/models/%00/../../admin", ""},
        {"/v1/models/llama%00", ""},
        {"/v1/models/a%2Fb", ""},
        {"/v1/../admin", ""},
        {"/admin", ""},
        {"http://127.0.0.1:9/admin", ""},
        // One segment, encoded as such: the upstream's model path and no other.
        {"/v1/models/llama3.2", "/v1/models/llama3.2"},
        {"/v1/models/llama3.2:latest", "/v1/models/llama3.2:latest"},
        {"/v1/models/llama%3Fadmin=1", "/v1/models/llama%3Fadmin%3D1"},
        {"/v1/models/%2e%2e%2e", "/v1/models/..."},
        {"/v1/models?path=/admin", "/v1/models"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::size_t before = upstream.requestCount();
        const Reply reply = rawCall(relay.port(), wireRequest("GET", c.target, {host}));
        seen.push_back(reply.text);
        if (c.sent.empty()) {
            EXPECT_EQ(relayError(reply, 404, "unknown_url").rfind("Invalid URL (GET ", 0), 0u);
            EXPECT_EQ(upstream.requestCount(), before) << upstream.requests().back().target;
            continue;
        }
        ASSERT_EQ(upstream.requestCount(), before + 1);
        // The target as the upstream received it, encoding included, since a decoded path would
        // hide the difference being tested.
        EXPECT_EQ(upstream.requests().back().target, c.sent);
        EXPECT_EQ(upstream.requests().back().authorization, "Bearer " + kKey);
    }
    const std::vector<std::string> lines = errLinesMatching(relay, "^quiplark-relay: refused GET ", 11);
    // Eleven is the number of cases above with an empty `sent`; a refused target added there has
    // to be counted here too.
    ASSERT_EQ(lines.size(), 11u) << relay.err();
    EXPECT_EQ(lines.front(), R"(quiplark-relay: refused GET "/v1/models/..%2F..%2Fadmin": not a path the relay passes on, not sent)");
}

// Each check alone, for a GET (an image's address) and a POST (a form or a
// script): removing any one of them fails its two cases.
TEST_F(RelayTest, ABrowsersRequestFromAnotherSiteIsRefusedWhateverItLacksAndNeverReachesTheUpstream) {
    RelayProcess& relay = startRelay(withUpstream(kPluginFlags));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(relay.port());
    struct Case {
        std::string name;
        std::vector<std::string> headers;
        int status;  // 200: served
        std::string shown;
    };
    // Each refused case carries one sign of another site and is otherwise in order, so no second
    // check can refuse it in place of the first. The last three are what a browser's own
    // navigation, the same origin and a plain program send, and must be served.
    const std::vector<Case> cases = {
        {"an Origin only", {host, "Origin: http://evil.example"}, 403, R"(Origin "http://evil.example")"},
        {"from another site, without Origin", {host, "Sec-Fetch-Site: cross-site"}, 403, R"(Sec-Fetch-Site "cross-site")"},
        {"from a sibling site, without Origin", {host, "Sec-Fetch-Site: same-site"}, 403, R"(Sec-Fetch-Site "same-site")"},
        {"a foreign Host only", {"Host: evil.example:" + std::to_string(relay.port())}, 403,
         "Host \"evil.example:" + std::to_string(relay.port()) + "\""},
        {"two Host headers", {host, "Host: evil.example"}, 400, "2 Host headers"},
        {"the browser's own", {host, "Sec-Fetch-Site: none"}, 200, ""},
        {"the same origin", {host, "Sec-Fetch-Site: same-origin"}, 200, ""},
        {"a program", {host}, 200, ""},
    };
    for (const std::string method : {"GET", "POST"}) {
        const std::string target = method == "GET" ? "/v1/models" : "/v1/chat/completions";
        for (const Case& c : cases) {
            SCOPED_TRACE(method + " " + c.name);
            const std::size_t before = upstream.requestCount();
            // One relay serves all the cases, so the refusals so far are counted first. The number
            // is exact because the case before waited for its own line.
            const std::size_t refusedBefore = errLinesMatching(relay, "^quiplark-relay: refused ", 0).size();
            const Reply reply = rawCall(relay.port(), wireRequest(method, target, c.headers, method == "POST" ? kPluginBody : ""));
            seen.push_back(reply.text);
            if (c.status == 200) {
                EXPECT_EQ(reply.status, 200) << reply.text;
                EXPECT_EQ(upstream.requestCount(), before + 1);
                continue;
            }
            // A request from another site gets the relay's own code; two Host headers are a
            // malformed request and get a 400 with a null code.
            relayError(reply, c.status, c.status == 403 ? json("forbidden_caller") : json(nullptr));
            EXPECT_EQ(upstream.requestCount(), before) << "it went upstream";
            const std::vector<std::string> lines = errLinesMatching(relay, "^quiplark-relay: refused ", refusedBefore + 1);
            ASSERT_EQ(lines.size(), refusedBefore + 1) << relay.err();
            // Position 0: the line has to start this way, with method, target and the header that
            // was to blame. The reason after the colon is left open.
            EXPECT_EQ(lines.back().find("quiplark-relay: refused " + method + " \"" + target + "\" with " + c.shown + ": "), 0u)
                << lines.back();
        }
    }
}

TEST_F(RelayTest, TheKeyComesBackInNoHeaderAndInNoFormAnUpstreamWritesItIn) {
    RelayProcess& relay =
        startRelay(plainUpstream({"--api-key-env", kRelayKeyVariable, "--temperature-scale", "0.02", "--model", "quote-key-forms"}));
    const Reply refused = postPlugin(relay);
    ASSERT_EQ(refused.status, 401);
    EXPECT_NE(upstream.requests().back().answered.find("\\u00"), std::string::npos) << "the upstream did not escape it";
    EXPECT_EQ(refused.type, "application/json; key=[key]");
    // Parsing undoes the escapes, so these comparisons would find a key that is still there in
    // escaped form, which the plain search in TearDown cannot see.
    const json error = json::parse(refused.text)["error"];
    EXPECT_EQ(error["message"], "Incorrect API key provided: [key]");
    EXPECT_EQ(error["doc_url"], "https://platform.example/keys?key=[key]");
    // TearDown looks for the key itself in every answer and line.
}

TEST_F(RelayTest, ACallerPastTheConnectionCapIsAnswered503AtOnceAndServedWhenThereIsRoom) {
    RelayProcess& relay = startRelay(withUpstream(kPluginFlags));
    const int cap = 300;  // as --help says
    // Asks the real program for its help, so the number used in this test cannot drift away from
    // the one the relay states.
    EXPECT_NE(runRelay({"--help"}, std::nullopt).out.find("at most " + std::to_string(cap) + " connections at once"), std::string::npos);
    std::vector<int> held;
    // Takes all the places with connections that never finish their request. The loop has to be
    // quick, since the relay drops such a caller after 10 s and a place would be free again.
    for (int i = 0; i < cap; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(relay.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Half a request line: the relay gives it 10 s to finish.
        send(fd, "GET /v1/mo", 10, MSG_NOSIGNAL);
        held.push_back(fd);
    }
    const auto asked = std::chrono::steady_clock::now();
    Reply turned;
    // connect() returns once the system has completed the connection, which can be before the
    // relay has taken it, so the cap may be reached a moment later: hence up to 50 tries with 20
    // ms between them.
    for (int tries = 0; tries < 50 && turned.status != 503; ++tries) {
        turned = rawCall(relay.port(), wireRequest("POST", "/v1/chat/completions", {"Host: 127.0.0.1:" + std::to_string(relay.port())}, kPluginBody));
        if (turned.status != 503) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    seen.push_back(turned.text);
    // Well below the 10 s given to an unfinished request, so the answer cannot have waited for the
    // held connections to time out.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5)) << "answered only once the others were closed";
    EXPECT_NE(relayError(turned, 503, "relay_busy").find("The relay holds 300 connections, the most it takes at once"), std::string::npos);
    // Exactly one, because the loop above ends with the first 503.
    EXPECT_EQ(errLinesMatching(relay, "a caller was turned away: the relay holds 300 connections", 1).size(), 1u) << relay.err();
    for (const int fd : held) close(fd);
    Reply served;
    // The relay needs a moment to notice that the held connections are closed; 100 tries 50 ms
    // apart give it about 5 s.
    for (int tries = 0; tries < 100 && served.status != 200; ++tries) {
        served = call(relay, "POST", "/v1/chat/completions", kPluginBody);
        if (served.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(served.status, 200);
}

TEST_F(RelayTest, AModelNameThatIsNotUtf8OrHoldsAControlCharacterStopsTheStartWithOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    const std::vector<Case> cases = {
        {withUpstream({"--model", "llama\xC3"}), "quiplark-relay: --model's value is not UTF-8 text (at byte 5)\n"},
        {withUpstream({"--model", "llama\xC3", "--check"}), "quiplark-relay: --model's value is not UTF-8 text (at byte 5)\n"},
        {withUpstream({"--model", "llama\n3.2"}), "quiplark-relay: --model's value holds a control character (at byte 5)\n"},
        {withUpstream({"--api-key-env", "KEY\x1b"}), "quiplark-relay: --api-key-env's value holds a control character (at byte 3)\n"},
        {{"--upstream", "http://127.0.0.1:1\xFF"}, "quiplark-relay: --upstream's value is not UTF-8 text (at byte 18)\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = runRelay(c.arguments, kKey);
        EXPECT_TRUE(result.exited && result.status == 2) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.line);
    }
    // Not even the start-up probe was sent: the values are checked before the relay talks to the
    // upstream.
    EXPECT_EQ(upstream.requestCount(), 0u);
}

// A relay stopped with Ctrl+C or asked to end says so, in its window and in its log.
TEST(RelayStop, CtrlCAndARequestToEndLeaveAStopLineInTheWindowAndTheLog) {
    TestUpstream upstream;
    const std::filesystem::path log = std::filesystem::temp_directory_path() / ("relay-stop-" + std::to_string(getpid()) + ".log");
    for (const auto& [signal, line] : std::vector<std::pair<int, std::string>>{
             {SIGINT, "quiplark-relay: stopped by Ctrl+C"}, {SIGTERM, "quiplark-relay: stopped as it was asked to end (SIGTERM)"}}) {
        // Each round starts without a log, so the last line read below was written by this round's
        // relay.
        std::filesystem::remove(log);
        RelayProcess relay({"--upstream", upstream.url(), "--log-file", log.string()});
        // The signal must meet a relay that is up and serving, not one that is still starting.
        ASSERT_TRUE(relay.waitUntilReady()) << relay.err();
        kill(relay.pid(), signal);
        // The signal was sent by hand; stop() then collects the exit status and the output. Status
        // 0 means that being stopped counts as a normal end.
        const ProcessResult result = relay.stop();
        EXPECT_TRUE(result.exited && result.status == 0);
        EXPECT_EQ(linesOf(result.err).back(), line) << result.err;
        std::ifstream file(log);
        const std::string logged((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The same last line as in the window, read after the process has ended, so nothing of it
        // can still be on its way to the file.
        EXPECT_EQ(linesOf(logged).back(), line) << logged;
    }
    std::filesystem::remove(log);
}

}  // namespace
}  // namespace quiplark_test
