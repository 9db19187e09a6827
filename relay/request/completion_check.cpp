// The chat completion request check (see completion_check.h). Its texts are
// the model server's, which callers and tests already know.
#include "relay/request/completion_check.h"

#include <cmath>

#include "common/json_nesting.h"

namespace relay {
namespace {

using common::Failure;

// Checks a chat completion body in two stages: guards on the raw text, then, once it is parsed,
// one function per group of fields. checkCompletionRequest runs them and stops at the first
// failure, handing on its message and the field it is about. An optional field set to null counts
// as absent, which this helper decides for the checks on numbers, stop and the rest; 'messages'
// has no such leave and must be an array. Nothing here changes the body: what comes back is what
// was parsed.
bool isAbsent(const Json& body, const char* name) {
    const auto it = body.find(name);
    return it == body.end() || it->is_null();
}

// Judges the value, not how it was written: 64 and 64.0 pass, 0.5 does not. The finite test is
// needed because floor(infinity) equals infinity and would pass as whole.
bool isInteger(const Json& value) {
    if (value.is_number_integer()) return true;
    if (!value.is_number_float()) return false;
    const double number = value.get<double>();
    return std::isfinite(number) && std::floor(number) == number;
}

// The type is tested first, as get_ref throws on anything but a string. The match is exact: "User"
// and "tool" are refused.
bool isKnownRole(const Json& role) {
    if (!role.is_string()) return false;
    const auto& name = role.get_ref<const std::string&>();
    return name == "system" || name == "developer" || name == "user" || name == "assistant";
}

// Call only once the message is known to be an object with a valid role, as at("role") throws when
// there is none. Null content is allowed for an assistant message alone; a missing content is
// refused for every role. An empty array passes, since the loop then finds nothing to refuse.
common::Done checkContent(const Json& message, std::size_t index) {
    const std::string param = "messages[" + std::to_string(index) + "].content";
    const auto content = message.find("content");
    if (content != message.end() && content->is_string()) return common::done();
    if (content != message.end() && content->is_null() && message.at("role") == "assistant") return common::done();
    if (content == message.end() || !content->is_array())
        return Failure{param + " must be a string or an array of text parts", param};
    for (std::size_t part = 0; part < content->size(); ++part) {
        const Json& piece = (*content)[part];
        // contains() goes before each [] because reading a missing key of a const Json is
        // undefined. A part of type "image_url" fails here, and the message names it, as
        // messages[2].content[0], while the param stays messages[2].content.
        const bool textPart = piece.is_object() && piece.contains("type") && piece["type"] == "text" &&
                              piece.contains("text") && piece["text"].is_string();
        if (!textPart)
            return Failure{param + "[" + std::to_string(part) + "] must be a text part {\"type\": \"text\", \"text\": string}",
                           param};
    }
    return common::done();
}

common::Done checkMessages(const Json& body) {
    const auto messages = body.find("messages");
    if (messages == body.end() || !messages->is_array())
        return Failure{"'messages' must be an array of chat messages", "messages"};
    if (messages->empty()) return Failure{"'messages' must hold at least one message", "messages"};
    for (std::size_t index = 0; index < messages->size(); ++index) {
        const Json& message = (*messages)[index];
        const std::string at = "messages[" + std::to_string(index) + "]";
        if (!message.is_object()) return Failure{at + " must be an object", at};
        if (!message.contains("role") || !isKnownRole(message["role"]))
            return Failure{at + ".role must be one of \"system\", \"developer\", \"user\", \"assistant\"", at + ".role"};
        // Comes after the role test, which checkContent relies on. Its failure is built anew to
        // carry both the text and the field into this result.
        if (auto content = checkContent(message, index); !content) return Failure{content.error(), content.where()};
    }
    return common::done();
}

common::Done checkNumbers(const Json& body) {
    // max_completion_tokens is looked at only when max_tokens is absent or null: with
    // {"max_tokens": null, "max_completion_tokens": 64} the 64 is checked, and a refusal would
    // name that field.
    const char* tokens = isAbsent(body, "max_tokens") ? "max_completion_tokens" : "max_tokens";
    if (!isAbsent(body, tokens)) {
        const Json& value = body[tokens];
        if (!isInteger(value) || value.get<double>() < 1)
            return Failure{std::string("'") + tokens + "' must be an integer of at least 1", tokens};
    }
    if (!isAbsent(body, "temperature")) {
        const Json& value = body["temperature"];
        // is_number() must come first, as get<double>() throws on a string. Zero is allowed and
        // there is no upper bound.
        if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() < 0)
            return Failure{"'temperature' must be a number of at least 0", "temperature"};
    }
    if (!isAbsent(body, "seed") && !isInteger(body["seed"])) return Failure{"'seed' must be an integer", "seed"};
    return common::done();
}

common::Done checkStop(const Json& body) {
    if (isAbsent(body, "stop")) return common::done();
    const Json& stop = body["stop"];
    // A single string is settled here; an array must also have each element a string, so ["a",
    // null] is refused and an empty array passes.
    bool strings = stop.is_string() || stop.is_array();
    if (stop.is_array())
        for (const Json& one : stop) strings = strings && one.is_string();
    if (!strings) return Failure{"'stop' must be a string or an array of strings", "stop"};
    return common::done();
}

common::Done checkOthers(const Json& body) {
    if (!isAbsent(body, "stream") && !body["stream"].is_boolean()) return Failure{"'stream' must be a boolean", "stream"};
    // Compared as a double, so 1 and 1.0 both pass; the string "1" does not.
    if (!isAbsent(body, "n") && !(body["n"].is_number() && body["n"].get<double>() == 1))
        return Failure{"Only one choice per request is supported ('n' must be 1)", "n"};
    if (!isAbsent(body, "model") && !body["model"].is_string()) return Failure{"'model' must be a string", "model"};
    return common::done();
}

}  // namespace

common::Checked<Json> checkCompletionRequest(const std::string& text) {
    // Before the parse: a body nested tens of thousands deep would end the relay in the rewrite's copy.
    if (common::nestsDeeperThan(text))
        return Failure{"The request body nests arrays and objects deeper than " + std::to_string(common::kMaxJsonNesting) + " levels"};
    // The parser takes a NUL for the end of the text: what follows one would go upstream unchecked.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        return Failure{"The request body is not valid JSON: a NUL character at byte " + std::to_string(nul + 1)};
    // Declared outside the try, as the checks after it and the return use it.
    Json body;
    try {
        body = Json::parse(text);
    } catch (const Json::exception& error) {
        // nlohmann's words ("[json.exception.parse_error.101] parse error at line 1, ..."), without its tag;
        // a number past a double's range ("number overflow") is refused here too.
        std::string what = error.what();
        // Cuts through the first "] " only, so a later one in the message stays: for
        // "[json.exception.parse_error.101] parse error" the bracket is at 31 and 33 characters
        // go. Without a tag the text is kept whole.
        if (const auto tag = what.find("] "); tag != std::string::npos) what.erase(0, tag + 2);
        return Failure{"The request body is not valid JSON: " + what};
    }
    // Valid JSON may still be an array or a bare number; the checks below look fields up by name,
    // which needs an object.
    if (!body.is_object()) return Failure{"The request body must be a JSON object"};
    // In the model server's order: the unsupported fields, the messages, the numbers, the stops.
    for (auto check : {checkOthers, checkMessages, checkNumbers, checkStop}) {
        if (auto checked = check(body); !checked) return Failure{checked.error(), checked.where()};
    }
    return body;
}

}  // namespace relay
