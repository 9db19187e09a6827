// What a caller asked (see caller_request.h).
#include "relay/face/caller_request.h"

#include <algorithm>
#include <cctype>

namespace relay {

// Finds a header by name, ignoring case; the first match wins. The pointer leads into headers, so
// it must not outlive them.
const std::string* CallerRequest::header(std::string_view name) const {
    const auto sameName = [name](const std::pair<std::string, std::string>& field) {
        // Given both ends, std::equal also compares lengths: "Host" does not match "Hos".
        return std::equal(field.first.begin(), field.first.end(), name.begin(), name.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    };
    const auto found = std::find_if(headers.begin(), headers.end(), sameName);
    return found == headers.end() ? nullptr : &found->second;
}

}  // namespace relay
