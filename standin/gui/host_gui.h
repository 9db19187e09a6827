// Everything the host shows in its window: the settings window, the match
// controls, the chat box and the console with a line for typing console lines. Drawn on the
// game thread, so what it runs and stores never races hooks or tasks.
#pragma once

#include <imgui.h>

#include <cstddef>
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
    // on the console first, then run. The match window's buttons use it.
    void runTyped(const std::string& line);

    SettingsWindow& settings() { return settings_; }
    MatchWindow& match() { return match_; }

    static const char* chatTitle();
    static const char* consoleTitle();

private:
    void drawChat();
    void drawConsole();
    void drawInputLine();

    Host& host_;
    SettingsWindow settings_;
    MatchWindow match_;
    std::string inputLine_;
    bool quitRequested_ = false;
    bool refocusInput_ = true;
    ImVec2 laidOutFor_{0, 0};  // the display size the settings window was last fitted to
};

}  // namespace standin::gui
