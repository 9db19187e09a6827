// The relay's one JSON type: an object keeps its fields in the order they
// came, so a body rewritten, an error made or an answer read back is written
// as its author laid it out.
#pragma once

#include <nlohmann/json.hpp>

namespace relay {

using Json = nlohmann::ordered_json;

}  // namespace relay
