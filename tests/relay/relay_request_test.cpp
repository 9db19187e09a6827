// The relay's plain functions over text: the check of a caller's completion
// request, the body sent upstream, --upstream, and which callers are served.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/request/caller_check.h"
#include "relay/request/completion_check.h"
#include "relay/request/request_rewrite.h"
#include "relay/upstream/upstream_url.h"
#include "tests/relay/plugin_request.h"

namespace relay {
namespace {

const std::string& kPluginBody = relay_fixture::kPluginBody;

struct RefusedCase {
    std::string body;
    std::string param;    // the field named back, empty for the body as a whole
    std::string message;  // a piece of the message
};

TEST(CompletionCheck, RefusesWhatAnOpenAiServerCannotUseNamingTheField) {
    const std::vector<RefusedCase> cases = {
        {R"({"messages": [)", "", "The request body is not valid JSON: "},
        {std::string(R"({"messages": [{"role": "user", "content": "Hi"}]})") + '\0' + "junk", "",
         "The request body is not valid JSON: a NUL character at byte 50"},
        {R"([1, 2])", "", "The request body must be a JSON object"},
        {R"({"messages": [{"role": "user", "content": "Hi"}], "temperature": 220007e922})", "", "number overflow"},
        {R"({"messages": []})", "messages", "'messages' must hold at least one message"},
        {R"({"messages": "hi"})", "messages", "'messages' must be an array of chat messages"},
        {R"({})", "messages", "'messages' must be an array"},
        {R"({"messages": [3]})", "messages[0]", "messages[0] must be an object"},
        {R"({"messages": [{"role": "robot", "content": "x"}]})", "messages[0].role", "must be one of \"system\""},
        {R"({"messages": [{"role": "user", "content": 5}]})", "messages[0].content", "must be a string or an array of text parts"},
        {R"({"messages": [{"role": "user", "content": null}]})", "messages[0].content", "must be a string"},
        {R"({"messages": [{"role": "user", "content": [{"type": "image"}]}]})", "messages[0].content",
         "messages[0].content[0] must be a text part"},
        {R"({"messages": [{"role": "user", "content": "Hi"}], "temperature": -1})", "temperature", "'temperature' must be a number of at least 0"},
        {R"({"messages": [{"role": "user", "content": "Hi"}], "temperature": "hot"})", "temperature", "'temperature'"},
        {R"({"messages": [{"role": "user", "content": "Hi"}], "max_tokens": 0})", "max_tokens", "'max_tokens' must be an integer of at least 1"},
        {R"({"messages": [{"role": "user", "content": "Hi"}], "max_completion_tokens": 1.5})", "max_completion_tokens", "'max_completion_tokens'"},
        {R"({"messages": [{"role": "user", "content": "Hi"}], "seed": 0.5})", "seed", "'seed' must be an integer"},
        {R"({"messages": [{"role": "user", "content": "Hi"}], "stop": [1]})", "stop", "'stop' must be a string or an array of strings"},
        {R"({"messages": [{"role": "user", "content": "Hi"}], "stream": "yes"})", "stream", "'stream' must be a boolean"},
        {R"({"messages": [{"role": "user", "content": "Hi"}], "n": 2})", "n", "('n' must be 1)"},
        {R"({"messages": [{"role": "user", "content": "Hi"}], "model": 7})", "model", "'model' must be a string"},
        // The unsupported fields are checked before the messages, as the model server does.
        {R"({"messages": [], "n": 3})", "n", "'n' must be 1"},
    };
    for (const RefusedCase& c : cases) {
        const auto checked = checkCompletionRequest(c.body);
        ASSERT_FALSE(checked) << c.body;
        EXPECT_EQ(checked.where(), c.param) << c.body;
        EXPECT_NE(checked.error().find(c.message), std::string::npos) << c.body << ": " << checked.error();
    }
}

TEST(CompletionCheck, TakesThePluginsBodyAndWhatServersIgnore) {
    const std::vector<std::string> accepted = {
        kPluginBody,
        R"({"messages": [{"role": "assistant", "content": null}, {"role": "developer", "content": [{"type": "text", "text": "a"}]}]})",
        R"({"messages": [{"role": "user", "content": "Hi"}], "top_p": 0.9, "user": "ada", "stop": "x", "stream": false, "n": 1})",
        R"({"messages": [{"role": "user", "content": "Hi"}], "temperature": null, "seed": null, "model": null, "max_tokens": 2.0})",
    };
    for (const std::string& body : accepted) EXPECT_TRUE(checkCompletionRequest(body)) << body << ": " << checkCompletionRequest(body).error();
}

// `levels` of "[" around a number, then their "]".
std::string nested(std::size_t levels, const std::string& open = "[", const std::string& close = "]") {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += "1";
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
}

std::string withField(const std::string& value) { return R"({"messages": [{"role": "user", "content": "Hi"}], "extra": )" + value + "}"; }

TEST(CompletionCheck, RefusesABodyNestedPastTheBoundBeforeItIsReadAndCountsNoBracketInAString) {
    const std::string refusal = "The request body nests arrays and objects deeper than 256 levels";
    struct Case {
        std::string name;
        std::string body;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"at the bound", withField(nested(255)), false},
        {"one past it", withField(nested(256)), true},
        {"objects one past it", withField(nested(256, "{\"a\":", "}")), true},
        {"60,000 deep", withField(nested(60000)), true},
        {"unclosed, not JSON", std::string(300, '['), true},
        {"brackets in a string", withField("\"" + std::string(100000, '[') + "\""), false},
        {"brackets after an escaped quote", withField("\"\\\"" + std::string(1000, '{') + "\""), false},
        {"an escaped backslash ends the string", withField("[\"\\\\\"" + nested(256) + "]"), true},
        {"closers past the openers do not lower the count",
         R"({"messages": [{"role": "user", "content": "Hi"}]})" + std::string(100, ']') + nested(300), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = checkCompletionRequest(c.body);
        if (c.refused) {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), refusal);
            EXPECT_EQ(checked.where(), "");
        } else {
            EXPECT_TRUE(checked) << checked.error();
        }
    }
}

std::string sentFor(const std::string& text, const RewriteFlags& flags) {
    const auto body = checkCompletionRequest(text);
    EXPECT_TRUE(body) << body.error();
    return upstreamBody(text, *body, flags);
}

TEST(UpstreamBody, WithoutFlagsTheBodyGoesByteForByte) {
    EXPECT_EQ(sentFor(kPluginBody, {}), kPluginBody);
}

TEST(UpstreamBody, TheFlagsChangeOnlyTheirFieldsAndKeepTheOrder) {
    struct Case {
        int temperature;
        std::string scaled;
    };
    const std::vector<Case> cases = {{1, "0.02"}, {35, "0.7"}, {50, "1"}, {100, "2"}};
    for (const Case& c : cases) {
        const std::string body = R"({"max_tokens":100,"messages":[{"content":"Hi","role":"user"}],"model":"code-llama","seed":-1,"temperature":)" +
                                 std::to_string(c.temperature) + "}";
        EXPECT_EQ(sentFor(body, {"llama3.2", 0.02}),
                  R"({"max_tokens":100,"messages":[{"content":"Hi","role":"user"}],"model":"llama3.2","seed":-1,"temperature":)" + c.scaled + "}");
    }
    // The model alone; a body without a model gets one; a temperature that is not a number stays.
    EXPECT_EQ(sentFor(R"({"messages":[{"role":"user","content":"Hi"}],"temperature":0.5})", {"m", std::nullopt}),
              R"({"messages":[{"role":"user","content":"Hi"}],"temperature":0.5,"model":"m"})");
    EXPECT_EQ(sentFor(R"({"messages":[{"role":"user","content":"Hi"}],"temperature":null})", {std::nullopt, 0.02}),
              R"({"messages":[{"role":"user","content":"Hi"}],"temperature":null})");
}

TEST(UpstreamBody, ThePersonaBecomesTheFirstSystemMessagesContentAndNothingElseChanges) {
    struct Case {
        std::string name;
        std::string body;
        RewriteFlags flags;
        std::string sent;
    };
    const std::string persona = "You are \"Zephyr\", a smug goalkeeper.\nAnswer in five words, auf Deutsch bitte: grüße!\n";
    const std::string written = R"(You are \"Zephyr\", a smug goalkeeper.\nAnswer in five words, auf Deutsch bitte: grüße!\n)";
    const std::vector<Case> cases = {
        {"the plugin's body: its prompt replaced, keys, order and numbers kept", kPluginBody, {std::nullopt, std::nullopt, persona},
         R"({"max_tokens":100,"messages":[{"content":")" + written +
             R"(","role":"system"},{"content":"Your human opponent scored a goal!","role":"user"}],"model":"code-llama","seed":-1,"temperature":50})"},
        {"with the other flags", kPluginBody, {"llama3.2", 0.02, "Be brief."},
         R"({"max_tokens":100,"messages":[{"content":"Be brief.","role":"system"},{"content":"Your human opponent scored a goal!","role":"user"}],"model":"llama3.2","seed":-1,"temperature":1})"},
        {"the first system message only, wherever it stands, its other fields kept",
         R"({"messages":[{"role":"user","content":"Hi"},{"role":"system","content":[{"type":"text","text":"old"}],"name":"x"},{"role":"system","content":"second"}]})",
         {std::nullopt, std::nullopt, "P"},
         R"({"messages":[{"role":"user","content":"Hi"},{"role":"system","content":"P","name":"x"},{"role":"system","content":"second"}]})"},
        {"no system message: one put first (a developer message is not one)",
         R"({"messages":[{"role":"developer","content":"d"},{"role":"user","content":"Hi"}],"seed":7})", {std::nullopt, std::nullopt, "P"},
         R"({"messages":[{"role":"system","content":"P"},{"role":"developer","content":"d"},{"role":"user","content":"Hi"}],"seed":7})"},
        {"an empty file's text is sent as it is", R"({"messages":[{"role":"system","content":"old"}]})", {std::nullopt, std::nullopt, ""},
         R"({"messages":[{"role":"system","content":""}]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(sentFor(c.body, c.flags), c.sent) << c.name;
}

TEST(UpstreamBody, TheScaledTemperatureIsRoundedToTwelveDigits) {
    EXPECT_EQ(scaledTemperature(35, 0.02), 0.7);
    EXPECT_EQ(scaledTemperature(3, 0.1), 0.3);
    EXPECT_EQ(scaledTemperature(100, 0.02), 2.0);
}

TEST(UpstreamUrl, TakesABaseWithOrWithoutV1AndTrailingSlashes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://127.0.0.1:11434", "http://127.0.0.1:11434"},
        {"http://127.0.0.1:11434/", "http://127.0.0.1:11434"},
        {"http://127.0.0.1:1234/v1", "http://127.0.0.1:1234"},
        {"http://192.168.1.20:8080/v1/", "http://192.168.1.20:8080"},
        {"https://api.example.com/v1", "https://api.example.com"},
        {"https://example.com/openai/v1", "https://example.com/openai"},
        {"HTTP://LOCALHOST:80/", "http://localhost"},
        {"https://example.com:443/v1", "https://example.com"},
        {"http://[::1]:8080/v1", "http://[::1]:8080"},
    };
    for (const auto& [given, base] : cases) {
        const auto upstream = parseUpstream(given);
        ASSERT_TRUE(upstream) << given << ": " << upstream.error();
        EXPECT_EQ(upstream->base, base) << given;
    }
    EXPECT_EQ(parseUpstream("https://example.com/openai/v1")->origin, "https://example.com");
}

TEST(UpstreamUrl, RefusesOtherSchemesCredentialsAndQueriesWithoutRepeatingThem) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ftp://127.0.0.1:9", "must be an http:// or https:// URL"},
        {"127.0.0.1:9?key=sk-secret", "must be an http:// or https:// URL"},
        {"http://user:sk-secret@127.0.0.1:9", "must not hold a user name or password"},
        {"http://127.0.0.1:9/v1?key=sk-secret", "must not hold a query or fragment"},
        {"http://127.0.0.1:99999", "must be an http:// or https:// URL"},
        {"http://", "must be an http:// or https:// URL"},
    };
    for (const auto& [given, error] : cases) {
        const auto upstream = parseUpstream(given);
        ASSERT_FALSE(upstream) << given;
        EXPECT_NE(upstream.error().find(error), std::string::npos) << given << ": " << upstream.error();
        EXPECT_EQ(upstream.error().find("sk-secret"), std::string::npos) << upstream.error();
    }
}

TEST(CallerCheck, ServesProgramsOnThisMachineAtTheRelaysPortOnly) {
    struct Case {
        std::optional<std::string> origin;
        std::string host;
        bool served;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "127.0.0.1:5001", true},     // the plugin
        {std::nullopt, "localhost:5001", true},
        {std::nullopt, "LocalHost:5001", true},
        {std::nullopt, "[::1]:5001", true},
        {"http://evil.example", "127.0.0.1:5001", false},  // a web page's text/plain POST
        {"null", "127.0.0.1:5001", false},
        {std::nullopt, "evil.example:5001", false},  // DNS rebinding
        {std::nullopt, "127.0.0.1:5002", false},
        {std::nullopt, "127.0.0.1", false},
        {std::nullopt, "", false},
        {std::nullopt, "127.0.0.1:5001.evil.example:5001", false},
        // The name whole, not its start.
        {std::nullopt, "localhost.evil.example:5001", false},
        {std::nullopt, "localhostx:5001", false},
        {std::nullopt, "127.0.0.1.evil.example:5001", false},
        {std::nullopt, "[::1].evil.example:5001", false},
    };
    for (const Case& c : cases) EXPECT_EQ(callerRefusal(c.origin, c.host, 5001).empty(), c.served) << c.host;
}

}  // namespace
}  // namespace relay
