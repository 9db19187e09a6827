// Asking the upstream: the HTTP client's options for every request the
// relay sends it, the request itself (the base URL and path, JSON accepted,
// the key as a bearer token), and a wait for its answer on the calling
// thread, for --check and the start-up probe.
#pragma once

#include <cstddef>
#include <string>

#include "common/http/http_request.h"
#include "common/http/http_service.h"
#include "relay/options.h"
#include "relay/upstream/upstream_path.h"

namespace relay {

// An upstream answer over this ends as a 502: an answer is read whole before it goes back.
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024 * 1024;

// The HTTP client options the relay asks upstream with.
common::HttpOptions upstreamHttpOptions(const RelayOptions& options);

common::HttpRequest upstreamRequest(const RelayOptions& options, const std::string& verb, const UpstreamPath& path, std::string body);

// Sends `request` through `service` and waits for its answer.
common::HttpAnswer awaitAnswer(common::HttpService& service, common::HttpRequest request);

}  // namespace relay
