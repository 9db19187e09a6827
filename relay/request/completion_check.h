// The relay's check of a caller's chat completion request, before anything of
// it goes upstream: the body must be a JSON object whose fields an
// OpenAI-compatible server can use (messages with known roles and text
// content, max_tokens, temperature >= 0, an integer seed, stop, stream, n = 1,
// a string model), nested no deeper than common::kMaxJsonNesting. Fields it
// does not know are let through, as such servers ignore them.
#pragma once

#include <string>

#include "common/checked.h"
#include "relay/json.h"

namespace relay {

// The parsed body, or the reason it is refused (a 400) with the field it is
// about in where() (empty for the body as a whole).
common::Checked<Json> checkCompletionRequest(const std::string& text);

}  // namespace relay
