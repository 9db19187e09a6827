// quiplark-host's windowed mode: a GLFW window with OpenGL 3 showing the
// settings window, the chat box and the console, while the game loop runs.
#pragma once

#include <string>

#include "standin/host.h"

namespace standin::gui {

struct WindowedOptions {
    // Non-empty: draw a few frames, write the window to this PNG and return.
    std::string screenshotPath;
    int width = 1280;
    int height = 800;
};

// Opens the window and blocks until it is closed, `quit` is typed on its
// console line, or the screenshot is written. Returns 0, or 1 when the
// screenshot could not be written, or 2 with a message on standard error
// when there is no display or no OpenGL 3.
int runWindowed(Host& host, const WindowedOptions& options);

}  // namespace standin::gui
