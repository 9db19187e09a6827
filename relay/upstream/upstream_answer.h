// Readers of what an upstream answers, for the relay's diagnosis of its setup:
// the models GET /v1/models lists, the reply text of a chat completion, and
// the words of an error, in the shapes OpenAI-compatible servers use.
#pragma once

#include <string>
#include <vector>

#include "common/checked.h"

namespace relay {

// The ids of {"data": [{"id": ...}, ...]} in their order; a failure when the
// body is not such a list (a web page, another program's JSON).
common::Checked<std::vector<std::string>> readModelList(const std::string& body);

// The text of the first choice's message ("" when its content is null); a
// failure when the body holds no choice.
common::Checked<std::string> readCompletionReply(const std::string& body);

struct UpstreamError {
    std::string message;
    std::string param;  // empty when the server names none
    std::string code;   // the same; a number is given as its text
};

// {"error": {"message", "param", "code"}} (OpenAI, Ollama's /v1, vLLM), or
// {"error": "..."}, {"detail": "..."} or {"message": "..."} as other servers
// write it; a failure when the body says nothing in those shapes.
common::Checked<UpstreamError> readUpstreamError(const std::string& body);

}  // namespace relay
