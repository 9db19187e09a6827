// The probe of the upstream (see upstream_probe.h).
#include "relay/setup/upstream_probe.h"

#include <algorithm>

#include "relay/upstream/upstream_call.h"

namespace relay {

// Asks the upstream for its model list once and hands the answer to diagnoseModels. The request,
// its client options and its bound are separate functions, so a caller that waits for the answer
// can use the same pieces as probeUpstream, which returns its finding through a callback.
std::chrono::milliseconds probeBound(const RelayOptions& options) { return std::min(kProbeBound, options.upstreamTimeout); }

common::HttpOptions probeHttpOptions(const RelayOptions& options) {
    common::HttpOptions http;
    http.timeout = probeBound(options);
    // The finding says what went wrong, in the relay's words.
    http.diagnostics = [](const std::string&) {};
    return http;
}

common::HttpRequest probeRequest(const RelayOptions& options) { return upstreamRequest(upstreamOptionsOf(options), "GET", UpstreamPath::models(), ""); }

void probeUpstream(common::HttpService& service, const RelayOptions& options, std::function<void(ModelsFinding)> told) {
    // The lambda holds its own copies of the options and callback, as the answer may come after
    // this call has returned.
    service.exchange(probeRequest(options),
                     [options, told = std::move(told)](common::HttpAnswer answer) { told(diagnoseModels(answer, options, probeBound(options))); });
}

std::string probeLine(const ModelsFinding& finding, const RelayOptions& options) {
    return "upstream " + options.upstream.base + ": " + finding.line;
}

}  // namespace relay
