// The upstream's answer as the caller's reply (see upstream_reply.h).
#include "relay/upstream/upstream_reply.h"

#include "common/json_nesting.h"
#include "relay/key_redaction.h"

namespace relay {
namespace {

UpstreamReply withError(const ApiError& error) { return {errorReply(error), error.message}; }

}  // namespace

UpstreamReply upstreamFailure(const common::HttpAnswer& answer, const UpstreamOptions& options) {
    const std::string& origin = options.url.origin;
    ApiError error{502, "", "server_error", "", "upstream_unreachable"};
    if (answer.failure == common::HttpFailure::kTimedOut) {
        error = {504, "The upstream " + origin + " did not answer within " + std::to_string(options.timeout.count()) + " ms",
                 "server_error", "", "upstream_timeout"};
    } else if (answer.failure == common::HttpFailure::kTooLarge) {
        error.message = "The upstream " + origin + " answered with more than " + std::to_string(kMaxAnswerBytes) + " bytes";
    } else {
        // Error texts come from the network library; the key must never travel in one.
        error.message = "The upstream " + origin + " cannot be reached: " + withoutKey(answer.reason, options.apiKey);
    }
    return withError(error);
}

UpstreamReply replyFromUpstream(common::HttpAnswer answer, const UpstreamOptions& options) {
    const std::string& origin = options.url.origin;
    if (answer.failure == common::HttpFailure::kBrokenOff) {
        // The answer had begun: all that can be done is to cut it off.
        return {{502, "application/json", "", true}, "the answer from " + origin + " broke off: " + withoutKey(answer.reason, options.apiKey)};
    }
    if (answer.failure != common::HttpFailure::kNone) return upstreamFailure(answer, options);
    if (common::nestsDeeperThan(answer.body)) {
        // The caller would parse it: a plugin, or another relay, could end on it as the relay would.
        return withError({502,
                          "The upstream " + origin + " answered with JSON nested deeper than " + std::to_string(common::kMaxJsonNesting) +
                              " levels, the relay's bound",
                          "server_error", "", "upstream_answer_too_deep"});
    }
    if (answer.status < 200) {
        // An interim status (101 Switching Protocols, 103 Early Hints) the client took for the answer.
        return withError({502, "The upstream " + origin + " answered with status " + std::to_string(answer.status) + ", which is not a final answer",
                          "server_error", "", "upstream_unreachable"});
    }
    const std::string type = answer.contentType.empty() ? std::string("application/json") : answer.contentType;
    return {{answer.status, withoutKey(type, options.apiKey), withoutKey(std::move(answer.body), options.apiKey), false}, ""};
}

}  // namespace relay
