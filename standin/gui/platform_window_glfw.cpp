// The window on GLFW with an OpenGL 3 context, for Linux.
#include "standin/gui/platform_window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
// After the library's header, which it needs.
#include <examples/imgui_impl_glfw.h>

#include <algorithm>
#include <cstdlib>

#include "standin/gui/input_queue.h"

namespace standin::gui {

namespace {

// Set by GLFW's error callback, read on the same thread.
std::string lastGlfwError;
void noteGlfwError(int, const char* description) { lastGlfwError = description ? description : ""; }

// The wanted size, cut to the primary monitor's work area.
void fitToScreen(int& width, int& height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return;
    int x = 0, y = 0, areaWidth = 0, areaHeight = 0;
    glfwGetMonitorWorkarea(monitor, &x, &y, &areaWidth, &areaHeight);
    if (areaWidth > 0) width = std::min(width, areaWidth);
    if (areaHeight > 0) height = std::min(height, areaHeight);
}

class GlfwWindow final : public PlatformWindow {
public:
    explicit GlfwWindow(GLFWwindow* window) : window_(window), input_(deliver) {
        glfwMakeContextCurrent(window_);
        glfwSwapInterval(0);  // the game loop paces the frames
        ImGui_ImplGlfw_InitForOpenGL(window_, true);
        routeInputThroughQueue();
    }

    ~GlfwWindow() override {
        ImGui_ImplGlfw_Shutdown();
        glfwDestroyWindow(window_);
        glfwTerminate();
    }

    void pollEvents() override {
        input_.beginFrame();
        glfwPollEvents();
    }
    bool closeRequested() const override { return glfwWindowShouldClose(window_); }
    void newFrame() override {
        ImGui_ImplGlfw_NewFrame();
        input_.applyMouse(ImGui::GetIO());
    }
    void framebufferSize(int& width, int& height) const override { glfwGetFramebufferSize(window_, &width, &height); }
    void present() override { glfwSwapBuffers(window_); }

private:
    // The backend's key, character and mouse button callbacks, installed by
    // its init, are replaced by ones that pass through the queue: keys and
    // characters on to the same functions, buttons to the queue's own state,
    // which newFrame() hands to the library.
    void routeInputThroughQueue() {
        glfwSetWindowUserPointer(window_, this);
        glfwSetKeyCallback(window_, [](GLFWwindow* window, int key, int scancode, int action, int mods) {
            const auto kind = action == GLFW_RELEASE ? InputEvent::Kind::kKeyUp : InputEvent::Kind::kKeyDown;
            windowOf(window).input_.push({kind, key, scancode, action, mods});
        });
        glfwSetCharCallback(window_, [](GLFWwindow* window, unsigned int character) {
            windowOf(window).input_.push({InputEvent::Kind::kCharacter, 0, 0, 0, 0, character});
        });
        glfwSetMouseButtonCallback(window_, [](GLFWwindow* window, int button, int action, int mods) {
            // The pointer as of this event: GLFW has taken the moves before it.
            double x = 0, y = 0;
            glfwGetCursorPos(window, &x, &y);
            const auto kind = action == GLFW_PRESS ? InputEvent::Kind::kButtonDown : InputEvent::Kind::kButtonUp;
            windowOf(window).input_.push(
                {kind, button, 0, action, mods, 0, ImVec2(static_cast<float>(x), static_cast<float>(y))});
        });
    }

    static GlfwWindow& windowOf(GLFWwindow* window) {
        return *static_cast<GlfwWindow*>(glfwGetWindowUserPointer(window));
    }

    static void deliver(const InputEvent& event) {
        GLFWwindow* window = glfwGetCurrentContext();
        switch (event.kind) {
        case InputEvent::Kind::kCharacter:
            return ImGui_ImplGlfw_CharCallback(window, event.character);
        case InputEvent::Kind::kKeyDown:
        case InputEvent::Kind::kKeyUp:
            return ImGui_ImplGlfw_KeyCallback(window, event.key, event.scancode, event.action, event.mods);
        case InputEvent::Kind::kButtonDown:
        case InputEvent::Kind::kButtonUp:
            return;  // the queue holds the buttons' state
        }
    }

    GLFWwindow* window_;
    InputQueue input_;
};

}  // namespace

std::string missingDisplay() {
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return {};
    return "--gui needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set "
           "(run it under xvfb-run for a virtual one)";
}

std::unique_ptr<PlatformWindow> openPlatformWindow(const char* title, int width, int height, std::string& error) {
    glfwSetErrorCallback(noteGlfwError);
    if (!glfwInit()) {
        error = "cannot open a window: " + lastGlfwError;
        return nullptr;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    fitToScreen(width, height);
    GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
    if (!window) {
        error = "cannot open an OpenGL 3 window: " + lastGlfwError;
        glfwTerminate();
        return nullptr;
    }
    return std::make_unique<GlfwWindow>(window);
}

}  // namespace standin::gui
