// A request as the HTTP transport sends it: where, how, the headers, the
// body, and who watches its progress. The programs make theirs from their
// own kinds of request (the host from the plugin's CurlRequest).
#pragma once

#include <functional>
#include <map>
#include <string>

namespace common {

struct HttpRequest {
    std::string url;
    std::string verb;  // empty: POST the body; "GET" sends none
    std::map<std::string, std::string> headers;
    std::string body;
    // Called on the service's thread as bytes go and come; its fault does not end the request.
    std::function<void(double dlTotal, double dlNow, double ulTotal, double ulNow)> progress;
};

}  // namespace common
