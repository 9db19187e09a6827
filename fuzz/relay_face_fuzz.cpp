// Fuzz target: what a caller sends the relay on its socket, from the request
// line to the body, read as the face reads it (its parser, set up the same)
// and judged as the relay judges it (which callers are served, which route).
//
// The input is one connection's bytes: requests one after the other, until
// one is malformed or the bytes end (the caller's end of stream). The first
// byte picks the body's bound: the relay's own, or 64 bytes. For each request
// read whole: a body over the bound is marked and dropped, else kept whole;
// one that is served has no Origin, no Sec-Fetch-Site but "same-origin" or
// "none", and one Host, this machine's at the relay's port; a refusal has a
// message and an error body that is JSON; only the fixed paths go upstream,
// a model's id as one segment, encoded so that the upstream's decoding gives
// the same id back, and no other path of the upstream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>

#include "common/http/ascii.h"
#include "properties.h"
#include "relay/json.h"
#include "relay/face/request_parser.h"
#include "relay/request/caller_check.h"
#include "relay/messages.h"
#include "relay/request/route.h"

namespace {

namespace http = boost::beast::http;
using quiplark_fuzz::printable;

constexpr int kPort = 5001;
constexpr int kMostRequests = 16;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "/v1/models/" and one segment of kept bytes and %XX in capitals.
bool isModelPath(std::string_view path) {
    constexpr std::string_view prefix = "/v1/models/";
    if (path.substr(0, prefix.size()) != prefix || path.size() == prefix.size()) return false;
    const std::string_view segment = path.substr(prefix.size());
    if (segment == "." || segment == "..") return false;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        const char c = segment[i];
        if (c == '%') {
            if (i + 2 >= segment.size()) return false;
            if (!isHex(segment[i + 1]) || !isHex(segment[i + 2])) return false;
            i += 2;
            continue;
        }
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                          c == '_' || c == '~' || c == ':' || c == '@';
        if (!kept) return false;
    }
    return true;
}

void checkServed(const relay::CallerRequest& request) {
    std::size_t hosts = 0;
    for (const auto& [name, value] : request.headers) {
        FUZZ_REQUIRE(!common::equalsIgnoringCase(name, "Origin"), "a request with an Origin is never served", printable(value));
        if (common::equalsIgnoringCase(name, "Sec-Fetch-Site"))
            FUZZ_REQUIRE(common::equalsIgnoringCase(value, "same-origin") || common::equalsIgnoringCase(value, "none"),
                         "a browser's request from another site is never served", printable(value));
        if (!common::equalsIgnoringCase(name, "Host")) continue;
        ++hosts;
        const std::string port = ":" + std::to_string(kPort);
        const bool here = value == "127.0.0.1" + port || value == "[::1]" + port ||
                          common::equalsIgnoringCase(value, "localhost" + port);
        FUZZ_REQUIRE(here, "a served request is addressed to this machine", printable(value));
    }
    FUZZ_REQUIRE(hosts == 1, "a served request has one Host header");
}

void checkRoute(const relay::CallerRequest& request) {
    const relay::Route route = relay::routeOf(request.method, request.target);
    const std::string_view path = request.path();
    using Kind = relay::Route::Kind;
    FUZZ_REQUIRE(route.upstream.has_value() == (route.kind == Kind::kPassedOn), "only a route passed on names an upstream path");
    if (route.kind == Kind::kCompletion)
        FUZZ_REQUIRE(request.method == "POST" && path == "/v1/chat/completions", "a completion is a POST to its path", printable(request.target));
    if (route.kind == Kind::kHealth)
        FUZZ_REQUIRE(path == "/health", "health is its own path", printable(request.target));
    if (!route.upstream) return;
    const std::string& sent = route.upstream->text();
    FUZZ_REQUIRE(request.method == "GET", "only a GET is passed on", printable(request.method));
    FUZZ_REQUIRE(sent == "/v1/models" || isModelPath(sent), "the upstream path is one of the fixed set", printable(sent));
    // The upstream decodes the segment once: the relay, reading what it sent, finds the same path.
    const relay::Route again = relay::routeOf("GET", sent);
    FUZZ_REQUIRE(again.upstream && *again.upstream == *route.upstream, "the upstream reads the id the caller named",
                 printable(request.target) + " -> " + printable(sent));
}

void checkRequest(const relay::CallerRequest& request, std::size_t bound) {
    FUZZ_REQUIRE(!request.method.empty(), "a request has a method");
    if (request.bodyTooLarge) FUZZ_REQUIRE(request.body.empty(), "a body over the bound is dropped");
    FUZZ_REQUIRE(request.body.size() <= bound, "a body within the bound is kept whole");
    if (const auto refusal = relay::callerRefusal(request, kPort)) {
        FUZZ_REQUIRE((refusal->status == 403 || refusal->status == 400) && !refusal->message.empty() && !refusal->shown.empty(),
                     "a refusal says what and why");
        const std::string body = relay::errorBody({refusal->status, refusal->message});
        FUZZ_REQUIRE(!relay::Json::parse(body, nullptr, false).is_discarded(), "a refusal's body is JSON", printable(body));
        return;
    }
    checkServed(request);
    checkRoute(request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    relay::FaceBounds bounds;
    if (data[0] & 1) bounds.maxBodyBytes = 64;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (int served = 0; served < kMostRequests && !rest.empty(); ++served) {
        relay::RequestParser parser;
        relay::prepareParser(parser, bounds);
        parser.eager(true);
        boost::beast::error_code ec;
        while (!parser.is_done() && !rest.empty()) {
            const std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
            rest.remove_prefix(used);
            if (ec == http::error::need_more && used > 0) continue;
            if (ec) break;
        }
        if (!parser.is_done()) {
            // The bytes end: the caller's end of stream, which ends a body without a length.
            if (!ec || ec == http::error::need_more) parser.put_eof(ec);
            if (!parser.is_done()) return 0;
        }
        checkRequest(relay::requestOf(parser, bounds), bounds.maxBodyBytes);
    }
    return 0;
}
