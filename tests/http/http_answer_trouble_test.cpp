// Telling an answer that is not a completion: the line the player reads for
// each kind of answer the plugin's request may get, and the keys taken out.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "standin/http/answer_trouble.h"

namespace quiplark_test {
namespace {

// Passes fixed URLs, statuses and bodies to answerTrouble, and fixed texts to withoutKeys, and
// compares the results word for word, with no server involved. For this completions URL an answer
// passes when its first choice holds text content, even empty text. Otherwise the expected line
// gives the status and then the server's own error message or, failing that, the body itself. Key
// removal is checked both within such a line and directly.
const std::string kCompletionUrl = "http://127.0.0.1:5001/v1/chat/completions";

struct AnswerCase {
    const char* what;
    int status;
    std::string body;
    std::optional<std::string> line;  // nullopt: a completion, nothing to tell
};

TEST(AnswerTroubleTest, NamesTheStatusAndTheServersOwnMessage) {
    // The error text may stand in error.message or be the error value itself. A body with neither
    // is quoted with its line breaks turned into blanks, so "<html>\n<h1>" becomes "<html> <h1>".
    // An error status or an error body reads "instead of a reply", even with status 200; a 200
    // that has no error but no usable text either reads "without a reply".
    const AnswerCase cases[] = {
        {"a completion", 200, R"j({"choices":[{"message":{"role":"assistant","content":"Nice shot!"}}]})j", std::nullopt},
        {"an empty reply is still a reply", 200, R"j({"choices":[{"message":{"content":""}}]})j", std::nullopt},
        {"OpenAI's unknown model", 404,
         R"j({"error":{"message":"The model `gpt-9` does not exist or you do not have access to it.","type":"invalid_request_error","param":null,"code":"model_not_found"}})j",
         "the completion server answered 404 instead of a reply: The model `gpt-9` does not exist or you do not have "
         "access to it."},
        {"Ollama's unknown model", 404, R"j({"error":"model \"mistral\" not found, try pulling it first"})j",
         "the completion server answered 404 instead of a reply: model \"mistral\" not found, try pulling it first"},
        {"the relay's superseded request", 409,
         R"j({"error": {"message": "A newer request came while this one waited for the upstream, so this one was not sent (quiplark-relay --latest-only)", "type": "invalid_request_error", "param": null, "code": "superseded"}})j",
         "the completion server answered 409 instead of a reply: A newer request came while this one waited for the "
         "upstream, so this one was not sent (quiplark-relay --latest-only)"},
        {"the relay's stopped upstream", 502,
         R"j({"error":{"message":"the upstream http://127.0.0.1:11434 could not be reached (ECONNREFUSED)","type":"server_error","param":null,"code":"upstream_unreachable"}})j",
         "the completion server answered 502 instead of a reply: the upstream http://127.0.0.1:11434 could not be "
         "reached (ECONNREFUSED)"},
        {"an error body with status 200", 200, R"j({"error":{"message":"The model is loading."}})j",
         "the completion server answered 200 instead of a reply: The model is loading."},
        {"a page, not JSON", 500, "<html>\n<h1>Internal Server Error</h1>\n</html>\n",
         "the completion server answered 500 instead of a reply: its answer: <html> <h1>Internal Server Error</h1> </html>"},
        {"nothing at all", 503, "", "the completion server answered 503 instead of a reply: its answer is empty"},
        {"no choices", 200, R"j({"choices":[]})j", "the completion server answered 200 without a reply: its answer: {\"choices\":[]}"},
        {"content that is not text", 200, R"j({"choices":[{"message":{"content":null}}]})j",
         "the completion server answered 200 without a reply: its answer: {\"choices\":[{\"message\":{\"content\":null}}]}"},
        {"OpenAI's wrong key, taken out", 401,
         R"j({"error":{"message":"Incorrect API key provided: sk-proj-abc123def456. You can find your API key at https://platform.openai.com/account/api-keys.","type":"invalid_request_error"}})j",
         "the completion server answered 401 instead of a reply: Incorrect API key provided: [key taken out]. You can "
         "find your API key at https://platform.openai.com/account/api-keys."},
    };
    // Comparing optionals covers both outcomes: nullopt equals only nullopt, so an unexpected line
    // for a good completion fails as well.
    for (const AnswerCase& c : cases) EXPECT_EQ(standin::answerTrouble(kCompletionUrl, c.status, c.body), c.line) << c.what;
}

TEST(AnswerTroubleTest, OtherRequestsAreJudgedByStatusAndErrorBodyOnly) {
    const std::string url = "http://127.0.0.1:5001/v1/models";
    // For the completions URL this body would be reported, as it has no choices; here status 200
    // without an error is enough. The line for a failure also says "the server", not "the
    // completion server".
    EXPECT_EQ(standin::answerTrouble(url, 200, R"j({"data":[]})j"), std::nullopt);
    EXPECT_EQ(standin::answerTrouble(url, 200, "plain text"), std::nullopt);
    EXPECT_EQ(standin::answerTrouble(url, 404, R"j({"error":"no such thing"})j"),
              "the server answered 404 instead of a reply: no such thing");
}

TEST(AnswerTroubleTest, AVeryLongMessageIsCutToOneLine) {
    // The body isn't JSON, so it takes the path that quotes the answer itself, where the length is
    // up to the sender.
    const std::optional<std::string> line = standin::answerTrouble(kCompletionUrl, 500, std::string(5000, 'x'));
    // This must be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(line);
    EXPECT_LT(line->size(), 400u);
    // The dots at the very end show the reader that the text was cut.
    EXPECT_EQ(line->substr(line->size() - 3), "...");
}

// What follows "Bearer" goes whatever its form, so "abc.def-123" is removed whole. Elsewhere a key
// is known by its beginning, such as "sk-", "gsk_", "hf_" or "AIza", and needs some length:
// "sk-ish" stays. The text around a key is kept, including a comma right after it.
TEST(AnswerTroubleTest, KeysAreTakenOutWhereverTheyStand) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Authorization: Bearer abc.def-123 refused", "Authorization: Bearer [key taken out] refused"},
        {"key sk-1234567890abcdef is not valid", "key [key taken out] is not valid"},
        {"gsk_abcdefgh1234, hf_abcdefgh1234 and AIzaSyA-1234567", "[key taken out], [key taken out] and [key taken out]"},
        {"model sk-ish is short enough to stay", "model sk-ish is short enough to stay"},
        {"model \"llama3.2\" not found", "model \"llama3.2\" not found"},
    };
    for (const auto& c : cases) EXPECT_EQ(standin::withoutKeys(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quiplark_test
