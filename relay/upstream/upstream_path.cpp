// The upstream's paths (see upstream_path.h).
#include "relay/upstream/upstream_path.h"

namespace relay {
namespace {

// Unreserved, and the two a model's name often holds ("llama3.2:latest", "ft:...@org").
bool keptAsItIs(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
           c == '~' || c == ':' || c == '@';
}

}  // namespace

UpstreamPath UpstreamPath::model(std::string_view id) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string text = "/v1/models/";
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        if (keptAsItIs(byte)) {
            text += c;
            continue;
        }
        text += '%';
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return UpstreamPath(std::move(text));
}

}  // namespace relay
