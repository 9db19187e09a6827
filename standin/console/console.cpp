// The console and chat box record, and its echo on standard output.
#include "standin/console/console.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace standin {

namespace {

// Keeps one bounded record of lines that threads may add to and read at the same time. The adding
// methods each build a line of their kind and pass it to append, which prints it, tells the
// listener and stores it under one lock, so all three see the same order. The reading methods copy
// lines out under that lock, so a caller's result does not change as new lines arrive.
std::string prefixOf(const ConsoleLine& line) {
    switch (line.kind) {
        case ConsoleLine::Kind::kChat: return "[chat] " + line.sender + ": ";
        case ConsoleLine::Kind::kMatch: return "[match] ";
        default: return "[console] ";
    }
}

}  // namespace

std::string formatForOutput(const ConsoleLine& line) {
    const std::string prefix = prefixOf(line);
    std::string out;
    std::size_t start = 0;
    // Runs at least once, so an empty text still prints its prefix. A trailing break adds a bare
    // prefix: the console text "a\n" gives "[console] a" and then "[console] ".
    while (true) {
        std::size_t end = line.text.find('\n', start);
        out += prefix + line.text.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

void Console::log(std::string text) { append({ConsoleLine::Kind::kConsole, "", std::move(text)}); }

void Console::chat(std::string sender, std::string text) {
    append({ConsoleLine::Kind::kChat, std::move(sender), std::move(text)});
}

void Console::match(std::string text) { append({ConsoleLine::Kind::kMatch, "", std::move(text)}); }

void Console::notice(const std::string& text) { append({ConsoleLine::Kind::kNotice, "", text}); }

void Console::append(ConsoleLine line) {
    std::lock_guard lock(mutex_);
    if (line.kind == ConsoleLine::Kind::kNotice) {
        // Notices are printed even when echo_ is off.
        std::cerr << "quiplark-host: " << line.text << std::endl;
    } else if (echo_) {
        std::string out = formatForOutput(line);
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    // Comes before the move below, which empties the line. mutex_ is held and is not recursive, so
    // a listener must not call back into this Console.
    if (listener_) listener_(line);
    lines_.push_back(std::move(line));
    if (lines_.size() > kKeptLines) lines_.pop_front();
}

std::vector<ConsoleLine> Console::lines() const {
    std::lock_guard lock(mutex_);
    std::vector<ConsoleLine> output;
    for (const ConsoleLine& line : lines_)
        if (line.kind != ConsoleLine::Kind::kNotice) output.push_back(line);
    return output;
}

std::vector<ConsoleLine> Console::linesWithNotices() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

std::vector<std::string> Console::consoleTexts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const ConsoleLine& line : lines_)
        if (line.kind == ConsoleLine::Kind::kConsole) texts.push_back(line.text);
    return texts;
}

std::vector<ConsoleLine> Console::chatLines() const {
    std::lock_guard lock(mutex_);
    std::vector<ConsoleLine> chat;
    for (const ConsoleLine& line : lines_)
        if (line.kind == ConsoleLine::Kind::kChat) chat.push_back(line);
    return chat;
}

void Console::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void Console::setListener(std::function<void(const ConsoleLine&)> listener) {
    // Waits for an append in progress, so the old listener is not called once this returns. An
    // empty function turns listening off.
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

}  // namespace standin
