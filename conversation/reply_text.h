// Reply text for the chat box: cleaning the model's answer down to plain
// ASCII, and wrapping a text into chat lines at word boundaries.
#pragma once

#include <string>
#include <vector>

#include "common/plugin_completion.h"

// stripNonAscii, stripQuotes, stripEndTokens, trimBlanks, in that order.
std::string cleanReply(std::string text);

// Drops every byte of 0x80 or above together with the bytes its UTF-8 lead
// pattern announces; those bytes are not looked at.
std::string stripNonAscii(std::string text);
// Removes every double quote.
std::string stripQuotes(std::string text);
// Removes the "</s>" markers (common::kReplyEndMarker), resuming each search where the last one was cut;
// logs "Result: {}" with what is left.
std::string stripEndTokens(std::string text);
// Trims spaces, line feeds, carriage returns and tabs from both ends.
std::string trimBlanks(std::string text);

// Words joined by single spaces into lines of at most common::kChatLineLimit
// characters; a longer word stands alone on its line. Never empty.
std::vector<std::string> wrapForChat(const std::string& text);
