// Requests to the upstream (see upstream_call.h).
#include "relay/upstream_call.h"

#include <future>
#include <memory>

namespace relay {

// Builds requests from the relay's options and blocks the calling thread until the service's
// callback hands over the answer through a promise. The shorter awaitAnswer rests on the longer
// one, which asks gone between waits and abandons the request once that says yes.
common::HttpRequest upstreamRequest(const RelayOptions& options, const std::string& verb, const std::string& path, std::string body) {
    common::HttpRequest request;
    request.url = options.upstream.base + path;
    request.verb = verb;
    request.headers["Accept"] = "application/json, text/event-stream";
    if (verb != "GET") request.headers["Content-Type"] = "application/json";
    if (options.apiKey) request.headers["Authorization"] = "Bearer " + *options.apiKey;
    request.body = std::move(body);
    return request;
}

common::HttpAnswer awaitAnswer(common::HttpService& service, common::HttpRequest request) {
    // This gone never says yes, so the longer form cannot return nullopt and the dereference
    // holds. The 24 hours only space out the checks and set no limit: the wait ends as soon as the
    // answer is set.
    return *awaitAnswer(service, std::move(request), std::chrono::hours(24), [] { return false; });
}

std::optional<common::HttpAnswer> awaitAnswer(common::HttpService& service, common::HttpRequest request, std::chrono::milliseconds interval,
                                              const std::function<bool()>& gone) {
    // Shared with the callback, which may run after this has given up.
    auto answered = std::make_shared<std::promise<common::HttpAnswer>>();
    std::future<common::HttpAnswer> answer = answered->get_future();
    const auto id = service.exchange(std::move(request), [answered](common::HttpAnswer reply) { answered->set_value(std::move(reply)); });
    // gone is first asked after one full interval, so an answer that comes sooner is returned
    // without asking.
    while (answer.wait_for(interval) == std::future_status::timeout) {
        if (!gone()) continue;
        service.abandon(id);
        return std::nullopt;
    }
    return answer.get();
}

}  // namespace relay
