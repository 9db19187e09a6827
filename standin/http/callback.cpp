// What both HTTP back ends do around a request's callback.
#include <cstdio>
#include <exception>

#include "standin/http/http_service.h"

namespace standin {

void reportHttpTrouble(const HttpOptions& options, const std::string& line) {
    if (options.diagnostics) {
        try {
            options.diagnostics(line);
            return;
        } catch (...) {
            // fall back to standard error
        }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

void runHttpCallback(HttpService::Callback& callback, int status, std::string body, const HttpOptions& options) {
    try {
        callback(status, std::move(body));
    } catch (const std::exception& error) {
        reportHttpTrouble(options, std::string("http: a request's callback threw: ") + error.what());
    } catch (...) {
        reportHttpTrouble(options, "http: a request's callback threw");
    }
    callback = nullptr;
}

}  // namespace standin
