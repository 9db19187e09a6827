// The relay's key kept out of what it prints and answers: texts that come
// from the network library or the upstream could carry it back.
#pragma once

#include <optional>
#include <string>

namespace relay {

// `text` with every copy of `key` replaced by "[key]"; unchanged without a key.
std::string withoutKey(std::string text, const std::optional<std::string>& key);

}  // namespace relay
