// Splits a console line into words as a shell does: blanks separate words,
// double quotes group them, a backslash inside quotes escapes a quote.
#pragma once

#include <string>
#include <vector>

namespace standin {

std::vector<std::string> splitCommandLine(const std::string& line);

}  // namespace standin
