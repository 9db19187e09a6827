// The paths the relay asks the upstream at: a fixed set, put after the
// --upstream base. None is the caller's text: a model's id, the one part a
// caller names, goes as one path segment, percent-encoded, so no "..", "/",
// "?" or NUL of the caller's can reach another path of the upstream.
#pragma once

#include <string>
#include <string_view>

namespace relay {

class UpstreamPath {
public:
    static UpstreamPath completions() { return UpstreamPath("/v1/chat/completions"); }
    static UpstreamPath models() { return UpstreamPath("/v1/models"); }
    // "/v1/models/ID", the id percent-encoded as one segment: every byte but
    // letters, digits, "-._~" and ":@" as %XX. The id must not be empty,
    // "." or ".." (routeOf refuses those).
    static UpstreamPath model(std::string_view id);

    const std::string& text() const { return text_; }
    bool operator==(const UpstreamPath&) const = default;

private:
    explicit UpstreamPath(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace relay
