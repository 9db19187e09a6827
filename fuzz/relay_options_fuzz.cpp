// Fuzz target: quiplark-relay's command line as text.
//
// The input is the arguments, separated by NUL bytes (as the system hands
// them over, none holds one); the environment has the key in KEY. Any
// command line is read without an exception into options or one message.
// A message is UTF-8 without a control character but its line breaks, and
// never holds the key (unless an argument is the key's text). Options that were read hold names the relay can put
// in its lines, its JSON and its requests: the plugin's completion is
// rewritten with them, its lines and each trouble's chat line are made, and
// an error naming the upstream is written, all without an exception.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "properties.h"
#include "relay/json.h"
#include "relay/options.h"
#include "relay/request/completion_check.h"
#include "relay/request/completion_line.h"
#include "relay/messages.h"
#include "relay/request/request_rewrite.h"
#include "relay/trouble/trouble_reply.h"
#include "relay/trouble/trouble_words.h"

namespace {

using quiplark_fuzz::printable;

const std::string kKey = "sk-fuzz-options-7d1";
constexpr std::size_t kMostArguments = 24;

const std::string kPluginBody =
    R"({"max_tokens": 100, "messages": [{"content": "Be brief.", "role": "system"}, {"content": "A goal!", "role": "user"}],)"
    R"( "model": "code-llama", "seed": -1, "temperature": 50})";

std::vector<std::string> argumentsOf(std::string_view input) {
    std::vector<std::string> arguments(1);
    for (const char c : input) {
        if (c != '\0') {
            arguments.back() += c;
        } else if (arguments.size() < kMostArguments) {
            arguments.emplace_back();
        }
    }
    return arguments;
}

bool readsAsLines(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7f) return false;
    }
    return quiplark_fuzz::isValidUtf8(text);
}

// Whether an argument is the key's text: then the key may come back where that argument does.
bool keyTyped(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument.find(kKey) != std::string::npos) return true;
    return false;
}

void useOptions(const relay::RelayOptions& options, bool typed) {
    for (const std::string* name : {&options.upstream.base, &options.upstream.origin, &options.apiKeyVariable})
        FUZZ_REQUIRE(readsAsLines(*name) && name->find('\n') == std::string::npos, "a name read is text for a line", printable(*name));
    if (options.rewrite.model) FUZZ_REQUIRE(readsAsLines(*options.rewrite.model), "the model is text", printable(*options.rewrite.model));
    const auto body = relay::checkCompletionRequest(kPluginBody);
    FUZZ_REQUIRE(static_cast<bool>(body), "the plugin's body is taken");
    const std::string sent = relay::upstreamBody(kPluginBody, *body, options.rewrite);
    FUZZ_REQUIRE(!relay::Json::parse(sent, nullptr, false).is_discarded(), "the rewritten body is JSON", printable(sent));
    (void)relay::relayedLine(*body, options.rewrite, options.apiKey.has_value());
    (void)relay::completionModel(*body, options.rewrite);
    for (std::size_t kind = 0; kind < relay::kTroubleKinds; ++kind) {
        const std::string line = relay::troubleLine(static_cast<relay::Trouble>(kind), relay::troubleWordsOf(options));
        FUZZ_REQUIRE(typed || line.find(kKey) == std::string::npos, "a chat line never holds the key", printable(line));
        (void)relay::troubleReply(line);
    }
    const relay::Json health = {{"status", "ok"}, {"upstream", options.upstream.base}, {"upstream_status", 200}};
    (void)health.dump();
    (void)relay::errorBody({502, "The upstream " + options.upstream.origin + " cannot be reached", "server_error"});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = argumentsOf(std::string_view(reinterpret_cast<const char*>(data), size));
    const relay::Environment environment = [](const std::string& name) -> std::optional<std::string> {
        if (name == "KEY") return kKey;
        return std::nullopt;
    };
    const auto options = relay::parseRelayOptions(arguments, environment);
    if (!options) {
        FUZZ_REQUIRE(readsAsLines(options.error()), "a refusal is text", printable(options.error()));
        FUZZ_REQUIRE(keyTyped(arguments) || options.error().find(kKey) == std::string::npos, "a refusal never holds the key");
        return 0;
    }
    useOptions(*options, keyTyped(arguments));
    return 0;
}
