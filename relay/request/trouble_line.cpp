// The relay's chat lines for its troubles (see trouble_line.h).
#include "relay/request/trouble_line.h"

#include <algorithm>

#include "common/json_nesting.h"
#include "relay/key_redaction.h"
#include "relay/upstream/upstream_answer.h"
#include "relay/setup/setting_words.h"
#include "relay/setup/upstream_diagnosis.h"

namespace relay {
namespace {

using common::HttpAnswer;
using common::HttpFailure;

// The plugin's chat line: longer replies are cut.
constexpr std::size_t kChatLineLength = 120;
// It takes 16 of the 120 characters a line may have, which leaves 104 for the message.
// isTroubleLine finds the relay's lines by this same text, so a changed prefix would leave lines
// already in a conversation unrecognised.
const std::string kPrefix = "quiplark-relay: ";

// A line the plugin's cleaning leaves as it is (printable ASCII, no double
// quote, no end marker) and that fits one chat line.
bool readsWhole(const std::string& line) {
    if (line.size() > kChatLineLength || line.find("</s>") != std::string::npos) return false;
    return std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"'; });
}

// `named` (with a name the player chose) when it reads whole, else `plain`.
std::string fitted(const std::string& named, const std::string& plain) { return readsWhole(named) ? named : plain; }

// The starter script named in the lines: its file name, or "the starter" where that does not fit.
using StarterName = std::optional<std::string>;

// What to do, for a relay started by hand (`byHand`) or from a starter script:
// "VARIABLE in start-relay.bat" goes after `verb`.
std::string advice(const StarterName& starter, const std::string& byHand, const std::string& verb, Setting setting,
                   const std::string& after = ".") {
    // `after` joins the starter form alone; `byHand` is returned as it stands. For the model and
    // start-relay.bat this gives "Put a name it has in MODEL in start-relay.bat."
    if (!starter) return byHand;
    return verb + starterVariable(setting) + " in " + *starter + after;
}

// Whether the relay was given a key decides the case: without one the player is asked for a
// variable, with one the key was refused. The text takes the variable's name, not its value, and
// falls back to "the variable" when the name does not fit.
std::string keyLine(const RelayOptions& options, const StarterName& starter) {
    if (!options.apiKey)
        return kPrefix + "the model server wants a key. " +
               advice(starter, "Restart the relay with --api-key-env naming the variable that holds it.",
                      "Name the variable that holds it in ", Setting::kKeyVariable);
    return fitted(kPrefix + "the model server refuses the key in " + options.apiKeyVariable +
                      ". Put its right key there, then restart the relay.",
                  kPrefix + "the model server refuses the key. Put its right key in the variable, then restart the relay.");
}

std::string modelLine(const RelayOptions& options, const StarterName& starter) {
    const std::string what = advice(starter, "Restart the relay with --model and a name it has.", "Put a name it has in ", Setting::kModel);
    // `what` is in both forms, so just the model's name is given up here; a starter name that is
    // still too long is left to troubleLine.
    return fitted(kPrefix + "the model server has no model " + modelSentUpstream(options) + ". " + what,
                  kPrefix + "the model server has no model of the name asked for. " + what);
}

std::string timeoutLine(const RelayOptions& options, const StarterName& starter) {
    return kPrefix + "no answer from the model server within " + std::to_string(options.upstreamTimeout.count()) +
           " ms. Try again, or " + advice(starter, "allow more with --upstream-timeout.", "raise ", Setting::kUpstreamTimeout);
}

// Matches the start only, so "text/event-stream; charset=utf-8" counts too.
bool isStream(const HttpAnswer& answer) { return answer.contentType.rfind("text/event-stream", 0) == 0; }

}  // namespace

std::optional<Trouble> troubleIn(const HttpAnswer& answer) {
    switch (answer.failure) {
    case HttpFailure::kNone:
        break;
    case HttpFailure::kTimedOut:
        return Trouble::kTimedOut;
    case HttpFailure::kUnreachable:
        return common::nothingListens(answer.reason) ? Trouble::kNotRunning : Trouble::kUnreachable;
    default:  // too large, broken off
        return Trouble::kUnreadable;
    }
    // These two statuses settle it before the error body is looked at. The model and temperature
    // checks then come before the status ranges, so an answer that names its cause does not end up
    // as a general kRefused or kFailed.
    if (answer.status == 401 || answer.status == 403) return Trouble::kKeyRefused;
    const auto error = errorIn(answer);
    if (modelUnknown(answer, error)) return Trouble::kModelUnknown;
    if (temperatureRefused(answer, error)) return Trouble::kTemperatureRefused;
    if (answer.status >= 500) return Trouble::kFailed;
    if (answer.status >= 300) return Trouble::kRefused;
    if (answer.status < 200) return Trouble::kUnreadable;  // an interim status is no answer
    if (isStream(answer)) return std::nullopt;
    // The nesting bound first: the reader would not survive what it guards against.
    if (common::nestsDeeperThan(answer.body) || !readCompletionReply(answer.body)) return Trouble::kUnreadable;
    return std::nullopt;
}

namespace {

std::string lineFor(Trouble trouble, const RelayOptions& options, const StarterName& starter) {
    std::string line;
    switch (trouble) {
    case Trouble::kNotRunning:
        line = kPrefix + "the model server is not running (connection refused). Start it, then chat again.";
        break;
    case Trouble::kUnreachable:
        // The empty `after` lets the sentence run on: with a starter it reads "Check UPSTREAM in
        // start-relay.bat and the network."
        line = kPrefix + "the model server cannot be reached. " +
               advice(starter, "Check the address in --upstream", "Check ", Setting::kUpstream, "") + " and the network.";
        break;
    case Trouble::kTimedOut:
        line = timeoutLine(options, starter);
        break;
    case Trouble::kKeyRefused:
        line = keyLine(options, starter);
        break;
    case Trouble::kModelUnknown:
        line = modelLine(options, starter);
        break;
    case Trouble::kTemperatureRefused:
        // At 0.02 the plugin's highest temperature, 100, goes upstream as 2.
        line = kPrefix + "the model server refuses the temperature. " +
               advice(starter, "Restart the relay with --temperature-scale 0.02 or smaller.", "Put 0.02 or smaller in ",
                      Setting::kTemperatureScale);
        break;
    case Trouble::kRefused:
        line = kPrefix + "the model server refused the request. Its reason is in the relay window.";
        break;
    case Trouble::kFailed:
        line = kPrefix + "the model server failed on the request. Its reason is in the relay window; try again.";
        break;
    case Trouble::kUnreadable:
        line = kPrefix + "the answer of the model server is not a chat completion. " +
               advice(starter, "Check the port and path in --upstream.", "Check ", Setting::kUpstream);
        break;
    }
    return line;
}

}  // namespace

std::string troubleLine(Trouble trouble, const RelayOptions& options) {
    const StarterName starter = shownStarter(options.starter);
    std::string line = lineFor(trouble, options, starter);
    // A long model or variable name is given up first, inside lineFor; if the line still does not
    // read whole, the starter's file name goes. The second pass builds the line anew, so with the
    // shorter wording a name dropped before may fit again.
    if (starter && !readsWhole(line)) line = lineFor(trouble, options, "the starter");
    // Done last, on the finished line, so that it covers the names the player chose as well as the
    // fixed words.
    return withoutKey(std::move(line), options.apiKey);
}

std::vector<std::string> troubleLines(const RelayOptions& options) {
    std::vector<std::string> lines;
    // Relies on the enum running from 0 without gaps up to kTroubleKinds - 1.
    for (std::size_t kind = 0; kind < kTroubleKinds; ++kind) lines.push_back(troubleLine(static_cast<Trouble>(kind), options));
    return lines;
}

std::string troubleName(Trouble trouble) {
    // In the order of the enum, since the value is the index: kModelUnknown is 4 and picks the
    // fifth name. A kind added in the middle needs its name at the same place.
    static const char* const kNames[kTroubleKinds] = {"not running",         "cannot be reached", "timed out",
                                                      "key refused",         "model unknown",     "temperature refused",
                                                      "refused",             "server failed",     "not a completion"};
    return kNames[static_cast<std::size_t>(trouble)];
}

std::string troubleReply(const std::string& line) {
    const Json message = {{"role", "assistant"}, {"content", line}};
    const Json reply = {{"id", "quiplark-relay-trouble"},
                        {"object", "chat.completion"},
                        {"model", "quiplark-relay"},
                        {"choices", Json::array({{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})}};
    return reply.dump();
}

bool isTroubleLine(const std::string& content) { return content.rfind(kPrefix, 0) == 0 && readsWhole(content); }

bool dropTroubleLines(Json& body) {
    // The body must have passed the completion check: operator[] on a missing "messages" would add
    // a null one.
    Json& messages = body["messages"];
    const auto isRelays = [](const Json& message) {
        // value() throws on anything but an object, so the type is tested first. A player's own
        // message that repeats a relay line has another role and stays.
        if (!message.is_object() || message.value("role", Json()) != "assistant") return false;
        const auto content = message.find("content");
        return content != message.end() && content->is_string() && isTroubleLine(content->get<std::string>());
    };
    // remove_if moves the kept messages forward in their order and leaves the tail to erase:
    // system, user, relay line, user becomes system, user, user.
    const auto kept = std::remove_if(messages.begin(), messages.end(), isRelays);
    if (kept == messages.end()) return false;
    messages.erase(kept, messages.end());
    return true;
}

bool TroubleMemory::firstOf(Trouble trouble) {
    // Test and set share one lock, so of two completions failing the same way at once just one
    // gets true.
    std::lock_guard lock(mutex_);
    const std::size_t kind = static_cast<std::size_t>(trouble);
    if (told_.test(kind)) return false;
    told_.set(kind);
    return true;
}

void TroubleMemory::clear() {
    std::lock_guard lock(mutex_);
    told_.reset();
}

}  // namespace relay
