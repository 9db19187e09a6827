// The model the relay takes from a server it found by itself, when no
// --model is given: the server's only model, or the first of its chat models
// in the order it lists them. Embedding, reranking, speech and image models
// answer no chat completion, so they are passed over; their kind is read from
// the name, as the model list says nothing more.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace relay {

struct ModelChoice {
    std::string name;
    bool only = false;  // the server lists this one model and no other
};

// None when `models` is empty or holds no chat model.
std::optional<ModelChoice> chooseModel(const std::vector<std::string>& models);

// True for a name such as "nomic-embed-text", "text-embedding-3-small",
// "bge-m3" or "whisper-1".
bool isChatlessModel(const std::string& name);

}  // namespace relay
