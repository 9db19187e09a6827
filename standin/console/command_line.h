// Splits a console line into words as a shell does: blanks separate words,
// double quotes group them, a backslash inside quotes escapes a quote.
#pragma once

#include <string>
#include <vector>

namespace standin {

std::vector<std::string> splitCommandLine(const std::string& line);

// The word in double quotes, with its quotes and backslashes escaped, so
// splitCommandLine gives it back whole.
std::string quoteWord(const std::string& word);

}  // namespace standin
