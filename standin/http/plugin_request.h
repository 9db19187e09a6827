// Where the host hands the plugin's request to the HTTP transport: the
// plugin's CurlRequest becomes the transport's request, sent to --server's
// origin when it names the local one (server_rewrite.h). Form data is left
// out: the host's service has never sent it.
#pragma once

#include <string>

#include "common/http/http_request.h"
#include "sdk/http.h"

namespace standin {

common::HttpRequest transportRequestOf(CurlRequest request, const std::string& server);

}  // namespace standin
