// The reply that carries a trouble's line to the player: a chat completion,
// as an OpenAI-compatible server answers one, whose first choice is the line.
#pragma once

#include <string>

namespace relay {

std::string troubleReply(const std::string& line);

}  // namespace relay
