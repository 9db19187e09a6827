// The match window: the players' names and the score, and buttons for a
// person with a mouse to play the match (start, end, a round, each event
// for either side) and a line to talk to the bot as the player. Every
// control only makes a console line; the caller runs it as if typed.
#pragma once

#include <functional>
#include <string>

#include "standin/game/world.h"

namespace standin::gui {

class MatchWindow {
public:
    using RunLine = std::function<void(const std::string& line)>;

    static const char* title();
    // The height its widgets need with the current style.
    static float height();

    // Draws the window for this frame; a control that is used hands its
    // console line to `run`. Where it goes is the caller's.
    void draw(const World& world, const RunLine& run);

    // The names for Start match; a match that starts takes them over, so
    // they show its players while it runs.
    std::string humanName = "Player";
    std::string botName = "Bot";
    std::string message;

private:
    void drawScore(const World& world);
    void drawMatchButtons(bool inMatch, const RunLine& run);
    void drawEventButtons(const World& world, const RunLine& run);
    void drawMessageLine(const RunLine& run);
    void followStartedMatch(const World& world);

    // The players of the match last seen starting, whichever way it started.
    std::string startedHuman_;
    std::string startedBot_;
};

}  // namespace standin::gui
