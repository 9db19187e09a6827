// Telling an answer that is not a completion, so that a bot that stays quiet
// is never a mystery: a status other than 2xx, an error body (OpenAI's
// {"error": {"message": ...}}, Ollama's {"error": "..."}), or, for a
// chat-completion request, a body with no reply in it. The host gives the
// text as one notice and counts the request as failed.
#pragma once

#include <optional>
#include <string>

namespace standin {

// nullopt when the answer is a completion (or, for another request, any 2xx
// answer without an error body); otherwise one line naming the status and
// the server's own message, with anything that looks like an API key taken
// out:
//   the completion server answered 404 instead of a reply: model "mistral" not found
std::optional<std::string> answerTrouble(const std::string& url, int status, const std::string& body);

// `text` with what looks like an API key replaced by "[key taken out]":
// the word after "Bearer", and words that start as keys do (sk-, sk_, ...).
std::string withoutKeys(const std::string& text);

}  // namespace standin
