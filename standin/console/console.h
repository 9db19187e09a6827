// The console side: the console and chat record (this file), console
// variables and their saved values (variables.h, config_file.h) and the
// splitting of typed lines (command_line.h). Uses no other part.
//
// The host's console and the game's chat box: one ordered record of lines,
// writable from any thread, echoed to standard output as
// "[console] TEXT", "[chat] SENDER: TEXT" and "[match] TEXT" (what happened
// in the match, for transcripts; not part of the game's console or chat).
// The host's own messages are kept in it too, for the window, but go to
// standard error only.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace standin {

struct ConsoleLine {
    enum class Kind { kConsole, kChat, kMatch, kNotice };
    Kind kind;
    std::string sender;  // chat lines only
    std::string text;
};

class Console {
public:
    explicit Console(bool echo = true) : echo_(echo) {}

    void log(std::string text);
    void chat(std::string sender, std::string text);
    // A match event in words, "M:SS.s WHAT HAPPENED".
    void match(std::string text);
    // The host's own messages: on standard error, never standard output;
    // recorded as kNotice lines, which only linesWithNotices() returns.
    void notice(const std::string& text);

    // Console and chat lines, in order.
    std::vector<ConsoleLine> lines() const;
    // Console, chat and notice lines, in order: what the window shows.
    std::vector<ConsoleLine> linesWithNotices() const;
    std::vector<std::string> consoleTexts() const;
    std::vector<ConsoleLine> chatLines() const;
    void clear();

    // Called under the console's lock for each new line, in order.
    void setListener(std::function<void(const ConsoleLine&)> listener);

private:
    void append(ConsoleLine line);

    mutable std::mutex mutex_;
    bool echo_;
    // The newest lines only, so a long session does not grow without bound.
    static constexpr std::size_t kKeptLines = 50000;
    std::deque<ConsoleLine> lines_;
    std::function<void(const ConsoleLine&)> listener_;
};

// Prints one record as its standard-output lines; a text holding line breaks
// gives one prefixed line per line of text.
std::string formatForOutput(const ConsoleLine& line);

}  // namespace standin
