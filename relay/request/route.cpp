// The relay's routes (see route.h).
#include "relay/request/route.h"

#include "common/utf8.h"

namespace relay {
namespace {

// Sorts a request into one of the relay's routes by its path and method, with no state kept
// between calls. routeOf cuts the query off and compares the path; for a single model it hands the
// rest of the path to modelId, which decodes the percent-escapes once and then tests the decoded
// text. An id that passes goes on into UpstreamPath; a refused one leaves the route kUnknown.
constexpr std::string_view kModelsPrefix = "/v1/models/";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The segment with each %XX as its byte; none when a "%" starts no escape.
std::optional<std::string> decoded(std::string_view segment) {
    std::string text;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            text += segment[i];
            continue;
        }
        // An escape cut off by the end counts as a bad digit: a last "%4" leaves low at -1 and
        // refuses the whole segment. With "%2F" the digits 2 and 15 give 47, the byte of "/".
        const int high = i + 1 < segment.size() ? hexDigit(segment[i + 1]) : -1;
        const int low = i + 2 < segment.size() ? hexDigit(segment[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        text += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return text;
}

bool holdsControl(std::string_view text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative, and without the cast it would
    // count as a control character.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// The id of "/v1/models/ID" when it is one that may go upstream.
std::optional<std::string> modelId(std::string_view segment) {
    if (segment.find('/') != std::string_view::npos) return std::nullopt;
    std::optional<std::string> id = decoded(segment);
    if (!id || id->empty() || *id == "." || *id == "..") return std::nullopt;
    // Decoded once more by a server, these would make other paths of the upstream.
    if (id->find_first_of("/\\%") != std::string::npos) return std::nullopt;
    if (holdsControl(*id) || !common::isValidUtf8(*id)) return std::nullopt;
    return id;
}

}  // namespace

Route routeOf(std::string_view method, std::string_view target) {
    Route route;
    // With no "?" find gives npos, and substr then takes the whole target.
    const std::string_view path = target.substr(0, target.find('?'));
    const auto either = [&](bool allowed, Route::Kind kind) { route.kind = allowed ? kind : Route::Kind::kWrongMethod; };
    if (path == "/health") {
        either(method == "GET" || method == "HEAD", Route::Kind::kHealth);
    } else if (path == "/v1/chat/completions") {
        either(method == "POST", Route::Kind::kCompletion);
    } else if (path == "/v1/models") {
        either(method == "GET", Route::Kind::kPassedOn);
        if (route.kind == Route::Kind::kPassedOn) route.upstream = UpstreamPath::models();
    } else if (path.substr(0, kModelsPrefix.size()) == kModelsPrefix && method == "GET") {
        if (const auto id = modelId(path.substr(kModelsPrefix.size()))) {
            route.kind = Route::Kind::kPassedOn;
            route.upstream = UpstreamPath::model(*id);
        }
    }
    return route;
}

}  // namespace relay
