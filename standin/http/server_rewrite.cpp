// Where a request goes under the host's --server option: only the plugin's
// fixed local completion origin is sent elsewhere, path and query kept.
#include <string>
#include <string_view>

#include "common/http/ascii.h"
#include "standin/http/server_rewrite.h"

namespace standin {
namespace {

constexpr std::string_view kLocalhostCompletionOrigin = "http://localhost:5001";

// The length of `origin` when `url` starts with it (scheme and host compared
// without case) and the origin ends there: at the end, or before a path, a
// query or a fragment. Zero otherwise, so ":50011" or ":5001@elsewhere" stay.
std::size_t matchedOriginLength(std::string_view url, std::string_view origin) {
    if (url.size() < origin.size() || !common::equalsIgnoringCase(url.substr(0, origin.size()), origin)) return 0;
    if (url.size() == origin.size()) return origin.size();
    const char next = url[origin.size()];
    return (next == '/' || next == '?' || next == '#') ? origin.size() : 0;
}

}  // namespace

std::string rewriteCompletionUrl(const std::string& url, const std::string& server) {
    if (server.empty()) return url;

    std::size_t originLength = matchedOriginLength(url, kLocalCompletionOrigin);
    if (originLength == 0) originLength = matchedOriginLength(url, kLocalhostCompletionOrigin);
    if (originLength == 0) return url;

    std::string_view target = server;
    while (!target.empty() && target.back() == '/') target.remove_suffix(1);
    return std::string(target) + url.substr(originLength);
}

}  // namespace standin
