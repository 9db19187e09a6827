// The messages the relay's parts hand each other, in one header that depends
// on no part: what a caller asked, as the face read it (CallerRequest), what
// goes back to it (CallerReply), and the OpenAI error shape the relay answers
// its own refusals and failures in (ApiError):
//   {"error": {"message": ..., "type": ..., "param": ..., "code": ...}}
// with null for an empty param or code.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace relay {

struct CallerRequest {
    std::string method;
    // The target as the caller sent it: its path, percent-escapes and all, and its query.
    std::string target;
    // In the order they came, names as the caller spelt them.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The body is over the face's bound (by its Content-Length or by what
    // came): it was read and dropped, `body` is empty.
    bool bodyTooLarge = false;

    // The first header of that name, in any case; null when there is none.
    const std::string* header(std::string_view name) const;
    // The target without its query, as sent.
    std::string_view path() const { return std::string_view(target).substr(0, target.find('?')); }
};

struct CallerReply {
    int status = 200;
    // Empty: no Content-Type.
    std::string contentType;
    std::string body;
    // The head goes with a Content-Length of 1, then the connection closes:
    // the caller sees an answer that broke off.
    bool cutOff = false;
};

struct ApiError {
    int status = 400;
    std::string message;
    std::string type = "invalid_request_error";
    std::string param = {};  // empty: null
    std::string code = {};   // empty: null
};

// The error's JSON text; bytes that are not UTF-8 in its message are replaced.
std::string errorBody(const ApiError& error);
// The error as the caller's reply.
CallerReply errorReply(const ApiError& error);

}  // namespace relay
