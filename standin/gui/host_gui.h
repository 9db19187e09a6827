// Everything the host shows in its window: the settings window, the match
// controls, the chat box and the console with a line for typing console lines. Drawn on the
// game thread, so what it runs and stores never races hooks or tasks.
#pragma once

#include <imgui.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

#include "standin/gui/match_window.h"
#include "standin/gui/settings_window.h"
#include "standin/host.h"

namespace standin::gui {

class HostGui {
public:
    explicit HostGui(Host& host) : host_(host) {}

    // Draws the four windows for this frame (between NewFrame and Render).
    void draw();
    // Whether `quit` was typed on the console line.
    bool quitRequested() const { return quitRequested_; }

    // Runs `line` here, on the game thread, as the console line does: shown
    // on the console first, then run; after a `wait MS`, the lines that
    // follow are held and run MS later. The match window's buttons use it.
    void runTyped(const std::string& line);

    SettingsWindow& settings() { return settings_; }
    MatchWindow& match() { return match_; }

    static const char* chatTitle();
    static const char* consoleTitle();

private:
    void drawChat();
    void drawConsole();
    void drawInputLine();
    void runHeldLines();

    Host& host_;
    SettingsWindow settings_;
    MatchWindow match_;
    std::string inputLine_;
    std::deque<std::string> held_;  // typed lines not run yet, since a wait runs
    std::chrono::steady_clock::time_point readAgainAt_{};
    bool quitRequested_ = false;
    bool refocusInput_ = true;
    ImVec2 laidOutFor_{0, 0};  // the display size the settings window was last fitted to
};

}  // namespace standin::gui
