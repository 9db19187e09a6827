// Which of the relay's routes a caller's request asks for, read from its
// method and its target as it was sent:
//   GET or HEAD /health, POST /v1/chat/completions, GET /v1/models and
//   GET /v1/models/ID, the id one path segment (percent-escapes decoded).
// The query is ignored. A known path with another method is kWrongMethod
// (405); everything else is kUnknown (404), a model id among them that is
// empty, "." or "..", holds "/", "\" or "%" (raw or decoded), a control
// character or bytes that are not UTF-8, or a "%" that starts no escape. Only the routes passed
// on name an upstream path, from the fixed set (upstream_path.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "relay/upstream/upstream_path.h"

namespace relay {

struct Route {
    enum class Kind { kHealth, kCompletion, kPassedOn, kWrongMethod, kUnknown };
    Kind kind = Kind::kUnknown;
    // kPassedOn: where it goes upstream (GET, with the key).
    std::optional<UpstreamPath> upstream;
};

Route routeOf(std::string_view method, std::string_view target);

}  // namespace relay
