// Fuzz target: the history store and the request builder on arbitrary stored
// text and arbitrary message content.
//
// The input is a stored history text followed by operations, fields split by
// the byte 0x1F; an operation is one letter and its argument:
//   u TEXT   append TEXT as "user"          a TEXT   append TEXT as "assistant"
//   r ROLE   append "hi" with role ROLE      s TEXT   store TEXT as system_prompt
//   h TEXT   store TEXT as the history       t TEXT   store TEXT as temperature
//   e TEXT   store TEXT as seed              m        makeRequest
// After every operation the stored text is either unchanged (and the failure
// was reported: one chat line from "BAKKESMOD" and one console line) or the
// valid, key-ordered, two-space form with at most one element more than
// before; a request is sent exactly when the stored text is JSON, and its body
// is the stored form of the five members with the history in "messages".
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_host.h"
#include "properties.h"

namespace {

using nlohmann::json;
using quiplark_fuzz::FuzzHost;
using quiplark_fuzz::isStoredForm;
using quiplark_fuzz::isValidUtf8;
using quiplark_fuzz::printable;

const char* const kHistory = "message_json_string";
constexpr std::size_t kMaxMessages = 6;
constexpr std::size_t kMaxOperations = 32;

std::vector<std::string_view> fieldsOf(std::string_view input) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = input.find('\x1F', start);
        fields.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

void requireFailureReported(FuzzHost& host, const std::string& before, const char* what) {
    FUZZ_REQUIRE(host.value(kHistory) == before, what, "the stored text changed");
    const auto chat = host.chatLines();
    FUZZ_REQUIRE(chat.size() == 1 && chat[0].first == "BAKKESMOD" && chat[0].second == "There was an error.. check the logs!",
            what, "no chat-box report");
    FUZZ_REQUIRE(host.consoleLines().size() == 1, what, "not exactly one console line");
}

void requireStored(FuzzHost& host, const json& expected, const char* what) {
    const std::string after = host.value(kHistory);
    FUZZ_REQUIRE(isStoredForm(after), what, "not the stored form: " + printable(after));
    FUZZ_REQUIRE(json::parse(after) == expected, what, printable(after));
    FUZZ_REQUIRE(host.chatLines().empty(), what, "a failure was reported");
}

void append(FuzzHost& host, const std::string& content, const std::string& role) {
    const std::string before = host.value(kHistory);
    host.plugin().pushHistoryMessage(content, role);
    json expected = json::parse(before, nullptr, false);
    const bool takesAppend = !expected.is_discarded() && (expected.is_array() || expected.is_null());
    if (!takesAppend || !isValidUtf8(content) || !isValidUtf8(role)) {
        requireFailureReported(host, before, "append that cannot be made");
        return;
    }
    const std::size_t sizeBefore = expected.is_array() ? expected.size() : 0;
    json message = json::object();
    message["content"] = content;
    message["role"] = role;
    expected.push_back(std::move(message));
    if (expected.size() > kMaxMessages) expected.erase(expected.begin() + 1);
    requireStored(host, expected, "append");
    FUZZ_REQUIRE(expected.size() <= sizeBefore + 1, "append: at most one element more");
}

void resetTo(FuzzHost& host, const std::string& prompt) {
    const std::string before = host.value(kHistory);
    host.setValue("system_prompt", prompt);
    if (!isValidUtf8(prompt)) {
        requireFailureReported(host, before, "reset with a prompt that is not UTF-8");
        return;
    }
    json message = json::object();
    message["content"] = prompt;
    message["role"] = "system";
    json expected = json::array();
    expected.push_back(std::move(message));
    requireStored(host, expected, "reset");
}

// The same value modulo 2^16, within the signed 16-bit range.
bool isNarrowed(const json& sent, int value) {
    if (!sent.is_number_integer()) return false;
    const auto number = sent.get<std::int64_t>();
    return number >= -32768 && number <= 32767 && (number - value) % 65536 == 0;
}

void request(FuzzHost& host) {
    const std::string before = host.value(kHistory);
    host.plugin().makeRequest();
    const json history = json::parse(before, nullptr, false);
    auto& sent = host.http().requests;
    if (history.is_discarded()) {
        FUZZ_REQUIRE(sent.empty(), "request: nothing sent for a history that is not JSON");
        requireFailureReported(host, before, "request with a history that is not JSON");
        return;
    }
    FUZZ_REQUIRE(host.value(kHistory) == before, "request: the history is not changed");
    FUZZ_REQUIRE(sent.size() == 1, "request: exactly one sent", printable(before));
    const common::HttpRequest& record = sent[0];
    FUZZ_REQUIRE(record.url == "http://127.0.0.1:5001/v1/chat/completions" && record.verb.empty() &&
                record.headers.empty() && !record.progress,
            "request: the record");
    FUZZ_REQUIRE(isStoredForm(record.body), "request: the body's form", printable(record.body));
    const json body = json::parse(record.body);
    FUZZ_REQUIRE(body.is_object() && body.size() == 5, "request: five members", printable(record.body));
    FUZZ_REQUIRE(body.value("max_tokens", json()) == 100 && body.value("model", json()) == "code-llama" &&
                body.value("messages", json("absent")) == history,
            "request: members", printable(record.body));
    FUZZ_REQUIRE(isNarrowed(body.value("seed", json()), standin::parseLeadingInt(host.value("seed"))) &&
                isNarrowed(body.value("temperature", json()), standin::parseLeadingInt(host.value("temperature"))),
            "request: seed and temperature narrowed to 16 bits", printable(record.body));
}

void run(FuzzHost& host, char operation, const std::string& argument) {
    switch (operation) {
        case 'u': append(host, argument, "user"); break;
        case 'a': append(host, argument, "assistant"); break;
        case 'r': append(host, "hi", argument); break;
        case 's': resetTo(host, argument); break;
        case 'h': host.setValue(kHistory, argument); break;
        case 't': host.setValue("temperature", argument); break;
        case 'e': host.setValue("seed", argument); break;
        case 'm': request(host); break;
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzHost& host = FuzzHost::instance();
    const std::vector<std::string_view> fields =
        fieldsOf(std::string_view(reinterpret_cast<const char*>(data), size));
    host.setValue("temperature", "1");
    host.setValue("seed", "1");
    host.setValue(kHistory, std::string(fields[0]));
    for (std::size_t i = 1; i < fields.size() && i <= kMaxOperations; ++i) {
        if (fields[i].empty()) continue;
        host.clearOutput();
        run(host, fields[i][0], std::string(fields[i].substr(1)));
    }
    // Every input also ends with an append and a request on what it left.
    host.clearOutput();
    append(host, "Your human opponent scored a goal!", "user");
    host.clearOutput();
    request(host);
    return 0;
}
