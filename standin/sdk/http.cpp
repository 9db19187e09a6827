// The SDK's HTTP entry point: hands the request to the host's service.
#include "sdk/http.h"
#include "standin/host.h"

void HttpWrapper::SendCurlJsonRequest(CurlRequest request, std::function<void(int, std::string)> callback) {
    standin::Host* host = standin::Host::current();
    if (!host) return;
    host->http().send(std::move(request), std::move(callback));
}
