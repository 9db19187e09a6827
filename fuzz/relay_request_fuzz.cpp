// Fuzz target: the relay's check and rewrite of a caller's completion request.
//
// The first byte picks the flags (--model, --temperature-scale, a persona
// from --system-prompt, any of them or none), the rest is the caller's body.
// A refused body gets a one-line reason. An accepted body goes upstream byte
// for byte without flags; with them it is valid JSON that differs from the
// caller's only in the fields the flags name: "model" is the flag's, a
// numeric "temperature" is the caller's scaled (null past the largest
// double), the first system message's content is the persona (or, with no
// system message, one holding it comes first), and every other field, and
// the order of the fields, is the caller's. The nesting bound holds both
// ways: a body whose scan finds it too deep is refused for that, before any
// parse, and is deeper when parsed (if it parses at all); an accepted body is
// no deeper than the bound.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/json_nesting.h"
#include "properties.h"
#include "relay/request/completion_check.h"
#include "relay/request/request_rewrite.h"

namespace {

using quiplark_fuzz::printable;
using relay::Json;

const double kScales[] = {0.02, 1.0, 0.5, 3.0};
// Personas as a player's file may hold them: empty, plain, with line breaks,
// quotes, backslashes and text beyond ASCII.
const char* const kPersonas[] = {"", "Be smug.", "Du bist \"Zephyr\".\r\nSei frech, gr\xC3\xBC\xC3\x9F dich!\n",
                                 "\\u0000 {\"role\": \"system\"}\t\xF0\x9F\x98\x80"};

relay::RewriteFlags flagsFor(std::uint8_t choice) {
    relay::RewriteFlags flags;
    if (choice & 1) flags.model = (choice & 4) ? "llama3.2" : "";
    if (choice & 2) flags.temperatureScale = kScales[(choice >> 3) & 3];
    if (choice & 32) flags.systemPrompt = kPersonas[(choice >> 6) & 3];
    return flags;
}

// With a persona: the first system message's content is it, or a system
// message holding it comes first. Leaves both sides' messages as they should
// then be alike: that content nulled in place, the added message taken out.
void checkPersona(Json& sent, Json& caller, const std::string& persona, const std::string& text) {
    Json& messages = sent["messages"];
    Json& callers = caller["messages"];
    FUZZ_REQUIRE(messages.is_array(), "the messages stay an array", printable(text));
    for (std::size_t i = 0; i < callers.size(); ++i) {
        if (callers[i]["role"] != "system") continue;
        FUZZ_REQUIRE(i < messages.size() && messages[i].is_object() && messages[i]["content"] == persona,
                     "the first system message holds the persona", printable(text));
        messages[i]["content"] = nullptr;
        callers[i]["content"] = nullptr;
        return;
    }
    const Json added = {{"role", "system"}, {"content", persona}};
    FUZZ_REQUIRE(!messages.empty() && messages[0] == added, "a system message with the persona comes first", printable(text));
    messages.erase(messages.begin());
}

// `sent` against the caller's `body` under `flags` (see the file's comment).
void checkRewritten(const Json& body, const std::string& text, const relay::RewriteFlags& flags) {
    Json sent;
    try {
        sent = Json::parse(text);
    } catch (const std::exception& error) {
        quiplark_fuzz::fail("the rewritten body is not JSON", error.what() + std::string(": ") + printable(text));
    }
    FUZZ_REQUIRE(sent.is_object(), "the rewritten body is an object", printable(text));
    if (flags.model) FUZZ_REQUIRE(sent["model"] == *flags.model, "model is the flag's", printable(text));
    const bool scaled = flags.temperatureScale && body.contains("temperature") && body["temperature"].is_number();
    if (scaled) {
        const double expected = relay::scaledTemperature(body["temperature"].get<double>(), *flags.temperatureScale);
        // A product past the largest double is written as null, as a JavaScript relay writes Infinity.
        const bool written = std::isfinite(expected) ? sent["temperature"].is_number() && sent["temperature"].get<double>() == expected
                                                     : sent["temperature"].is_null();
        FUZZ_REQUIRE(written, "temperature is the caller's scaled", printable(text));
    }
    Json rest = sent;
    Json caller = body;
    for (const char* name : {"model", "temperature"}) {
        const bool named = std::string(name) == "model" ? flags.model.has_value() : scaled;
        if (!named) continue;
        // Erased from both: a field the caller did not have is added at the end.
        rest.erase(name);
        caller.erase(name);
    }
    if (flags.systemPrompt) checkPersona(rest, caller, *flags.systemPrompt, text);
    FUZZ_REQUIRE(rest == caller, "the other fields are the caller's, in its order", printable(text));
}

// How deep arrays and objects nest in `value`, walked without recursion (a
// refused body may be nested far past what the stack holds).
std::size_t nestingOf(const Json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> open = {{&value, 0}};
    while (!open.empty()) {
        const auto [at, depth] = open.back();
        open.pop_back();
        if (!at->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const Json& inner : *at) open.emplace_back(&inner, depth + 1);
    }
    return deepest;
}

// How deep the JSON library finds `text` nesting, from its own reading (no
// values built); 0 when the text is not JSON.
std::size_t parsedNesting(const std::string& text) {
    struct Depth : nlohmann::json_sax<Json> {
        std::size_t depth = 0, deepest = 0;
        bool open() { deepest = std::max(deepest, ++depth); return true; }
        bool close() { --depth; return true; }
        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override { return open(); }
        bool key(string_t&) override { return true; }
        bool end_object() override { return close(); }
        bool start_array(std::size_t) override { return open(); }
        bool end_array() override { return close(); }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    } depth;
    return Json::sax_parse(text, &depth) ? depth.deepest : 0;
}

void checkNestingRefusal(const std::string& text, const std::string& error) {
    FUZZ_REQUIRE(error.find("deeper than " + std::to_string(common::kMaxJsonNesting) + " levels") != std::string::npos,
                 "a body over the nesting bound is refused for it", printable(error));
    // The library reads a NUL byte as the end of the text; the scan reads on.
    if (text.find('\0') != std::string::npos) return;
    const std::size_t depth = parsedNesting(text);
    FUZZ_REQUIRE(depth == 0 || depth > common::kMaxJsonNesting, "a body refused as too deep is too deep", printable(text.substr(0, 200)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const relay::RewriteFlags flags = flagsFor(data[0]);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto body = relay::checkCompletionRequest(text);
    if (common::nestsDeeperThan(text)) {
        FUZZ_REQUIRE(!body, "a body over the nesting bound is refused", printable(text.substr(0, 200)));
        checkNestingRefusal(text, body.error());
    }
    if (body) FUZZ_REQUIRE(nestingOf(*body) <= common::kMaxJsonNesting, "an accepted body is within the nesting bound");
    if (!body) {
        FUZZ_REQUIRE(!body.error().empty() && body.error().find('\n') == std::string::npos, "a refusal is one line",
                     printable(body.error()));
        return 0;
    }
    const std::string sent = relay::upstreamBody(text, *body, flags);
    if (!flags.model && !flags.temperatureScale && !flags.systemPrompt) {
        FUZZ_REQUIRE(sent == text, "without flags the body goes byte for byte", printable(sent));
        return 0;
    }
    checkRewritten(*body, sent, flags);
    return 0;
}
