// What a libcurl transfer that got no answer tells the caller: which kind of
// failure it was (HttpFailure) and a short reason, the system's error name
// where there is one ("ECONNREFUSED"), as a relay tells its callers.
#pragma once

#include <curl/curl.h>

#include <string>

#include "common/http/http_service.h"

namespace common {

// `answerBegun`: the server's status line had come when the transfer ended.
HttpFailure curlFailureKind(CURLcode result, bool answerBegun);

// The reason for `result` on `easy`: the socket's error name (ECONNREFUSED,
// ECONNRESET, ...), ENOTFOUND for a name that does not resolve, or libcurl's
// own words.
std::string curlFailureReason(CURL* easy, CURLcode result);

}  // namespace common
