// The relay's --upstream: an http or https base URL, read into the origin
// (for messages) and the base that "/v1/..." paths are put after.
#pragma once

#include <string>

#include "common/checked.h"

namespace relay {

struct Upstream {
    std::string origin;  // "https://HOST[:PORT]", lower case, no default port
    std::string base;    // origin plus the path prefix, without a trailing "/v1" or "/"
};

// Takes http(s)://HOST[:PORT][/PREFIX][/v1][/]. A user name or password, a
// query or a fragment is refused; no message repeats the text, which could
// hold a password.
common::Checked<Upstream> parseUpstream(const std::string& text);

}  // namespace relay
