// Asking the upstream (see upstream_call.h).
#include "relay/upstream/upstream_call.h"

#include <chrono>
#include <future>
#include <limits>
#include <memory>

namespace relay {

common::HttpOptions upstreamHttpOptions(const UpstreamOptions& options) {
    common::HttpOptions http;
    // Silence, not the whole exchange, is bounded: a long answer that keeps coming is not cut.
    http.timeout = std::chrono::milliseconds(std::numeric_limits<int>::max());
    http.silenceTimeout = options.timeout;
    http.maxBodyBytes = kMaxAnswerBytes;
    // The relay tells its own troubles, in its own words, without the service's lines.
    http.diagnostics = [](const std::string&) {};
    return http;
}

common::HttpRequest upstreamRequest(const UpstreamOptions& options, const std::string& verb, const UpstreamPath& path, std::string body) {
    common::HttpRequest request;
    request.url = options.url.base + path.text();
    request.verb = verb;
    request.headers["Accept"] = "application/json, text/event-stream";
    if (verb != "GET") request.headers["Content-Type"] = "application/json";
    if (options.apiKey) request.headers["Authorization"] = "Bearer " + *options.apiKey;
    request.body = std::move(body);
    return request;
}

common::HttpAnswer awaitAnswer(common::HttpService& service, common::HttpRequest request) {
    // Shared with the callback, which runs on the service's thread.
    auto answered = std::make_shared<std::promise<common::HttpAnswer>>();
    std::future<common::HttpAnswer> answer = answered->get_future();
    service.exchange(std::move(request), [answered](common::HttpAnswer reply) { answered->set_value(std::move(reply)); });
    return answer.get();
}

}  // namespace relay
