// Checks the fuzz targets share: a failed property aborts with a message, so
// libFuzzer records the input as a crash.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"

namespace quiplark_fuzz {

// Aborts with `what` and `detail` on standard error.
[[noreturn]] void fail(const char* what, const std::string& detail = {});

// Fails unless `holds`; the message is only made when it fails.
#define FUZZ_REQUIRE(holds, ...)                                    \
    do {                                                            \
        if (!(holds)) ::quiplark_fuzz::fail(__VA_ARGS__);           \
    } while (false)

// Well-formed UTF-8, as common/utf8.h checks it.
using common::isValidUtf8;

// The stored form: a JSON text exactly as the library's pretty printer
// writes its own parse of it at two spaces (so keys ordered byte-wise).
bool isStoredForm(const std::string& text);

// The words as an input string stream in the "C" locale extracts them: runs
// of bytes other than space, tab, line feed, vertical tab, form feed and
// carriage return.
std::vector<std::string> wordsOf(std::string_view text);

// `text` with its bytes escaped for a readable message.
std::string printable(std::string_view text);

}  // namespace quiplark_fuzz
