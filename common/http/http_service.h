// The HTTP transport both programs use: under the host's service (the
// plugin's requests), and the relay's way upstream.
//  - real requests on the service's own thread, one callback per request:
//    the status and body (send), or the whole answer with its content type
//    and, when none came, why (exchange);
//  - a total time limit, a limit on silence (before the answer begins and
//    within it), and a bound on the answer's size;
//  - back ends: libcurl (curl_service.cpp) and WinHTTP (winhttp_service.cpp),
//    each only a transport around the shared bookkeeping (request_ledger.h).
// Not handled: form data, redirects (not followed). Its requests are its own
// (http_request.h): nothing of the SDK.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/http/http_request.h"

namespace common {

struct HttpOptions {
    // A request with no full answer by then ends with status 0 and an empty body.
    std::chrono::milliseconds timeout{30000};
    // A request that hears nothing from the server for this long, before its
    // answer begins or between two pieces of it, ends the same way. Zero: only
    // `timeout` bounds it.
    std::chrono::milliseconds silenceTimeout{0};
    // A larger answer body ends the request with status 0 and an empty body,
    // so a hostile server cannot exhaust memory.
    std::size_t maxBodyBytes = 16 * 1024 * 1024;
    // Where the service reports its own troubles (a callback that threw, a
    // request that failed). Runs on a service thread. Empty: standard error.
    std::function<void(const std::string& line)> diagnostics;
    // Whether a request that got no answer is told there too ("http: URL:
    // why"); false when the caller tells HttpAnswer::failure in its own words.
    bool reportFailures = true;
};

// Why a request got no answer.
enum class HttpFailure {
    kNone,         // it was answered
    kUnreachable,  // no connection, or none that gave an answer
    kTimedOut,     // the server said nothing in time, before its answer began
    kBrokenOff,    // the answer began and then broke off, stalled or was cut short
    kTooLarge,     // the answer is over HttpOptions::maxBodyBytes
};

struct HttpAnswer {
    int status = 0;           // 0 when no answer came
    std::string contentType;  // the answer's Content-Type; empty when it has none
    std::string body;         // empty when no answer came
    HttpFailure failure = HttpFailure::kNone;
    std::string reason;       // the transport's words for a failure ("ECONNREFUSED", ...)
};

// A failure to connect because nothing listens there: libcurl's ECONNREFUSED,
// WinHTTP's error 12029, in HttpAnswer::reason.
inline bool nothingListens(const std::string& reason) {
    return reason.find("ECONNREFUSED") != std::string::npos || reason.find("error 12029") != std::string::npos;
}

class HttpService {
public:
    using Callback = std::function<void(int status, std::string body)>;
    using AnswerCallback = std::function<void(HttpAnswer answer)>;
    // A request exchange() sent, for abandon(); never 0.
    using RequestId = std::uint64_t;

    virtual ~HttpService() = default;

    // Sends the request; `callback` runs later on a service thread, exactly once,
    // unless the request is cancelled first.
    virtual void send(HttpRequest request, Callback callback) = 0;

    // The same, with the whole answer. A service that only forwards or records
    // requests may leave it as it is: send() with the status and body (its
    // requests cannot be abandoned: it returns 0).
    virtual RequestId exchange(HttpRequest request, AnswerCallback callback);

    // Drops one request exchange() sent, when whoever wanted its answer has
    // gone. It returns at once; the service drops the request then or on its
    // next turn, after which the request no longer counts as in flight and its
    // callback never runs (an answer that came first is still delivered).
    // libcurl closes the request's connection, so the server stops working on
    // it; WinHTTP cannot end a blocked exchange, so there the answer is awaited
    // and thrown away. An id already answered, or 0, is ignored.
    virtual void abandon(RequestId id);

    // Requests sent and not yet called back (callbacks running included).
    virtual std::size_t inFlight() const = 0;

    // Drops every request in flight. When it returns no callback is running
    // and none will run for the requests dropped.
    virtual void cancelAll() = 0;
};

// The platform's back end (libcurl on Linux, WinHTTP on Windows).
std::unique_ptr<HttpService> makeHttpService(HttpOptions options);

}  // namespace common
