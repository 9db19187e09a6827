// Cleaning and wrapping of reply text (see reply_text.h).
#include "conversation/reply_text.h"

#include <locale>
#include <regex>
#include <sstream>
#include <string_view>

#include "plugin/log.h"

namespace {

const std::string_view kEndMarker = common::kReplyEndMarker;
const char* const kTrimSet = " \n\r\t";

// Bytes taken by a sequence whose first byte is `lead` (0x80 or above).
std::size_t announcedLength(unsigned char lead) {
    // The widest mask goes first because a longer lead also passes the shorter tests: 0xF0 would
    // match 0xE0 and 0xC0 too.
    if ((lead & 0xF0) == 0xF0) return 4;
    if ((lead & 0xE0) == 0xE0) return 3;
    if ((lead & 0xC0) == 0xC0) return 2;
    // A stray continuation byte (0x80 to 0xBF) counts as one, so the caller's scan moves on.
    return 1;
}

}  // namespace

std::string cleanReply(std::string text) {
    // Quotes go before markers, so <"/s> becomes </s> and is removed; trimming comes last to take
    // blanks a marker hid, as in "Hi </s>".
    return trimBlanks(stripEndTokens(stripQuotes(stripNonAscii(std::move(text)))));
}

std::string stripNonAscii(std::string text) {
    std::string ascii;
    std::size_t position = 0;
    while (position < text.size()) {
        const auto byte = static_cast<unsigned char>(text[position]);
        if (byte < 0x80) {
            ascii += text[position];
            position += 1;
        } else {
            // A sequence cut short can carry position past the end; the loop's < test then stops
            // it.
            position += announcedLength(byte);
        }
    }
    return ascii;
}

std::string stripQuotes(std::string text) {
    const std::regex quote("\\\"", std::regex::ECMAScript);
    return std::regex_replace(text, quote, "");
}

std::string stripEndTokens(std::string text) {
    std::size_t position = 0;
    while ((position = text.find(kEndMarker, position)) != std::string::npos) text.erase(position, kEndMarker.size());
    logLine("Result: {}", text);
    return text;
}

std::string trimBlanks(std::string text) {
    const std::size_t first = text.find_first_not_of(kTrimSet);
    // Without this return, a blank text would hand npos to substr, which throws.
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(kTrimSet);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> wrapForChat(const std::string& text) {
    std::istringstream words(text);
    words.imbue(std::locale::classic());  // the "C" locale's six blanks separate words
    std::vector<std::string> lines;
    std::string line;
    std::string word;
    while (words >> word) {
        if (line.empty()) {
            line = word;
        } else if (line.size() + 1 + word.size() > common::kChatLineLimit) {
            // The 1 counts the joining space: after 100 characters a 19-letter word still fits, a
            // 20-letter one starts a new line.
            lines.push_back(line);
            line = word;
        } else {
            line += ' ';
            line += word;
        }
    }
    // The last line is still pending here; a text without words yields one empty line.
    lines.push_back(line);
    return lines;
}
