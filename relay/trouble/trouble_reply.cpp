// The chat completion that carries a trouble's line (see trouble_reply.h).
#include "relay/trouble/trouble_reply.h"

#include "relay/json.h"

namespace relay {

std::string troubleReply(const std::string& line) {
    const Json message = {{"role", "assistant"}, {"content", line}};
    const Json reply = {{"id", "quiplark-relay-trouble"},
                        {"object", "chat.completion"},
                        {"model", "quiplark-relay"},
                        {"choices", Json::array({{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})}};
    return reply.dump();
}

}  // namespace relay
