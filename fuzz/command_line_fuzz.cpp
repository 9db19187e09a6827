// Fuzz target: splitting console lines and quoting words.
//
// Any line splits without a crash into words that hold no blank outside a
// quoted part. Words quoted with quoteWord and joined by blanks split back
// into those words; the words of any line, quoted and joined, split back
// into the same words. The input is the line itself, and also a list of
// words separated by the byte 0x1F.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "properties.h"
#include "standin/console/command_line.h"

namespace {

using quiplark_fuzz::printable;

std::vector<std::string> fieldsOf(const std::string& input) {
    std::vector<std::string> fields(1);
    for (char c : input) {
        if (c == '\x1f') fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

std::string quotedLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + standin::quoteWord(word);
    return line;
}

std::string shown(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += "[" + printable(word) + "]";
    return text;
}

void checkQuotedWordsComeBack(const std::vector<std::string>& words) {
    const std::string line = quotedLine(words);
    const std::vector<std::string> split = standin::splitCommandLine(line);
    FUZZ_REQUIRE(split == words, "quoted words split back into themselves",
                 shown(words) + " -> " + printable(line) + " -> " + shown(split));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    checkQuotedWordsComeBack(standin::splitCommandLine(input));
    checkQuotedWordsComeBack(fieldsOf(input));
    return 0;
}
