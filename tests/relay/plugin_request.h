// The plugin's completion body as it sends it, for the relay's tests and its
// benchmark: pretty-printed, keys sorted, integer temperature and seed.
#pragma once

#include <string>

namespace relay_fixture {

inline const std::string kPluginBody = R"({
  "max_tokens": 100,
  "messages": [
    {
      "content": "Respond to the human player with brief messages no more than 12 words long.",
      "role": "system"
    },
    {
      "content": "Your human opponent scored a goal!",
      "role": "user"
    }
  ],
  "model": "code-llama",
  "seed": -1,
  "temperature": 50
})";

}  // namespace relay_fixture
