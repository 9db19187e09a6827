// Requests to the upstream (see upstream_call.h).
#include "relay/upstream_call.h"

#include <future>
#include <memory>

namespace relay {

CurlRequest upstreamRequest(const RelayOptions& options, const std::string& verb, const std::string& path, std::string body) {
    CurlRequest request;
    request.url = options.upstream.base + path;
    request.verb = verb;
    request.headers["Accept"] = "application/json, text/event-stream";
    if (verb != "GET") request.headers["Content-Type"] = "application/json";
    if (options.apiKey) request.headers["Authorization"] = "Bearer " + *options.apiKey;
    request.body = std::move(body);
    return request;
}

common::HttpAnswer awaitAnswer(common::HttpService& service, CurlRequest request) {
    auto answered = std::make_shared<std::promise<common::HttpAnswer>>();
    std::future<common::HttpAnswer> answer = answered->get_future();
    service.exchange(std::move(request), [answered](common::HttpAnswer reply) { answered->set_value(std::move(reply)); });
    return answer.get();
}

}  // namespace relay
