// What the relay tells a player from the upstream's answers, without a
// server: each answer a real server gives for a fault of the setup, and the
// plain-words line it must lead to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/key_redaction.h"
#include "relay/upstream/upstream_answer.h"
#include "relay/setup/upstream_diagnosis.h"

namespace relay {
namespace {

using namespace std::chrono_literals;
using common::HttpAnswer;
using common::HttpFailure;

// The tests set this key in the options and also write it into error messages, as a server does
// that echoes what it was sent. expectPieces then searches each line for it.
const std::string kKey = "sk-test-diagnosis-4f81a0";

HttpAnswer answered(int status, std::string body, std::string type = "application/json") {
    return HttpAnswer{status, std::move(type), std::move(body), HttpFailure::kNone, ""};
}
// The reason has no default here because its text can reach the player: ECONNRESET, for instance,
// is expected back as "broke off (ECONNRESET)".
HttpAnswer failed(HttpFailure failure, std::string reason) { return HttpAnswer{0, "", "", failure, std::move(reason)}; }

// Builds the JSON of GET /v1/models. The ids go in unescaped, so they must hold no double quote or
// backslash.
std::string modelList(const std::vector<std::string>& ids) {
    std::string data;
    // The comma comes before each entry but the first: data is still empty for "a" and no longer
    // for "b", which gives two objects with one comma between them.
    for (const std::string& id : ids) data += (data.empty() ? "" : ",") + std::string(R"({"id":")") + id + R"(","object":"model"})";
    return R"({"object":"list","data":[)" + data + "]}";
}

// The message is put between quotes, while param and code go in as raw JSON. A caller therefore
// passes "\"temperature\"" with its own quotes, or leaves the bare null, and must already have
// escaped any quote inside the message, as the unknown-model case does.
std::string openAiError(const std::string& message, const std::string& param = "null", const std::string& code = "null") {
    return R"({"error":{"message":")" + message + R"(","type":"invalid_request_error","param":)" + param + R"(,"code":)" + code + "}}";
}

// Without a model the option stays unset, which stands for a relay started without --model. The
// key and its variable are set together, since the lines name the variable where they may not show
// the key. Other options keep their defaults.
RelayOptions withModel(std::optional<std::string> model, bool key) {
    RelayOptions options;
    options.upstream = {"http://127.0.0.1:11434", "http://127.0.0.1:11434"};
    options.rewrite.model = std::move(model);
    if (key) {
        options.apiKey = kKey;
        options.apiKeyVariable = "OPENAI_API_KEY";
    }
    return options;
}

// One answer, the options it is judged under, and what the line must say. The pieces leave the
// wording between them free, so a line can be reworded without touching each case.
struct Case {
    std::string name;
    HttpAnswer answer;
    RelayOptions options;
    std::vector<std::string> pieces;  // each in the line, in this order
};

// Checks one line for its pieces in order, and for two rules that hold whatever the case: the key
// is not in it, and it has no line break.
void expectPieces(const std::string& line, const std::vector<std::string>& pieces) {
    std::size_t from = 0;
    for (const std::string& piece : pieces) {
        const auto at = line.find(piece, from);
        EXPECT_NE(at, std::string::npos) << "\"" << piece << "\" not in (or out of order): " << line;
        // The next search starts after this piece, so the same text cannot serve two pieces. A
        // missing piece leaves the start where it was, and the later ones are still checked and
        // reported.
        if (at != std::string::npos) from = at + piece.size();
    }
    EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// Covers the answers to GET /v1/models. The same status can lead to different advice: 401 says
// that a key is wanted when none is set, and that the key in OPENAI_API_KEY is refused when one
// is. A 200 counts as a model list only if its body is one.
TEST(ModelsDiagnosis, EachAnswerToTheModelListSaysWhatIsWrongInPlainWords) {
    const auto llama = withModel("llama3.2", false);
    const auto llamaKey = withModel("llama3.2", true);
    std::vector<std::string> many;
    // The ids run from gpt-0 to gpt-86. The line has to give the full count, 87, but name just the
    // first five, so that a long list does not flood it.
    for (int i = 0; i < 87; ++i) many.push_back("gpt-" + std::to_string(i));
    const std::vector<Case> cases = {
        {"nothing listens", failed(HttpFailure::kUnreachable, "ECONNREFUSED"), llama,
         {"not running", "(ECONNREFUSED)", "start the server", "port in --upstream"}},
        {"nothing listens (WinHTTP)",
         failed(HttpFailure::kUnreachable, "WinHttpSendRequest: WinHTTP error 12029: A connection with the server could not be established"),
         llama, {"not running", "start the server"}},
        {"an unknown host", failed(HttpFailure::kUnreachable, "ENOTFOUND"), llama, {"cannot be reached", "host name is not known", "--upstream"}},
        {"silence", failed(HttpFailure::kTimedOut, "Timeout was reached"), llama, {"timed out", "within 5000 ms"}},
        {"no key, one wanted", answered(401, openAiError("Missing bearer authentication")), llama,
         {"reachable", "wants a key (401)", "--api-key-env"}},
        {"a key refused", answered(401, openAiError("Incorrect API key provided: " + kKey)), llamaKey,
         {"refuses the key in OPENAI_API_KEY (401)"}},
        {"a key without access", answered(403, openAiError("forbidden")), llamaKey, {"refuses the key in OPENAI_API_KEY (403)"}},
        {"a web page", answered(200, "<html><body>Router login</body></html>", "text/html; charset=utf-8"), llama,
         {"not as an OpenAI-compatible server", "GET /v1/models gave 200 text/html, not a list of models", "port and path in --upstream"}},
        {"another program's JSON", answered(200, R"({"status":"ok"})"), llama, {"not as an OpenAI-compatible server", "application/json"}},
        {"no such path", answered(404, "404 page not found", "text/plain"), llama,
         {"not as an OpenAI-compatible server", "gave 404", "\"404 page not found\"", "port and path"}},
        {"the model listed", answered(200, modelList({"qwen2.5", "llama3.2"})), llama, {"reachable without a key", "model \"llama3.2\" is among its models"}},
        {"Ollama's tag", answered(200, modelList({"llama3.2:latest"})), llama, {"model \"llama3.2\" is among its models"}},
        {"the key and the model", answered(200, modelList({"llama3.2"})), llamaKey, {"the key is accepted", "is among its models"}},
        {"the model missing", answered(200, modelList({"qwen2.5", "mistral"})), llama,
         {"does not list model \"llama3.2\"", "it has 2 models: qwen2.5, mistral", "--model"}},
        {"many models", answered(200, modelList(many)), llama, {"it has 87 models, among them gpt-0, gpt-1, gpt-2, gpt-3, gpt-4;"}},
        {"no --model", answered(200, modelList({"llama3.2"})), withModel(std::nullopt, false),
         {"does not list model \"code-llama\" (the plugin's, as no --model is given)", "it has 1 model: llama3.2", "--model",
          "(a server with one model may answer to any name; --check tries it)"}},
        {"nothing loaded", answered(200, modelList({})), llama, {"it lists no models: load or pull one first"}},
        {"a failing server", answered(500, openAiError("out of memory")), llama, {"reachable, but GET /v1/models was refused with 500", "\"out of memory\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 5000 ms is the time allowed for the answer, and the case of silence expects it back
        // in the line as "within 5000 ms".
        const ModelsFinding finding = diagnoseModels(c.answer, c.options, 5000ms);
        expectPieces(finding.line, c.pieces);
    }
    // Only a connection that could not be made at all stops --check before the completion.
    EXPECT_FALSE(diagnoseModels(failed(HttpFailure::kUnreachable, "ECONNREFUSED"), llama, 5000ms).connected);
    // A timeout still counts as connected, unlike a refused connection, so a server that is slow
    // to list its models can still be tried with a completion.
    EXPECT_TRUE(diagnoseModels(failed(HttpFailure::kTimedOut, ""), llama, 5000ms).connected);
    // The ids are also handed back as a list, in the server's order. diagnoseCompletion takes such
    // a list to name the models when the one asked for is unknown.
    EXPECT_EQ(diagnoseModels(answered(200, modelList({"a", "b"})), llama, 5000ms).models, (std::vector<std::string>{"a", "b"}));
    // Only a server with a single model may answer to any name.
    EXPECT_EQ(diagnoseModels(answered(200, modelList({"a", "b"})), llama, 5000ms).line.find("any name"), std::string::npos);
}

// Covers the answers to the small completion. A refusal over the temperature is recognised in two
// shapes: an error whose param is temperature, and a plain detail text that starts with the word.
// Both must lead to --temperature-scale 0.02, which turns the plugin's 1 to 100 into 0.02 to 2.
TEST(CompletionDiagnosis, EachAnswerToTheSmallCompletionSaysWhatIsWrongInPlainWords) {
    const auto llama = withModel("llama3.2", false);
    const auto llamaKey = withModel("llama3.2", true);
    // In this raw string the \n is JSON's escape, so the reply really ends with a line break. The
    // expected line closes its quote right after "Hello there!", so the break must be gone by
    // then.
    const std::string reply = R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Hello there!\n"},"finish_reason":"stop"}]})";
    const std::vector<Case> cases = {
        {"answered", answered(200, reply), llama, {"answered in 812 ms with model \"llama3.2\": \"Hello there!\""}},
        {"answered with nothing", answered(200, R"({"choices":[{"message":{"role":"assistant","content":null}}]})"), llama,
         {"answered in 812 ms", "an empty reply"}},
        {"a web page", answered(200, "<html></html>", "text/html"), llama,
         {"not as an OpenAI-compatible server", "POST /v1/chat/completions gave 200 text/html without a choice"}},
        {"Ollama: no such model", answered(404, openAiError("model \\\"llama3.2\\\" not found, try pulling it first")), llama,
         {"model \"llama3.2\" not found", "try pulling it first", "it has 2 models: qwen2.5, mistral", "--model"}},
        {"OpenAI: no such model",
         answered(404, openAiError("The model `llama3.2` does not exist or you do not have access to it.", "null", "\"model_not_found\"")),
         llamaKey, {"model \"llama3.2\" not found", "does not exist"}},
        {"OpenAI: temperature too high",
         answered(400, openAiError("Invalid 'temperature': decimal above maximum value. Expected a value <= 2, but got 50 instead.",
                                   "\"temperature\"", "\"decimal_above_max_value\"")),
         llama, {"temperature refused", "does not take temperature 50", "<= 2", "the plugin sends 1 to 100", "--temperature-scale 0.02 gives 0.02 to 2"}},
        {"a validation error", answered(422, R"({"detail":"temperature: Input should be less than or equal to 2"})"), llama,
         {"temperature refused", "less than or equal to 2", "--temperature-scale 0.02"}},
        {"no key, one wanted", answered(401, openAiError("Unauthorized")), llama, {"wants a key (401)", "--api-key-env"}},
        {"a key refused", answered(401, openAiError("Incorrect API key provided: " + kKey)), llamaKey, {"refuses the key in OPENAI_API_KEY"}},
        {"no such path", answered(404, "Not Found", "text/plain"), llama, {"not as an OpenAI-compatible server", "POST /v1/chat/completions gave 404"}},
        {"silence", failed(HttpFailure::kTimedOut, ""), llama, {"timed out: no answer within 60000 ms", "--upstream-timeout"}},
        {"broken off", failed(HttpFailure::kBrokenOff, "ECONNRESET"), llama, {"broke off (ECONNRESET)"}},
        {"a failing server", answered(500, R"({"error":"CUDA out of memory"})"), llama, {"the server failed with 500", "\"CUDA out of memory\""}},
        {"another refusal, the key echoed", answered(400, openAiError("bad request from " + kKey)), llamaKey, {"refused with 400", "[key]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two names are the models found earlier, 50 is the temperature that was sent and 812
        // ms the time taken; each turns up in an expected piece. The 60000 ms in the case of
        // silence is not passed here but comes from the options' default.
        const CompletionFinding finding = diagnoseCompletion(c.answer, c.options, {"qwen2.5", "mistral"}, 50, 812ms);
        expectPieces(finding.line, c.pieces);
        // Only status 200 with a choice counts as a completion that came back.
        EXPECT_EQ(finding.cameBack, c.name.rfind("answered", 0) == 0);
    }
}

// The text is 121 bytes: one for "a" and two for each of the 60 letters after it. A cut at 80
// bytes would keep the first half of a letter and leave broken UTF-8 in the line.
TEST(CompletionDiagnosis, ALongReplyIsCutBetweenCharacters) {
    std::string text = "a";  // then "é" in UTF-8, two bytes each: byte 80 is the second of one
    for (int i = 0; i < 60; ++i) text += "\xC3\xA9";
    const std::string body = R"({"choices":[{"message":{"role":"assistant","content":")" + text + R"("}}]})";
    const auto finding = diagnoseCompletion(answered(200, body), withModel("m", false), {}, 1, 1ms);
    // Skips to just past the quote that opens the reply. The model's name is quoted too, but no
    // colon and space come before its quote, so the first match is the reply's.
    const std::string cut = finding.line.substr(finding.line.find(": \"") + 3);
    // What remains is 79 bytes, the "a" and 39 whole letters, then the dots that mark the cut and
    // the closing quote.
    EXPECT_EQ(cut, text.substr(0, 79) + "...\"");
}

TEST(CompletionDiagnosis, AnUnknownModelWithoutAListStillSaysToNameOne) {
    // Here the error is a plain string and the list of models is empty, as when the list could not
    // be read. The line must then leave out the names and still tell the player what to do.
    const auto finding = diagnoseCompletion(answered(404, R"({"error":"model 'x' not found"})"), withModel("x", false), {}, 1, 1ms);
    expectPieces(finding.line, {"model \"x\" not found", "name one it has with --model"});
}

// The message may stand in error.message, in error itself, in detail or at the top level. Each
// shape must give the same plain text, because the diagnosis builds on it.
TEST(UpstreamAnswers, ErrorsAreReadInEachShapeServersWrite) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {openAiError("Invalid 'temperature'", "\"temperature\"", "\"decimal_above_max_value\""), "Invalid 'temperature'"},
        {R"({"error":"model 'x' not found"})", "model 'x' not found"},
        {R"({"detail":"Not authenticated"})", "Not authenticated"},
        {R"({"message":"Too many requests"})", "Too many requests"},
    };
    for (const auto& [body, message] : cases) {
        const auto error = readUpstreamError(body);
        // An assertion rather than an expectation, since the next line dereferences the result.
        ASSERT_TRUE(error) << body;
        EXPECT_EQ(error->message, message);
    }
    // The param is kept apart from the message, so a refused temperature can be known by its field
    // and not just by the wording.
    EXPECT_EQ(readUpstreamError(cases[0].first)->param, "temperature");
    // Text that is no JSON, an object without an error, an error without a message and an array:
    // each must read as no error instead of as one with an empty message.
    for (const std::string body : {"<html></html>", "{}", R"({"error":{}})", "[]"}) EXPECT_FALSE(readUpstreamError(body)) << body;
    // The data is there but is a string, not an array: the field's type counts, not just its
    // presence.
    EXPECT_FALSE(readModelList(R"({"data":"llama3.2"})"));
    EXPECT_FALSE(readCompletionReply(R"({"choices":[]})"));
}

TEST(UpstreamAnswers, AnAnswerNestedPastTheBoundReadsAsNoAnswerInTheShapeWanted) {
    // Balanced brackets keep the bodies below well-formed, so that depth is the one thing wrong
    // with them.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The wanted id stands right beside the deep value, and the two bodies below do the same with
    // content and message. A reader that skipped the deep part would find an answer, so reading
    // none shows that the whole body is turned down.
    const std::string inModels = R"({"data": [{"id": "llama3.2", "deep": )" + deep + "}]}";
    const std::string inChoice = R"({"choices": [{"message": {"content": "Hi", "deep": )" + deep + "}}]}";
    const std::string inError = R"({"error": {"message": "no", "deep": )" + deep + "}}";
    EXPECT_FALSE(readModelList(inModels));
    EXPECT_FALSE(readCompletionReply(inChoice));
    EXPECT_FALSE(readUpstreamError(inError));
    // The diagnosis treats such a body like a web page: the server answered, but not with a list
    // of models.
    const auto finding = diagnoseModels(answered(200, inModels), withModel("llama3.2", false), 1000ms);
    expectPieces(finding.line, {"not as an OpenAI-compatible server", "not a list of models"});
}

TEST(KeyRedaction, EveryCopyOfTheKeyGoesEvenAShortOne) {
    // Two copies, so a replacement that stopped after the first would leave the key readable.
    EXPECT_EQ(withoutKey("Bearer " + kKey + " and " + kKey, kKey), "Bearer [key] and [key]");
    // "[key]" holds "k": the search must not find its own mark again.
    EXPECT_EQ(withoutKey("kk", std::string("k")), "[key][key]");
    // Without a key there is nothing to search for, and the text comes back unchanged.
    EXPECT_EQ(withoutKey("text", std::nullopt), "text");
}

}  // namespace
}  // namespace relay
