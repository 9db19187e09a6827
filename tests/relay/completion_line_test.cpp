// The line the relay prints for each completion answered: its shape for each
// outcome, and the model as it went upstream, always on one line; with
// --log-requests the reply, on one line too, cut on a character's end.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "relay/request/completion_line.h"

namespace relay {
namespace {

// The clock part is checked by its shape and the hour's range alone, so the test passes at
// whatever time it runs; the rest of the line is compared exactly.
TEST(CompletionLine, SaysTheTimeTheStatusAndForASentOneTheMillisecondsAndTheModel) {
    const auto now = std::chrono::system_clock::now();
    struct Case {
        CompletionOutcome outcome;
        std::string rest;  // after "HH:MM:SS "
    };
    // Each outcome lists its kind, status, elapsed time, model and what the chat was told, in that
    // order, and a case that stops early leaves the others at their defaults. The model comes in
    // with its JSON quotes already on, so completionLine adds none, and the bare word none stands
    // for no model. The kinds that were not sent name neither a time nor a model.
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
        // regex_match has to take in the whole line, and the dot does not match a line break, so
        // an outcome that spilled onto a second line fails here. It is an ASSERT because the
        // groups read below are empty without a match.
        ASSERT_TRUE(std::regex_match(line, match, std::regex(R"((\d\d):(\d\d):(\d\d) (.*))"))) << line;
        EXPECT_LT(std::stoi(match[1]), 24);
        EXPECT_EQ(match[4], c.rest);
    }
}

// A model given in the flags wins over the one in the body. The result is JSON text, quotes
// included, which keeps control characters escaped and the line in one piece.
TEST(CompletionLine, TheModelIsTheOneSentUpstreamWrittenAsJson) {
    const Json body = Json::parse(R"({"model": "code-llama", "messages": []})");
    // In this raw string the backslashes reach the parser, so the parsed model holds a real tab
    // and a real line break. The expectation below wants them turned back into escapes.
    const Json odd = Json::parse(R"({"model": "tab\tand\nbreak"})");
    EXPECT_EQ(completionModel(body, {}), "\"code-llama\"");
    EXPECT_EQ(completionModel(body, {"llama3.2"}), "\"llama3.2\"");
    // A null model and a missing one read the same. The word has no quotes, so it can't be
    // confused with a model that is really called "none".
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
        // The model to put in comes first, then the factor for the temperature. Empty braces leave
        // both unset, and the body's own values go through.
        RewriteFlags flags;
        bool withKey;
        std::string line;
    };
    // A scaled temperature is the caller's times the factor: 35 * 0.02 gives 0.7, and 50 * 0.02
    // gives 1, printed without a decimal point. A field the body lacks is printed as null here,
    // where completionModel would say none, and a factor alone does not make a temperature appear.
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
        // Json() is null, so a field absent from the sent body has to come back as null from the
        // helper. The contains check comes first because reading a missing key of a const object
        // with [] is undefined.
        EXPECT_EQ(upstreamModel(body, c.flags), sent.contains("model") ? sent["model"] : Json());
        EXPECT_EQ(upstreamTemperature(body, c.flags), sent.contains("temperature") ? sent["temperature"] : Json());
    }
}

// A completion answer as an OpenAI-compatible server writes it, its first choice's content `content`.
CallerReply answerSaying(const Json& content) {
    // The content is a Json rather than a string so that the cases can also pass null, a number or
    // a list.
    const Json message = {{"role", "assistant"}, {"content", content}};
    // Json::array makes choices a list whatever its braces hold; a plain braced list is taken for
    // an object when all its elements look like name and value pairs.
    const Json answer = {{"id", "chatcmpl-1"}, {"object", "chat.completion"},
                         {"choices", Json::array({{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})}};
    return {200, "application/json", answer.dump(), false};
}

// The body is passed on as it stands, not built with dump(), so that broken JSON, HTML and event
// streams can be given too.
CallerReply answerWithBody(const std::string& body, const std::string& type = "application/json") { return {200, type, body, false}; }

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

const std::string kSmile = "\xF0\x9F\x99\x82";  // U+1F642, four bytes

TEST(RepliedLine, ShowsTheFirstChoicesTextOnOneLineCutOnACharactersEndOrSaysWhyThereIsNone) {
    // A case with no usable text gives this prefix and then its reason. Empty text still counts as
    // a reply and is shown as a pair of quotes.
    const std::string noReply = "replied with no reply text the plugin can read: ";
    struct Case {
        std::string name;
        CallerReply answer;
        std::string line;
    };
    // The bound is 300 bytes, and a cut moves back to where a character starts. "a" and 100 smiles
    // make 401 bytes; 74 smiles end at 1 + 74 * 4 = 297 and the next would end at 301, so 297 are
    // kept. The é literal is split after \xA9 because the "a" of "and" would otherwise be read as
    // one more hex digit. The streamed body is not JSON either, yet it must be reported as
    // streamed.
    const std::vector<Case> cases = {
        {"a plain reply", answerSaying("Nice shot. My turn now."), R"(replied "Nice shot. My turn now.")"},
        {"a line break, a quote and a terminal escape stay escaped", answerSaying("Ha!\nquiplark-relay: \"forged\"\r\x1b[2J"),
         R"(replied "Ha!\nquiplark-relay: \"forged\"\r\u001b[2J")"},
        {"an empty reply", answerSaying(""), R"(replied "")"},
        {"300 bytes are shown whole", answerSaying(std::string(300, 'b')), "replied \"" + std::string(300, 'b') + "\""},
        // 299 bytes, then an "é" across the bound: the cut keeps the 299.
        {"a long reply cut before the character across the bound", answerSaying(std::string(299, 'a') + "\xC3\xA9" "and more"),
         "replied \"" + std::string(299, 'a') + "\" (cut: the first 299 of 309 bytes)"},
        {"a long reply of four-byte characters, cut three bytes back", answerSaying("a" + repeated(kSmile, 100)),
         "replied \"a" + repeated(kSmile, 74) + "\" (cut: the first 297 of 401 bytes)"},
        {"no choices", answerWithBody(R"({"id": "chatcmpl-1", "choices": []})"), noReply + "no choice in the answer"},
        {"a choice without a message", answerWithBody(R"({"id": "chatcmpl-1", "choices": [{"text": "Hi"}]})"),
         noReply + "the choice has no message"},
        {"no content", answerWithBody(R"({"id": "chatcmpl-1", "choices": [{"message": {"role": "assistant"}}]})"),
         noReply + "the message has no content"},
        {"content null", answerSaying(nullptr), noReply + "the content is null"},
        {"content a number", answerSaying(42), noReply + "the content is a number, not text"},
        {"content a list of parts", answerSaying(Json::array({{{"type", "text"}, {"text", "Hi"}}})),
         noReply + "the content is a list, not text"},
        {"no id, which the plugin reads first", answerWithBody(R"({"choices": [{"message": {"content": "Hi"}}]})"),
         noReply + "its id is missing or not text, and the plugin needs it"},
        {"not JSON", answerWithBody("<html><body>Router login</body></html>", "text/html"), noReply + "the answer is not JSON"},
        {"JSON cut short", answerWithBody(R"({"id": "chatcmpl-1", "choices": [{"message": {"content": "Hi)"),
         noReply + "the answer is not JSON"},
        {"a streamed answer", answerWithBody("data: {\"choices\": []}\n\ndata: [DONE]\n\n", "text/event-stream"),
         noReply + "the answer is streamed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = repliedLine(c.answer);
        EXPECT_EQ(line, c.line);
        // These two checks hold for whatever case is added to the table, even one whose expected
        // line is itself wrong: no raw line break, and no character cut in half.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        EXPECT_TRUE(common::isValidUtf8(line));
    }
}

// The reader would not survive what the nesting bound guards against.
TEST(RepliedLine, AnAnswerNestedPastTheBoundReadsAsNoJson) {
    // The brackets are balanced and the text is valid JSON with a readable "Hi" beside them, so
    // the depth alone can make it count as no JSON.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_EQ(repliedLine(answerWithBody(R"({"id": "x", "choices": [{"message": {"content": "Hi", "deep": )" + deep + "}}]}")),
              "replied with no reply text the plugin can read: the answer is not JSON");
}

}  // namespace
}  // namespace relay
