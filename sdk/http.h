// The host's HTTP service.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sdk_export.h"

// One field of a form upload, in the host's order: its kind, the data (the
// text, or a file's path), then the field's name.
struct FormField {
    enum class Type { kString, kFile };
    Type type = Type::kString;
    std::string data;
    std::string name;
};

struct CurlRequest {
    std::string url;
    std::string verb;  // empty: the service's default for the call
    std::map<std::string, std::string> headers;
    std::string body;
    std::vector<FormField> form_data;
    std::function<void(double dlTotal, double dlNow, double ulTotal, double ulNow)> progress_function;
};

class SDK_API HttpWrapper {
public:
    // POSTs `request.body` as JSON to `request.url`. Later, on the service's
    // own thread, `callback` gets the HTTP status and the response body;
    // status 0 and an empty body when no answer came.
    static void SendCurlJsonRequest(CurlRequest request, std::function<void(int status, std::string body)> callback);
};
