// The match window: the players' names and the score, and buttons for a
// person with a mouse to play the match (start, end, a round, each event
// for either side) and a line to talk to the bot as the player. Every
// control only makes a console line; the caller runs it as if typed.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>

#include "standin/game/world.h"
#include "standin/script/match_vocabulary.h"

namespace standin::gui {

// The row that shows how far a match script (or recorded match) is: its
// clock against its length, and the next entry over a bar of the time played.
struct ProgressRow {
    std::string clock;  // "0:12.4 of 5:41.0"
    std::string next;   // "next at 0:37.0: goal by Ada", or "played to the end"
    float fraction = 0;
};

class MatchWindow {
public:
    using RunLine = std::function<void(const std::string& line)>;

    static const char* title();
    // The height its widgets need with the current style.
    static float height();

    // Draws the window for this frame; a control that is used hands its
    // console line to `run`. Where it goes is the caller's.
    void draw(const World& world, const RunLine& run);

    // What the progress row shows for `progress` (nullopt: no script plays).
    static std::optional<ProgressRow> progressRow(const ScriptProgress& progress);
    // The bar's fill, dark enough that the style's text reads over it (the
    // dark style's own yellow left white text hard to read).
    static ImVec4 progressFill();

    // The names for Start match; a match that starts takes them over, so
    // they show its players while it runs.
    std::string humanName = kDefaultHumanName;
    std::string botName = kDefaultBotName;
    std::string message;

private:
    void drawScore(const World& world);
    void drawProgress(const World& world);
    void drawMatchButtons(bool inMatch, const RunLine& run);
    void drawEventButtons(const World& world, const RunLine& run);
    void drawMessageLine(const RunLine& run);
    void followStartedMatch(const World& world);

    // The players of the match last seen starting, whichever way it started.
    std::string startedHuman_;
    std::string startedBot_;
};

}  // namespace standin::gui
