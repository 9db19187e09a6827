// Reading upstream answers (see upstream_answer.h).
#include "relay/upstream/upstream_answer.h"

#include <cctype>

#include "common/json_nesting.h"
#include "relay/json.h"

namespace relay {
namespace {

using common::Failure;

// A body over the nesting bound reads as no JSON at all, like one that does not parse.
Json parsed(const std::string& body) {
    if (common::nestsDeeperThan(body)) return Json(Json::value_t::discarded);
    // With exceptions off, a syntax error gives a discarded value. It is neither object nor array,
    // so the callers' shape checks turn it into a Failure without a try block.
    return Json::parse(body, nullptr, false);
}

// A string field as text, a number as its digits, anything else as "".
std::string textOf(const Json& object, const char* name) {
    // The contains() test must come first: operator[] on a const object requires the key to exist.
    if (!object.is_object() || !object.contains(name)) return "";
    const Json& value = object[name];
    if (value.is_string()) return value.get<std::string>();
    // An error code sent as the number 404 becomes "404", so codes can be searched as text either
    // way.
    if (value.is_number()) return value.dump();
    return "";
}

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower() is undefined for negative values,
    // which bytes above 0x7f are where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The message of a completion's first choice.
common::Checked<const Json*> firstMessage(const Json& completion) {
    // Each test makes the next one valid: object, key, array, then at least one element before [0]
    // is read.
    if (!completion.is_object() || !completion.contains("choices") || !completion["choices"].is_array() ||
        completion["choices"].empty())
        return Failure{"no choice in the answer"};
    const Json& choice = completion["choices"][0];
    if (!choice.is_object() || !choice.contains("message") || !choice["message"].is_object())
        return Failure{"the choice has no message"};
    // Points into `completion`, so the caller must keep that value alive while it uses the
    // message; both callers hold it in a local.
    return &choice["message"];
}

// What a JSON value that is not text is, for a line: "null", "a number, not text".
const char* kindOf(const Json& value) {
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "true or false, not text";
    if (value.is_number()) return "a number, not text";
    if (value.is_array()) return "a list, not text";
    // Reached for objects; readReplyText() has already dealt with strings and discarded values.
    return "an object, not text";
}

}  // namespace

common::Checked<std::vector<std::string>> readModelList(const std::string& body) {
    const Json list = parsed(body);
    if (!list.is_object() || !list.contains("data") || !list["data"].is_array()) return Failure{"not a list of models"};
    std::vector<std::string> ids;
    for (const Json& model : list["data"]) {
        const std::string id = textOf(model, "id");
        // An entry without a usable id is skipped and does not fail the list: {"data": [{"id":
        // "a"}, {}, {"id": 7}]} gives "a" and "7". An empty array succeeds with no ids.
        if (!id.empty()) ids.push_back(id);
    }
    return ids;
}

common::Checked<std::string> readCompletionReply(const std::string& body) {
    const Json completion = parsed(body);
    const auto message = firstMessage(completion);
    if (!message) return Failure{message.error()};
    // More lenient than readReplyText(): missing or null content succeeds as "", so troubleIn()
    // does not count such a completion as unreadable.
    return textOf(**message, "content");
}

common::Checked<std::string> readReplyText(const std::string& body) {
    const Json completion = parsed(body);
    // Tested before the choices, so a web page is reported as not JSON and not as an answer
    // lacking a choice.
    if (completion.is_discarded()) return Failure{"the answer is not JSON"};
    const auto found = firstMessage(completion);
    if (!found) return Failure{found.error()};
    if (!completion.contains("id") || !completion["id"].is_string())
        return Failure{"its id is missing or not text, and the plugin needs it"};
    const Json& message = **found;
    if (!message.contains("content")) return Failure{"the message has no content"};
    const Json& content = message["content"];
    if (!content.is_string()) return Failure{std::string("the content is ") + kindOf(content)};
    return content.get<std::string>();
}

common::Checked<UpstreamError> readUpstreamError(const std::string& body) {
    const Json answer = parsed(body);
    if (!answer.is_object()) return Failure{"not a JSON object"};
    if (answer.contains("error") && answer["error"].is_object()) {
        const Json& error = answer["error"];
        const UpstreamError read{textOf(error, "message"), textOf(error, "param"), textOf(error, "code")};
        // A nested error with only a param says too little to report, so the search goes on to the
        // flat shapes.
        if (!read.message.empty() || !read.code.empty()) return read;
    }
    // The first non-empty text wins, in this order. An "error" that is an object reads as "" here,
    // so {"error": {"param": "x"}, "message": "bad"} gives "bad".
    for (const char* name : {"error", "detail", "message"}) {
        if (const std::string message = textOf(answer, name); !message.empty()) return UpstreamError{message, "", ""};
    }
    return Failure{"no error message in the answer"};
}

bool modelUnknown(const common::HttpAnswer& answer, const std::optional<UpstreamError>& error) {
    if (answer.status != 404 && answer.status != 400 && answer.status != 422) return false;
    // Without a recognised error the whole raw body is searched, which also covers plain-text
    // answers.
    const std::string words = error ? lower(error->message + " " + error->code) : lower(answer.body);
    // Both "model" and one of the phrases are required: "model 'x' not found" matches, while a
    // wrong path's "page not found" does not.
    if (!holds(words, "model")) return false;
    for (const char* phrase : {"not found", "not_found", "does not exist", "not exist", "no such", "unknown"})
        if (holds(words, phrase)) return true;
    return false;
}

bool temperatureRefused(const common::HttpAnswer& answer, const std::optional<UpstreamError>& error) {
    if (answer.status != 400 && answer.status != 422) return false;
    // The param settles it even when the message does not mention the temperature; otherwise the
    // message, or the raw body without an error, must name it.
    if (error && error->param == "temperature") return true;
    return holds(lower(error ? error->message : answer.body), "temperature");
}

// Matching only the start accepts parameters after the type, as in "text/event-stream;
// charset=utf-8".
bool isStreamed(const std::string& contentType) { return contentType.rfind("text/event-stream", 0) == 0; }

std::optional<UpstreamError> errorIn(const common::HttpAnswer& answer) {
    auto error = readUpstreamError(answer.body);
    // The failure's reason is dropped; nullopt is what makes modelUnknown() and
    // temperatureRefused() fall back to the raw body.
    if (!error) return std::nullopt;
    return *error;
}

}  // namespace relay
