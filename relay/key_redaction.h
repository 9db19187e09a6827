// The relay's key kept out of what it prints and answers: texts that come
// from the network library or the upstream could carry it back, and an
// upstream may write it in more than one way (some hosted services quote the
// key they refuse, in a JSON string or in a URL).
#pragma once

#include <optional>
#include <string>

namespace relay {

// `text` with every copy of `key` replaced by "[key]"; unchanged without a
// key. A copy may write each of its characters as it is, percent-encoded
// (%2D, %2d) or JSON-escaped (\u002d, \/ for "/", \" and \\), in any mix,
// as a JSON string or a URL holds it once decoded.
std::string withoutKey(std::string text, const std::optional<std::string>& key);

}  // namespace relay
