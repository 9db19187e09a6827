// The per-completion line (see completion_line.h).
#include "relay/request/completion_line.h"

#include <cstdio>
#include <ctime>

#include "common/utf8.h"
#include "relay/upstream/upstream_answer.h"

namespace relay {
namespace {

// Writes the relay's lines about a completion: one when it is answered, and, for request logging,
// one for what goes upstream and one for the reply. Each function only builds and returns text;
// printing is left to the caller. Model and temperature come from the same flags as the rewritten
// body, so the lines tell what is sent rather than what the caller wrote.
std::string localTime(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
#ifdef _WIN32
    // The two platforms take the arguments in opposite order. Both fill the struct given rather
    // than a shared one, so threads can format times at once.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

std::string completionLine(const CompletionOutcome& outcome, std::chrono::system_clock::time_point answeredAt) {
    std::string line = localTime(answeredAt) + " completion " + std::to_string(outcome.status) + " ";
    switch (outcome.kind) {
        case CompletionOutcome::Kind::kSent:
            line += "in " + std::to_string(outcome.upstreamTook.count()) + " ms, model " + outcome.model;
            // Only a sent completion has a time, a model and perhaps a trouble to tell; the other
            // kinds leave those fields unread.
            return outcome.toldInChat.empty() ? line : line + ", told in the chat: " + outcome.toldInChat;
        case CompletionOutcome::Kind::kSuperseded:
            return line + "superseded by a newer one while it waited, not sent";
        case CompletionOutcome::Kind::kRefused:
            return line + "refused by the relay's check, not sent";
    }
    // Reached only if kind holds none of the listed values; the line then ends after the status.
    return line;
}

// Shows the temperature after scaling: 2 with a scale of 0.01 is printed as 0.02. A field that is
// absent prints as null.
std::string relayedLine(const Json& body, const RewriteFlags& flags, bool withKey) {
    return "relayed model " + upstreamModel(body, flags).dump() + ", temperature " + upstreamTemperature(body, flags).dump() +
           ", authorization " + (withKey ? "present" : "absent");
}

std::string repliedLine(const CallerReply& answer) {
    // Tested before the body is read, so a streamed answer gets its own reason.
    if (isStreamed(answer.contentType)) return "replied with no reply text the plugin can read: the answer is streamed";
    const auto text = readReplyText(answer.body);
    if (!text) return "replied with no reply text the plugin can read: " + text.error();
    const std::size_t shown = common::cutOnCharacter(*text, kReplyShownBytes);
    const std::string line = "replied " + quoted(text->substr(0, shown));
    if (shown == text->size()) return line;
    // Gives the count really shown, not the limit, as a cut on a character's end can fall short of
    // 300.
    return line + " (cut: the first " + std::to_string(shown) + " of " + std::to_string(text->size()) + " bytes)";
}

std::string completionModel(const Json& body, const RewriteFlags& flags) {
    const auto model = body.find("model");
    // The flag wins over the caller's model. A null model fails is_string() and so ends as "none",
    // like a missing one.
    const Json name = flags.model ? Json(*flags.model) : (model != body.end() && model->is_string() ? *model : Json());
    if (name.is_null()) return "none";
    // A --model given in another code page than UTF-8 is still printed, its odd bytes replaced.
    return name.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace relay
