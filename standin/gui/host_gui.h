// Everything the host shows in its window: the settings window, the chat
// box and the console with a line for typing console lines. Drawn on the
// game thread, so what it runs and stores never races hooks or tasks.
#pragma once

#include <cstddef>
#include <string>

#include "standin/gui/settings_window.h"
#include "standin/host.h"

namespace standin::gui {

class HostGui {
public:
    explicit HostGui(Host& host) : host_(host) {}

    // Draws the three windows for this frame (between NewFrame and Render).
    void draw();
    // Whether `quit` was typed on the console line.
    bool quitRequested() const { return quitRequested_; }

    SettingsWindow& settings() { return settings_; }

    static const char* chatTitle();
    static const char* consoleTitle();

private:
    void drawChat();
    void drawConsole();
    void drawInputLine();

    Host& host_;
    SettingsWindow settings_;
    std::string inputLine_;
    bool quitRequested_ = false;
    bool refocusInput_ = true;
};

}  // namespace standin::gui
