// Where the plugin sends every completion request: the completion server on
// this machine, at a fixed address.
#pragma once

inline constexpr const char* kCompletionUrl = "http://127.0.0.1:5001/v1/chat/completions";
