// Choosing a found server's model (see model_choice.h).
#include "relay/setup/model_choice.h"

#include <algorithm>
#include <cctype>

namespace relay {

// Picks a model to chat with by name alone. chooseModel takes a lone model as it is, and otherwise
// the first name this test does not mark as chatless. The test lowers the case and drops
// everything up to the last slash, so "org/BGE-M3" is matched as "bge-m3"; some kinds are found
// anywhere in that part, others just at its start.
bool isChatlessModel(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The last part of a path-like name ("org/bge-m3") is the model's own.
    const auto slash = lower.find_last_of('/');
    const std::string own = slash == std::string::npos ? lower : lower.substr(slash + 1);
    for (const char* piece : {"embed", "rerank", "whisper", "tts", "dall-e", "stable-diffusion", "moderation"})
        if (own.find(piece) != std::string::npos) return true;
    for (const char* start : {"bge-", "e5-", "gte-", "all-minilm", "clip"})
        if (own.rfind(start, 0) == 0) return true;
    return false;
}

std::optional<ModelChoice> chooseModel(const std::vector<std::string>& models) {
    if (models.size() == 1) return ModelChoice{models.front(), true};
    const auto chat = std::find_if(models.begin(), models.end(), [](const std::string& name) { return !isChatlessModel(name); });
    if (chat == models.end()) return std::nullopt;
    return ModelChoice{*chat, false};
}

}  // namespace relay
