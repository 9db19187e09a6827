// Telling an answer that is not a completion, in the server's own words.
#include "standin/http/answer_trouble.h"

#include <fmt/format.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

namespace standin {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kLongestMessage = 300;
constexpr const char* kKeyTakenOut = "[key taken out]";

bool isCompletionRequest(const std::string& url) {
    const std::size_t query = url.find('?');
    const std::string_view path = std::string_view(url).substr(0, query);
    constexpr std::string_view kCompletions = "/chat/completions";
    return path.size() >= kCompletions.size() && path.substr(path.size() - kCompletions.size()) == kCompletions;
}

// A reply the plugin can read: choices[0].message.content is a string.
bool holdsReply(const Json& body) {
    if (!body.is_object()) return false;
    const auto choices = body.find("choices");
    if (choices == body.end() || !choices->is_array() || choices->empty()) return false;
    const Json& first = (*choices)[0];
    if (!first.is_object()) return false;
    const auto message = first.find("message");
    if (message == first.end() || !message->is_object()) return false;
    const auto content = message->find("content");
    return content != message->end() && content->is_string();
}

// The server's own message in an error body: error.message, error as a
// text, or a top-level message; empty when there is none.
std::string errorMessageOf(const Json& body) {
    if (!body.is_object()) return "";
    if (const auto error = body.find("error"); error != body.end()) {
        if (error->is_string()) return error->get<std::string>();
        if (error->is_object())
            if (const auto message = error->find("message"); message != error->end() && message->is_string())
                return message->get<std::string>();
    }
    if (const auto message = body.find("message"); message != body.end() && message->is_string())
        return message->get<std::string>();
    return "";
}

bool hasError(const Json& body) { return body.is_object() && body.contains("error") && !body["error"].is_null(); }

// One line of at most kLongestMessage bytes: line breaks and tabs become
// blanks, and a cut never splits a UTF-8 character.
std::string oneLine(const std::string& text) {
    std::string line;
    for (char c : text) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.size() <= kLongestMessage) return line;
    std::size_t cut = kLongestMessage;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return line.substr(0, cut) + "...";
}

// What the server said, in words: its message, else the start of its body.
std::string serverWords(const Json& parsed, const std::string& body) {
    if (std::string message = errorMessageOf(parsed); !message.empty()) return oneLine(withoutKeys(message));
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return "its answer is empty";
    return "its answer: " + oneLine(withoutKeys(body));
}

bool isKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '*';
}

bool startsLikeAKey(std::string_view word) {
    constexpr std::array<std::string_view, 8> kPrefixes = {"sk-", "sk_", "gsk_", "hf_", "xai-", "pk-", "rk-", "AIza"};
    for (std::string_view prefix : kPrefixes)
        if (word.size() > prefix.size() + 3 && word.substr(0, prefix.size()) == prefix) return true;
    return false;
}

}  // namespace

std::string withoutKeys(const std::string& text) {
    std::string out;
    bool afterBearer = false;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isKeyChar(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isKeyChar(text[end])) ++end;
        std::string_view word = std::string_view(text).substr(i, end - i);
        // A sentence's full stop after a key is not part of it.
        std::string_view stop;
        while (!word.empty() && word.back() == '.') {
            word.remove_suffix(1);
            stop = std::string_view(text).substr(i + word.size(), end - i - word.size());
        }
        const bool key = afterBearer || startsLikeAKey(word);
        out += key ? std::string(kKeyTakenOut) : std::string(word);
        out += stop;
        afterBearer = word == "Bearer" || word == "bearer";
        i = end;
    }
    return out;
}

std::optional<std::string> answerTrouble(const std::string& url, int status, const std::string& body) {
    const Json parsed = Json::parse(body, nullptr, false);
    const bool success = status >= 200 && status <= 299;
    const bool completion = isCompletionRequest(url);
    if (success && (completion ? holdsReply(parsed) : !hasError(parsed))) return std::nullopt;
    const char* how = success && errorMessageOf(parsed).empty() ? "without a reply" : "instead of a reply";
    return fmt::format("the {}server answered {} {}: {}", completion ? "completion " : "", status, how,
                       serverWords(parsed, body));
}

}  // namespace standin
