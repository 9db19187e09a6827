// How the face reads a caller's request off the wire: Beast's parser as each
// connection sets it up (the bound on the request line and headers, the body
// kept up to its bound and only counted past it), and the request it read
// as the handler gets it. The fuzz target of the face reads with the same.
#pragma once

#include <boost/beast/http/parser.hpp>

#include "relay/face/caller_face.h"
#include "relay/messages.h"
#include "relay/face/capped_body.h"

namespace relay {

using RequestParser = boost::beast::http::request_parser<CappedBody>;

// The request line and headers together; the plugin's are a few hundred bytes.
inline constexpr std::uint32_t kHeaderBytes = 64 * 1024;

// A new parser, set up as the face reads each request with.
void prepareParser(RequestParser& parser, const FaceBounds& bounds);

// The request a parser has read whole: method, target and headers as they
// came, the body unless it is over the bound.
CallerRequest requestOf(RequestParser& parser, const FaceBounds& bounds);

}  // namespace relay
