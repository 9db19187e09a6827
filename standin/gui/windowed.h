// quiplark-host's windowed mode: a window with OpenGL 3 (GLFW or Win32) showing the
// settings window, the match controls, the chat box and the console, while
// the game loop runs and the program's input plays on a thread of its own.
#pragma once

#include <functional>
#include <string>

#include "standin/host.h"

namespace standin::gui {

struct WindowedOptions {
    // Non-empty: once the input has ended, draw a few frames, write the
    // window to this PNG and return.
    std::string screenshotPath;
    // The size wanted; the window is never larger than the primary
    // monitor's work area.
    int width = 1280;
    int height = 800;
    // Standard input cannot be interrupted: when the window closes while the
    // input still runs, this ends the process (the host's orderly stop and
    // exit with the status given); it must not return.
    std::function<void(int status)> endWhileInputRuns;
};

// How the program's input ended: the status to exit with (not 0: an input
// could not be read), and whether it asked the host to stop (`quit`).
struct InputOutcome {
    int status = 0;
    bool quit = false;
};

// Opens the window, then runs `input` on a thread of its own, and blocks
// until the window is closed, `quit` is typed (on its console line or in
// the input), or the screenshot is written. Returns 0, or 1 when the
// screenshot could not be written, or 2 with a message on standard error
// when there is no display or no OpenGL 3, or the input's failing status.
// When the window closes while the input still runs, options'
// endWhileInputRuns ends the process.
int runWindowed(Host& host, const WindowedOptions& options, std::function<InputOutcome()> input);

}  // namespace standin::gui
