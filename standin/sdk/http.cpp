// The SDK's HTTP entry point: hands the request to the host's service; the
// host is found through host_access.h.
#include "sdk/http.h"

#include "standin/sdk/host_access.h"

void HttpWrapper::SendCurlJsonRequest(CurlRequest request, std::function<void(int, std::string)> callback) {
    standin::Host* host = standin::Host::current();
    if (!host) return;
    host->sendPluginRequest(std::move(request), std::move(callback));
}
