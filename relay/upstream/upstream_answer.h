// Readers of what an upstream answers, for the relay's diagnosis of its setup,
// its troubles told in the chat and its reply lines: the models GET /v1/models lists, the
// reply text of a chat completion, the words of an error, in the shapes
// OpenAI-compatible servers use, and what those words say (an unknown model,
// a temperature refused, nothing listening).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/checked.h"
#include "common/http/http_service.h"

namespace relay {

// The ids of {"data": [{"id": ...}, ...]} in their order; a failure when the
// body is not such a list (a web page, another program's JSON).
common::Checked<std::vector<std::string>> readModelList(const std::string& body);

// The text of the first choice's message ("" when its content is null); a
// failure when the body holds no choice.
common::Checked<std::string> readCompletionReply(const std::string& body);

// The text of the first choice's message as the plugin reads it: a string
// there and an "id" string beside the choices. A failure says what stands
// there instead ("the answer is not JSON", "the content is null").
common::Checked<std::string> readReplyText(const std::string& body);

// An answer streamed as server-sent events, by its content type.
bool isStreamed(const std::string& contentType);

struct UpstreamError {
    std::string message;
    std::string param;  // empty when the server names none
    std::string code;   // the same; a number is given as its text
};

// {"error": {"message", "param", "code"}} (OpenAI, Ollama's /v1, vLLM), or
// {"error": "..."}, {"detail": "..."} or {"message": "..."} as other servers
// write it; a failure when the body says nothing in those shapes.
common::Checked<UpstreamError> readUpstreamError(const std::string& body);

// The error an answer's body holds, in the shapes readUpstreamError() reads.
std::optional<UpstreamError> errorIn(const common::HttpAnswer& answer);
// A completion refused for a model the upstream does not have (Ollama's 404,
// OpenAI's model_not_found, llama.cpp's and vLLM's 400 or 422).
bool modelUnknown(const common::HttpAnswer& answer, const std::optional<UpstreamError>& error);
// A completion refused for its temperature.
bool temperatureRefused(const common::HttpAnswer& answer, const std::optional<UpstreamError>& error);

}  // namespace relay
