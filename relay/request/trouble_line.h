// The relay's troubles told to the player in the game. When a completion
// cannot be had, the plugin would print nothing; instead the relay answers it
// with a completion whose reply is one short line saying what is wrong and
// what to do, so the bot says it in the chat box:
//   quiplark-relay: the model server has no model code-llama. Restart the relay with --model and a name it has.
//  - once per kind of trouble: while the same kind lasts, later requests get
//    the plain error as before; a completion that comes back clears them all;
//  - each line is plain ASCII without double quotes, at most a chat line long
//    (120 characters), so the plugin's cleaning leaves it whole;
//  - the plugin keeps the reply in its conversation and sends it back: before
//    a request goes upstream the relay's lines are taken out of its messages,
//    so the model never reads them. A line is known by its start,
//    "quiplark-relay: ", so one an earlier run gave with other options goes too.
// No line holds the key.
#pragma once

#include <bitset>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/http/http_service.h"
#include "relay/request/completion_check.h"
#include "relay/options.h"

namespace relay {

enum class Trouble {
    kNotRunning,          // nothing accepts connections at --upstream
    kUnreachable,         // another failure to connect
    kTimedOut,            // no answer within --upstream-timeout
    kKeyRefused,          // 401 or 403: the key refused, or one wanted
    kModelUnknown,        // the model asked for is not the upstream's
    kTemperatureRefused,  // the temperature is out of the upstream's range
    kRefused,             // any other 4xx
    kFailed,              // 5xx
    kUnreadable,          // an answer that is not a chat completion
};
inline constexpr std::size_t kTroubleKinds = 9;

// The trouble in the upstream's answer to a completion; none when a
// completion came back (or a streamed answer, which is not read).
std::optional<Trouble> troubleIn(const common::HttpAnswer& answer);

// The player's line for `trouble` with these options.
std::string troubleLine(Trouble trouble, const RelayOptions& options);

// Every line troubleLine() can give with these options.
std::vector<std::string> troubleLines(const RelayOptions& options);

// A short name for the relay's own line: "model unknown".
std::string troubleName(Trouble trouble);

// A chat completion, as an OpenAI-compatible server answers one, whose reply is `line`.
std::string troubleReply(const std::string& line);

// A content that is one of the relay's lines: "quiplark-relay: " first, and read whole by the plugin.
bool isTroubleLine(const std::string& content);

// Takes out of the checked `body`'s messages each assistant message whose
// content is one of the relay's lines; true when one was taken.
bool dropTroubleLines(Json& body);

// Which kinds the player has been told of since the last completion came back. Safe from any thread.
class TroubleMemory {
public:
    // True the first time `trouble` comes since the last clear().
    bool firstOf(Trouble trouble);
    void clear();

private:
    std::mutex mutex_;
    std::bitset<kTroubleKinds> told_;
};

}  // namespace relay
