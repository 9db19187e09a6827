// The relay's plain functions over text: the check of a caller's completion
// request, the body sent upstream, --upstream, which callers are served, the
// routes and their upstream paths, and the key taken out of what goes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/key_redaction.h"
#include "relay/request/caller_check.h"
#include "relay/request/completion_check.h"
#include "relay/request/request_rewrite.h"
#include "relay/request/route.h"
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

// A request with these headers, as the face hands it on.
CallerRequest requestWith(std::vector<std::pair<std::string, std::string>> headers) {
    CallerRequest request;
    request.method = "GET";
    request.target = "/v1/models";
    request.headers = std::move(headers);
    return request;
}

TEST(CallerCheck, ServesProgramsOnThisMachineAtTheRelaysPortOnly) {
    struct Case {
        std::string host;
        bool served;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:5001", true},  // the plugin
        {"localhost:5001", true},
        {"LocalHost:5001", true},
        {"[::1]:5001", true},
        {"evil.example:5001", false},  // DNS rebinding
        {"127.0.0.1:5002", false},
        {"127.0.0.1", false},
        {"", false},
        {"127.0.0.1:5001.evil.example:5001", false},
        // The name whole, not its start.
        {"localhost.evil.example:5001", false},
        {"localhostx:5001", false},
        {"127.0.0.1.evil.example:5001", false},
        {"[::1].evil.example:5001", false},
    };
    for (const Case& c : cases) {
        const auto refusal = callerRefusal(requestWith({{"Host", c.host}}), 5001);
        EXPECT_EQ(!refusal, c.served) << c.host;
        if (refusal) {
            EXPECT_EQ(refusal->status, 403);
        }
    }
    EXPECT_TRUE(callerRefusal(requestWith({}), 5001)) << "no Host at all";
}

// Each check on its own: every case but the served ones trips exactly one.
TEST(CallerCheck, RefusesAWebPagesRequestByItsOriginOrItsFetchSiteAndTwoHostHeaders) {
    const std::pair<std::string, std::string> host = {"Host", "127.0.0.1:5001"};
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;  // 0: served
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"a page's POST", {host, {"Origin", "http://evil.example"}}, 403, R"(Origin "http://evil.example")"},
        {"a sandboxed page", {host, {"origin", "null"}}, 403, R"(Origin "null")"},
        {"an image's GET from another site", {host, {"Sec-Fetch-Site", "cross-site"}}, 403, R"(Sec-Fetch-Site "cross-site")"},
        {"a page of a sibling name", {host, {"Sec-Fetch-Site", "same-site"}}, 403, R"(Sec-Fetch-Site "same-site")"},
        {"any case", {host, {"sec-fetch-site", "Cross-Site"}}, 403, R"(Sec-Fetch-Site "Cross-Site")"},
        {"a value no browser sends", {host, {"Sec-Fetch-Site", "elsewhere"}}, 403, R"(Sec-Fetch-Site "elsewhere")"},
        {"a second Sec-Fetch-Site", {host, {"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Site", "cross-site"}}, 403,
         R"(Sec-Fetch-Site "cross-site")"},
        {"two Host headers", {host, {"Host", "evil.example:5001"}}, 400, "2 Host headers"},
        {"two of this machine", {host, host}, 400, "2 Host headers"},
        {"the address bar", {host, {"Sec-Fetch-Site", "none"}}, 0, ""},
        {"the relay's own origin", {host, {"Sec-Fetch-Site", "same-origin"}}, 0, ""},
        {"a program", {host}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = callerRefusal(requestWith(c.headers), 5001);
        ASSERT_EQ(refusal.has_value(), c.status != 0);
        if (!refusal) continue;
        EXPECT_EQ(refusal->status, c.status);
        EXPECT_EQ(refusal->shown, c.shown);
        EXPECT_FALSE(refusal->message.empty());
    }
}

TEST(Route, OnlyTheFixedPathsGoUpstreamAndAModelsIdAsOneEncodedSegment) {
    using Kind = Route::Kind;
    struct Case {
        std::string method;
        std::string target;
        Kind kind;
        std::string upstream;  // the path sent upstream, for kPassedOn
    };
    const std::vector<Case> cases = {
        {"POST", "/v1/chat/completions", Kind::kCompletion, ""},
        {"POST", "/v1/chat/completions?stream=1", Kind::kCompletion, ""},
        {"GET", "/health", Kind::kHealth, ""},
        {"HEAD", "/health", Kind::kHealth, ""},
        {"GET", "/v1/models", Kind::kPassedOn, "/v1/models"},
        {"GET", "/v1/models?x=../admin", Kind::kPassedOn, "/v1/models"},
        {"GET", "/v1/models/llama3.2", Kind::kPassedOn, "/v1/models/llama3.2"},
        {"GET", "/v1/models/llama3.2:latest", Kind::kPassedOn, "/v1/models/llama3.2:latest"},
        {"GET", "/v1/models/llama%203.2", Kind::kPassedOn, "/v1/models/llama%203.2"},
        {"GET", "/v1/models/%6c%6c%61%6d%61", Kind::kPassedOn, "/v1/models/llama"},
        {"GET", "/v1/models/a%3Fadmin=1", Kind::kPassedOn, "/v1/models/a%3Fadmin%3D1"},
        {"GET", "/v1/models/a%23b", Kind::kPassedOn, "/v1/models/a%23b"},
        {"GET", "/v1/models/gr%C3%BC%C3%9F", Kind::kPassedOn, "/v1/models/gr%C3%BC%C3%9F"},
        {"GET", "/v1/models/...", Kind::kPassedOn, "/v1/models/..."},
        // Another path of the upstream, in every shape tried: none leaves.
        {"GET", "/v1/models/..%2F..%2Fadmin", Kind::kUnknown, ""},
        {"GET", "/v1/models/..%2f..%2fadmin", Kind::kUnknown, ""},
        {"GET", "/v1/models/%2e%2e/%2e%2e/admin", Kind::kUnknown, ""},
        {"GET", "/v1/models/%2E%2E", Kind::kUnknown, ""},
        {"GET", "/v1/models/../../admin", Kind::kUnknown, ""},
        {"GET", "/v1/models/..", Kind::kUnknown, ""},
        {"GET", "/v1/models/.", Kind::kUnknown, ""},
        {"GET", "/v1/models/%2E", Kind::kUnknown, ""},
        {"GET", "/v1/models/a/b", Kind::kUnknown, ""},
        {"GET", "/v1/models/a%2Fb", Kind::kUnknown, ""},
        {"GET", "/v1/models/a%5Cb", Kind::kUnknown, ""},
        {"GET", "/v1/models/a%252Fb", Kind::kUnknown, ""},
        {"GET", "/v1/models/llama%00.json", Kind::kUnknown, ""},
        {"GET", "/v1/models/a%0D%0AX-Injected:%201", Kind::kUnknown, ""},
        {"GET", "/v1/models/%FF", Kind::kUnknown, ""},
        {"GET", "/v1/models/a%2", Kind::kUnknown, ""},
        {"GET", "/v1/models/a%zz", Kind::kUnknown, ""},
        {"GET", "/v1/models/", Kind::kUnknown, ""},
        {"GET", "/v1/models/?x", Kind::kUnknown, ""},
        {"GET", "/v1/models/..%2F..%2Fadmin", Kind::kUnknown, ""},
        {"GET", "/v1/../admin", Kind::kUnknown, ""},
        {"GET", "/v1/models/../../../admin", Kind::kUnknown, ""},
        {"GET", "/admin", Kind::kUnknown, ""},
        {"GET", "http://127.0.0.1:5001/v1/models", Kind::kUnknown, ""},
        {"GET", "/V1/MODELS", Kind::kUnknown, ""},
        {"GET", "//v1/models", Kind::kUnknown, ""},
        {"GET", "/v1/models%2F..%2Fadmin", Kind::kUnknown, ""},
        {"GET", "/v1/chat/completions/../../admin", Kind::kUnknown, ""},
        {"POST", "/v1/models/llama3.2", Kind::kUnknown, ""},
        // A known path with another method.
        {"GET", "/v1/chat/completions", Kind::kWrongMethod, ""},
        {"POST", "/health", Kind::kWrongMethod, ""},
        {"DELETE", "/v1/models", Kind::kWrongMethod, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        const Route route = routeOf(c.method, c.target);
        EXPECT_EQ(route.kind, c.kind);
        EXPECT_EQ(route.upstream.has_value(), c.kind == Kind::kPassedOn);
        if (route.upstream) {
            EXPECT_EQ(route.upstream->text(), c.upstream);
        }
    }
}

TEST(KeyRedaction, TheKeyGoesInEveryFormAnUpstreamMayWriteItAndNothingElseChanges) {
    const std::string key = "sk-ab/c9";
    struct Case {
        std::string name;
        std::string text;
        std::string redacted;
    };
    const std::vector<Case> cases = {
        {"as it is", "Incorrect API key provided: sk-ab/c9.", "Incorrect API key provided: [key]."},
        {"twice, side by side", "sk-ab/c9sk-ab/c9", "[key][key]"},
        {"a JSON escape of one character", R"({"message": "key sk\u002dab\/c9 refused"})", R"({"message": "key [key] refused"})"},
        {"every character JSON-escaped", R"(\u0073\u006B\u002D\u0061\u0062\u002f\u0063\u0039)", "[key]"},
        {"percent-encoded, either case", "https://x.example/?key=sk%2Dab%2Fc9&k=sk-ab%2fc9", "https://x.example/?key=[key]&k=[key]"},
        {"every character percent-encoded", "%73%6b%2d%61%62%2f%63%39", "[key]"},
        {"mixed", R"(s%6B\u002dab\/c9)", "[key]"},
        {"a header's value", "application/json; key=sk-ab/c9", "application/json; key=[key]"},
        {"short of the key", "sk-ab/c sk%2Dab", "sk-ab/c sk%2Dab"},
        {"another key", R"(sk\u002dab\/c8)", R"(sk\u002dab\/c8)"},
        {"broken escapes", R"(sk\u002 %2 \u sk-ab\)", R"(sk\u002 %2 \u sk-ab\)"},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(withoutKey(c.text, key), c.redacted) << c.name;
    EXPECT_EQ(withoutKey("sk-ab/c9", std::nullopt), "sk-ab/c9");
    // A key of quotes and backslashes, escaped as JSON writes them.
    EXPECT_EQ(withoutKey(R"(a\"b\\c)", std::string(R"(a"b\c)")), "[key]");
}

}  // namespace
}  // namespace relay
