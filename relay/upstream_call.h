// A request to the upstream as the relay sends every one (the base URL and
// path, JSON accepted, the key as a bearer token), and a way to wait for its
// answer on the calling thread, giving it up when whoever asked has gone.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/http/http_request.h"
#include "common/http/http_service.h"
#include "relay/options.h"

namespace relay {

common::HttpRequest upstreamRequest(const RelayOptions& options, const std::string& verb, const std::string& path, std::string body);

// Sends `request` through `service` and waits for its answer.
common::HttpAnswer awaitAnswer(common::HttpService& service, common::HttpRequest request);

// The same, asking `gone` every `interval` while it waits: once it says yes
// the request is abandoned (HttpService::abandon) and there is no answer.
std::optional<common::HttpAnswer> awaitAnswer(common::HttpService& service, common::HttpRequest request, std::chrono::milliseconds interval,
                                              const std::function<bool()>& gone);

}  // namespace relay
