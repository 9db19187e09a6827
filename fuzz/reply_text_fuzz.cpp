// Fuzz target: cleanReply and wrapForChat on arbitrary bytes.
//
// cleanReply's result is pure ASCII, holds no double quote, has no space,
// line feed, carriage return or tab at either end, keeps the input's bytes in
// their order (every step only removes), and is logged once as "Result: ...".
// wrapForChat gives at least one line; each line has no blank at either end
// and is at most 120 characters unless it is one word; a line is broken only
// where the next word would not fit; and the words of the lines, joined, are
// the words of the input. A cleaned text cut to 120 characters is one line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "conversation/reply_text.h"
#include "fuzz_host.h"
#include "properties.h"

namespace {

using quiplark_fuzz::printable;
using quiplark_fuzz::wordsOf;

bool isTrimmed(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool isSubsequence(const std::string& part, const std::string& whole) {
    std::size_t at = 0;
    for (char c : whole)
        if (at < part.size() && part[at] == c) ++at;
    return at == part.size();
}

void checkCleaned(const std::string& input, const std::string& cleaned) {
    for (char c : cleaned) FUZZ_REQUIRE(static_cast<unsigned char>(c) < 0x80, "cleanReply: ASCII only", printable(cleaned));
    FUZZ_REQUIRE(cleaned.find('"') == std::string::npos, "cleanReply: no double quote", printable(cleaned));
    if (!cleaned.empty()) {
        FUZZ_REQUIRE(!isTrimmed(cleaned.front()) && !isTrimmed(cleaned.back()), "cleanReply: trimmed at both ends",
                printable(cleaned));
    }
    FUZZ_REQUIRE(isSubsequence(cleaned, input), "cleanReply: only removes", printable(cleaned));
}

void checkWrapped(const std::string& input, const std::vector<std::string>& lines) {
    FUZZ_REQUIRE(!lines.empty(), "wrapForChat: at least one line");
    std::vector<std::string> words;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::vector<std::string> lineWords = wordsOf(line);
        FUZZ_REQUIRE(line.size() <= common::kChatLineLimit || lineWords.size() == 1, "wrapForChat: 120 characters unless one word",
                printable(line));
        FUZZ_REQUIRE(lines.size() == 1 || !lineWords.empty(), "wrapForChat: only a lone line may be empty");
        std::string joined;
        for (const std::string& word : lineWords) joined += (joined.empty() ? "" : " ") + word;
        FUZZ_REQUIRE(joined == line, "wrapForChat: words joined by single spaces", printable(line));
        if (i + 1 < lines.size()) {
            const std::vector<std::string> next = wordsOf(lines[i + 1]);
            FUZZ_REQUIRE(next.empty() || line.size() + 1 + next.front().size() > common::kChatLineLimit,
                    "wrapForChat: a line breaks only where the next word does not fit", printable(line));
        }
        words.insert(words.end(), lineWords.begin(), lineWords.end());
    }
    FUZZ_REQUIRE(words == wordsOf(input), "wrapForChat: the input's words, in order", printable(input));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quiplark_fuzz::FuzzHost& host = quiplark_fuzz::FuzzHost::instance();
    host.clearOutput();
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string cleaned = cleanReply(input);
    checkCleaned(input, cleaned);
    const std::vector<std::string> logged = host.consoleLines();
    FUZZ_REQUIRE(logged.size() == 1 && logged[0].rfind("Result: ", 0) == 0, "cleanReply: one line \"Result: ...\"");

    checkWrapped(input, wrapForChat(input));
    checkWrapped(cleaned, wrapForChat(cleaned));
    const std::string cut = cleaned.substr(0, common::kChatLineLimit);
    FUZZ_REQUIRE(wrapForChat(cut).size() == 1, "wrapForChat: a cut reply is one chat line", printable(cut));
    return 0;
}
