// Which trouble an upstream's answer is (see answer_trouble.h).
#include "relay/trouble/answer_trouble.h"

#include <string>

#include "common/json_nesting.h"
#include "relay/upstream/upstream_answer.h"

namespace relay {
namespace {

using common::HttpAnswer;
using common::HttpFailure;

// The trouble of an answer that did not come whole; none when it did. No
// default: -Wswitch names a failure kind added to the HTTP client.
std::optional<Trouble> troubleOfFailure(const HttpAnswer& answer) {
    switch (answer.failure) {
    case HttpFailure::kNone:
        return std::nullopt;
    case HttpFailure::kTimedOut:
        return Trouble::kTimedOut;
    case HttpFailure::kUnreachable:
        return common::nothingListens(answer.reason) ? Trouble::kNotRunning : Trouble::kUnreachable;
    case HttpFailure::kTooLarge:
    case HttpFailure::kBrokenOff:
        return Trouble::kUnreadable;
    }
    return Trouble::kUnreadable;
}

}  // namespace

std::optional<Trouble> troubleIn(const HttpAnswer& answer) {
    if (answer.failure != HttpFailure::kNone) return troubleOfFailure(answer);
    if (answer.status == 401 || answer.status == 403) return Trouble::kKeyRefused;
    const auto error = errorIn(answer);
    if (modelUnknown(answer, error)) return Trouble::kModelUnknown;
    if (temperatureRefused(answer, error)) return Trouble::kTemperatureRefused;
    if (answer.status >= 500) return Trouble::kFailed;
    if (answer.status >= 300) return Trouble::kRefused;
    if (answer.status < 200) return Trouble::kUnreadable;  // an interim status is no answer
    if (isStreamed(answer.contentType)) return std::nullopt;
    // The nesting bound first: the reader would not survive what it guards against.
    if (common::nestsDeeperThan(answer.body) || !readCompletionReply(answer.body)) return Trouble::kUnreadable;
    return std::nullopt;
}

}  // namespace relay
