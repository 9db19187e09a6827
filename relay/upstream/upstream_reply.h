// The upstream's answer as the caller's reply: its status, content type and
// body back unchanged, the key taken out of both (some hosted services
// quote the key they refuse). The upstream's own failures become the
// relay's errors, each with the line the relay says of it:
//  - no connection: 502 upstream_unreachable, naming only its origin;
//  - no answer in time: 504 upstream_timeout;
//  - an answer over kMaxAnswerBytes: 502 upstream_unreachable;
//  - JSON nested past common::kMaxJsonNesting: 502 upstream_answer_too_deep;
//  - an interim status (1xx) as the answer: 502 upstream_unreachable;
//  - an answer that broke off or stalled after it began: cut off.
#pragma once

#include <string>

#include "common/http/http_service.h"
#include "relay/messages.h"
#include "relay/upstream/upstream_call.h"

namespace relay {

struct UpstreamReply {
    CallerReply reply;
    std::string line;  // what the relay says of it on standard error; empty for a plain answer
};

UpstreamReply replyFromUpstream(common::HttpAnswer answer, const UpstreamOptions& options);

// The error for an answer that did not come (answer.failure is not kNone),
// an answer that broke off among them.
UpstreamReply upstreamFailure(const common::HttpAnswer& answer, const UpstreamOptions& options);

}  // namespace relay
