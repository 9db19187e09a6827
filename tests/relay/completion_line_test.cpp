// The line the relay prints for each completion answered: its shape for each
// outcome, and the model as it went upstream, always on one line.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "relay/request/completion_line.h"

namespace relay {
namespace {

TEST(CompletionLine, SaysTheTimeTheStatusAndForASentOneTheMillisecondsAndTheModel) {
    const auto now = std::chrono::system_clock::now();
    struct Case {
        CompletionOutcome outcome;
        std::string rest;  // after "HH:MM:SS "
    };
    const std::vector<Case> cases = {
        {{CompletionOutcome::Kind::kSent, 200, std::chrono::milliseconds(1834), "\"llama3.2\""},
         "completion 200 in 1834 ms, model \"llama3.2\""},
        {{CompletionOutcome::Kind::kSent, 504, std::chrono::milliseconds(60000), "none"}, "completion 504 in 60000 ms, model none"},
        {{CompletionOutcome::Kind::kSent, 404, std::chrono::milliseconds(3), "\"code-llama\"", "model unknown"},
         "completion 404 in 3 ms, model \"code-llama\", told in the chat: model unknown"},
        {{CompletionOutcome::Kind::kSuperseded, 409}, "completion 409 superseded by a newer one while it waited, not sent"},
        {{CompletionOutcome::Kind::kRefused, 413}, "completion 413 refused by the relay's check, not sent"},
    };
    for (const Case& c : cases) {
        const std::string line = completionLine(c.outcome, now);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, std::regex(R"((\d\d):(\d\d):(\d\d) (.*))"))) << line;
        EXPECT_LT(std::stoi(match[1]), 24);
        EXPECT_EQ(match[4], c.rest);
    }
}

TEST(CompletionLine, TheModelIsTheOneSentUpstreamWrittenAsJson) {
    const Json body = Json::parse(R"({"model": "code-llama", "messages": []})");
    const Json odd = Json::parse(R"({"model": "tab\tand\nbreak"})");
    EXPECT_EQ(completionModel(body, {}), "\"code-llama\"");
    EXPECT_EQ(completionModel(body, {"llama3.2"}), "\"llama3.2\"");
    EXPECT_EQ(completionModel(Json::parse(R"({"model": null})"), {}), "none");
    EXPECT_EQ(completionModel(Json::object(), {}), "none");
    EXPECT_EQ(completionModel(odd, {}), R"("tab\tand\nbreak")");
    // A --model typed in a Windows code page, not UTF-8: printed, the odd byte replaced.
    EXPECT_EQ(completionModel(body, {"mod\xE8le"}), "\"mod\xEF\xBF\xBDle\"");
}

// --log-requests: what the body goes upstream with, as the rewrite writes it,
// read from the checked body and the flags rather than from the text sent.
TEST(CompletionLine, TheRelayedLineNamesTheModelAndTemperatureAsTheyGoUpstream) {
    struct Case {
        std::string name;
        std::string body;
        RewriteFlags flags;
        bool withKey;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"as the caller wrote them", R"({"model": "code-llama", "temperature": 50})", {}, false,
         R"(relayed model "code-llama", temperature 50, authorization absent)"},
        {"renamed and scaled", R"({"model": "code-llama", "temperature": 35})", {"llama3.2", 0.02}, true,
         R"(relayed model "llama3.2", temperature 0.7, authorization present)"},
        {"a whole number stays an integer", R"({"temperature": 50})", {std::nullopt, 0.02}, false,
         "relayed model null, temperature 1, authorization absent"},
        {"none given", R"({"messages": []})", {std::nullopt, 0.02}, false, "relayed model null, temperature null, authorization absent"},
        {"a temperature that is no number is left", R"({"temperature": "hot"})", {std::nullopt, 0.02}, false,
         R"(relayed model null, temperature "hot", authorization absent)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Json body = Json::parse(c.body);
        EXPECT_EQ(relayedLine(body, c.flags, c.withKey), c.line);
        // The same fields as the body sent upstream.
        const Json sent = Json::parse(upstreamBody(c.body, body, c.flags));
        EXPECT_EQ(upstreamModel(body, c.flags), sent.contains("model") ? sent["model"] : Json());
        EXPECT_EQ(upstreamTemperature(body, c.flags), sent.contains("temperature") ? sent["temperature"] : Json());
    }
}

}  // namespace
}  // namespace relay
