// The relay's troubles told to the player in the game. When a completion
// cannot be had, the plugin would print nothing; instead the relay answers
// it with a completion whose reply is one short line saying what is wrong
// and what to do, so the bot says it in the chat box:
//   quiplark-relay: the model server has no model code-llama. Restart the relay with --model and a name it has.
// The part, a file for each step:
//  - the kinds of trouble (here), counted by the compiler from their names;
//  - which kind an upstream's answer to a completion is (answer_trouble.h);
//  - each kind's line (trouble_words.h): plain ASCII without double quotes,
//    at most a chat line long, so the plugin's cleaning leaves it whole; no
//    line holds the key;
//  - the reply that carries a line, as a chat completion (trouble_reply.h);
//  - the lines taken out of the conversation the plugin sends back
//    (told_lines.h), so the model never reads them;
//  - the kinds told since the last completion came back (trouble_memory.h):
//    each kind once while it lasts.
// Not told: a superseded request (--latest-only), the relay's own refusals
// of a request, a caller that hung up.
#pragma once

#include <cstddef>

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

// A short name for the relay's own line ("model unknown"); null for a value
// that is no kind. The switch has no default, so -Wswitch names a kind added
// without its name.
constexpr const char* troubleName(Trouble trouble) {
    switch (trouble) {
    case Trouble::kNotRunning:
        return "not running";
    case Trouble::kUnreachable:
        return "cannot be reached";
    case Trouble::kTimedOut:
        return "timed out";
    case Trouble::kKeyRefused:
        return "key refused";
    case Trouble::kModelUnknown:
        return "model unknown";
    case Trouble::kTemperatureRefused:
        return "temperature refused";
    case Trouble::kRefused:
        return "refused";
    case Trouble::kFailed:
        return "server failed";
    case Trouble::kUnreadable:
        return "not a completion";
    }
    return nullptr;
}

// How many kinds there are: they run from 0 without gaps, so the count is
// where the names end.
constexpr std::size_t countTroubleKinds() {
    std::size_t count = 0;
    while (troubleName(static_cast<Trouble>(count))) ++count;
    return count;
}
inline constexpr std::size_t kTroubleKinds = countTroubleKinds();

}  // namespace relay
