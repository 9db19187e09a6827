// Reading a request off the wire (see request_parser.h).
#include "relay/face/request_parser.h"

#include <limits>

namespace relay {

void prepareParser(RequestParser& parser, const FaceBounds& bounds) {
    parser.header_limit(kHeaderBytes);
    // The body's own bound is CappedBody's (Beast 1.74 takes no limit as a zero one).
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.get().body().bound = bounds.maxBodyBytes;
}

CallerRequest requestOf(RequestParser& parser, const FaceBounds& bounds) {
    auto& message = parser.get();
    CallerRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    const auto length = parser.content_length();
    request.bodyTooLarge = message.body().overBound() || (length && *length > bounds.maxBodyBytes);
    if (!request.bodyTooLarge) request.body = std::move(message.body().text);
    return request;
}

}  // namespace relay
