// Which kind of trouble an upstream's answer to a completion is (see
// trouble_kinds.h), read from the failure, the status and the body as
// OpenAI-compatible servers write them (upstream_answer.h).
#pragma once

#include <optional>

#include "common/http/http_service.h"
#include "relay/trouble/trouble_kinds.h"

namespace relay {

// None when a completion came back, or a streamed answer, which is not read.
std::optional<Trouble> troubleIn(const common::HttpAnswer& answer);

}  // namespace relay
