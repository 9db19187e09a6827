// The relay's probe of its upstream: one GET /v1/models, with a short bound,
// and the one line that says what its answer tells (upstream_diagnosis.h).
// At start it runs beside the relay, which listens and serves whatever the
// line says; --check waits for it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "common/http/http_service.h"
#include "relay/options.h"
#include "relay/setup/upstream_diagnosis.h"

namespace relay {

// The longest the probe waits for the model list: a server that lists its
// models takes well under a second.
inline constexpr std::chrono::milliseconds kProbeBound{5000};

// kProbeBound, or --upstream-timeout when that is shorter.
std::chrono::milliseconds probeBound(const RelayOptions& options);

// The HTTP client options the probe asks with.
common::HttpOptions probeHttpOptions(const RelayOptions& options);

// GET /v1/models as the probe sends it.
common::HttpRequest probeRequest(const RelayOptions& options);

// Asks once through `service`; `told` gets the finding on the service's thread.
void probeUpstream(common::HttpService& service, const RelayOptions& options, std::function<void(ModelsFinding)> told);

// The finding as the relay prints it at start: "upstream BASE: ...", BASE
// the --upstream URL without "/v1", as /health names it.
std::string probeLine(const ModelsFinding& finding, const RelayOptions& options);

}  // namespace relay
