// The window system's side of the windowed mode: one window with an OpenGL 3
// context current on the thread that opened it, Dear ImGui's platform
// backend for it, and its key, character and mouse button events passed to
// the library through an InputQueue. One implementation per platform: GLFW
// (platform_window_glfw.cpp) and Win32 (platform_window_win32.cpp).
// Everything else the window does, the renderer included, is shared
// (windowed.cpp).
#pragma once

#include <memory>
#include <string>

namespace standin::gui {

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // Starts a frame's input: delivers the keys held back from the last
    // frame, then takes the window system's new events.
    virtual void pollEvents() = 0;
    // The window's close button was pressed.
    virtual bool closeRequested() const = 0;
    // The platform backend's part of ImGui's NewFrame.
    virtual void newFrame() = 0;
    // The drawable size in pixels.
    virtual void framebufferSize(int& width, int& height) const = 0;
    // Shows the frame drawn.
    virtual void present() = 0;
};

// Why no window can be opened at all (no display to open it on), or "".
std::string missingDisplay();

// Opens a window titled `title` whose drawable area is `width` x `height`,
// cut to the primary monitor's work area, and starts the platform backend
// in ImGui's current context. On failure: null, and `error` says why.
// Destroying the window stops the backend and closes the window.
std::unique_ptr<PlatformWindow> openPlatformWindow(const char* title, int width, int height, std::string& error);

}  // namespace standin::gui
