// Asking the upstream: the HTTP client's options for every request the
// relay sends it, the request itself (the base URL and path, JSON accepted,
// the key as a bearer token), and a wait for its answer on the calling
// thread, for --check and the start-up probe.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "common/http/http_request.h"
#include "common/http/http_service.h"
#include "relay/upstream/upstream_path.h"
#include "relay/upstream/upstream_url.h"

namespace relay {

// An upstream answer over this ends as a 502: an answer is read whole before it goes back.
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024 * 1024;

// What the upstream's part is given of the relay's options.
struct UpstreamOptions {
    Upstream url;                               // --upstream
    std::optional<std::string> apiKey;          // the key --api-key-env names; never printed
    std::chrono::milliseconds timeout{60000};   // --upstream-timeout: the longest silence
};

// The HTTP client options the relay asks upstream with.
common::HttpOptions upstreamHttpOptions(const UpstreamOptions& options);

common::HttpRequest upstreamRequest(const UpstreamOptions& options, const std::string& verb, const UpstreamPath& path, std::string body);

// Sends `request` through `service` and waits for its answer.
common::HttpAnswer awaitAnswer(common::HttpService& service, common::HttpRequest request);

}  // namespace relay
