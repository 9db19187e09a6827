// Taking the key out of a text (see key_redaction.h).
#include "relay/key_redaction.h"

namespace relay {

std::string withoutKey(std::string text, const std::optional<std::string>& key) {
    if (!key || key->empty()) return text;
    const std::string mark = "[key]";
    // The search goes on after the mark, which may itself hold a short key ("k").
    for (auto at = text.find(*key); at != std::string::npos; at = text.find(*key, at + mark.size()))
        text.replace(at, key->size(), mark);
    return text;
}

}  // namespace relay
