// The lines the relay prints on standard error for each completion. With
// --log-requests, as it goes upstream, what it goes with, never the
// request's content:
//   relayed model "llama3.2", temperature 0.02, authorization present
// Once it is answered (unless --quiet), so a player sees the model at work:
//   14:03:22 completion 200 in 1834 ms, model "llama3.2"
//   14:03:23 completion 409 superseded by a newer one while it waited, not sent
//   14:03:24 completion 400 refused by the relay's check, not sent
//   14:03:25 completion 404 in 3 ms, model "llama3.2", told in the chat: model unknown
// The local time, the status the caller got, the upstream's time and the
// model sent upstream (as JSON writes it, so a strange name stays on one
// line); when the player got the relay's chat line for a trouble instead of
// that answer (trouble/trouble_kinds.h), the trouble's name.
// With --log-requests again, after a 200 answer passed back as it came, the
// reply, so a player can judge what the model says:
//   replied "Nice shot. My turn now."
//   replied "Hm.\nWell played." (cut: the first 300 of 1834 bytes)
//   replied with no reply text the plugin can read: the content is null
// Never the key: the reply is read from the answer the caller got, the key
// already taken out.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "relay/messages.h"
#include "relay/request/completion_check.h"
#include "relay/request/request_rewrite.h"

namespace relay {

struct CompletionOutcome {
    enum class Kind { kSent, kSuperseded, kRefused };
    Kind kind = Kind::kSent;
    int status = 0;
    std::chrono::milliseconds upstreamTook{0};  // kSent only
    std::string model = {};                     // kSent only: as completionModel() gives it
    std::string toldInChat = {};                // kSent only: the trouble the chat line told, or empty
};

// The line for `outcome`, answered at `answeredAt`, in local time.
std::string completionLine(const CompletionOutcome& outcome, std::chrono::system_clock::time_point answeredAt);

// The --log-requests line for a checked body going upstream with `flags`,
// with a key or not.
std::string relayedLine(const Json& body, const RewriteFlags& flags, bool withKey);

// The most of a reply its line shows, in bytes.
inline constexpr std::size_t kReplyShownBytes = 300;

// The --log-requests line for the reply to a completion, `answer` as the
// caller got it: the first choice's text as JSON writes a string, so a line
// break in it cannot begin a line of its own, cut on a character's end at
// kReplyShownBytes; or why the plugin can read no text in it.
std::string repliedLine(const CallerReply& answer);

// The model a checked body goes upstream with, as JSON text ("\"llama3.2\""),
// or "none" when neither the caller nor --model names one.
std::string completionModel(const Json& body, const RewriteFlags& flags);

}  // namespace relay
