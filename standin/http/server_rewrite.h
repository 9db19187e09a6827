// The host's --server option: the plugin's requests for its fixed local
// completion origin go to the server the player names instead.
#pragma once

#include <string>

namespace standin {

// The fixed origin the plugin sends completions to ("localhost" is taken as the same).
inline constexpr const char* kLocalCompletionOrigin = "http://127.0.0.1:5001";

// The address `url` goes to under `server` ("http://HOST:PORT", an origin
// only, as --server normalises its forms to it): the local completion
// origin is replaced, path and query kept; any other address, or an empty
// `server`, stays as it is.
std::string rewriteCompletionUrl(const std::string& url, const std::string& server);

}  // namespace standin
