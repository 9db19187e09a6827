// The OpenAI error shape the relay answers its own refusals and failures in:
//   {"error": {"message": ..., "type": ..., "param": ..., "code": ...}}
// with null for an empty param or code.
#pragma once

#include <string>

namespace relay {

struct ApiError {
    int status = 400;
    std::string message;
    std::string type = "invalid_request_error";
    std::string param = {};  // empty: null
    std::string code = {};   // empty: null
};

std::string errorBody(const ApiError& error);

}  // namespace relay
