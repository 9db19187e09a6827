// The plugin's request as the transport takes it.
#include "standin/http/plugin_request.h"

#include <utility>

#include "standin/http/server_rewrite.h"

namespace standin {

// `request` is the function's own copy, so its parts can be moved out. The address is not moved,
// as rewriteCompletionUrl builds a new string from it.
common::HttpRequest transportRequestOf(CurlRequest request, const std::string& server) {
    common::HttpRequest sent;
    sent.url = rewriteCompletionUrl(request.url, server);
    sent.verb = std::move(request.verb);
    sent.headers = std::move(request.headers);
    sent.body = std::move(request.body);
    sent.progress = std::move(request.progress_function);
    return sent;
}

}  // namespace standin
