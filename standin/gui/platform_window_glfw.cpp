// The window on GLFW with an OpenGL 3 context, for Linux.
#include "standin/gui/platform_window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
// After the library's header, which it needs.
#include <examples/imgui_impl_glfw.h>

#include <algorithm>
#include <cstdlib>

#include "standin/gui/key_queue.h"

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
    explicit GlfwWindow(GLFWwindow* window) : window_(window), keys_(deliverKey) {
        glfwMakeContextCurrent(window_);
        glfwSwapInterval(0);  // the game loop paces the frames
        ImGui_ImplGlfw_InitForOpenGL(window_, true);
        routeKeysThroughQueue();
    }

    ~GlfwWindow() override {
        ImGui_ImplGlfw_Shutdown();
        glfwDestroyWindow(window_);
        glfwTerminate();
    }

    void pollEvents() override {
        keys_.beginFrame();
        glfwPollEvents();
    }
    bool closeRequested() const override { return glfwWindowShouldClose(window_); }
    void newFrame() override { ImGui_ImplGlfw_NewFrame(); }
    void framebufferSize(int& width, int& height) const override { glfwGetFramebufferSize(window_, &width, &height); }
    void present() override { glfwSwapBuffers(window_); }

private:
    // The backend's key and character callbacks, installed by its init,
    // are replaced by ones that pass through the queue to the same functions.
    void routeKeysThroughQueue() {
        glfwSetWindowUserPointer(window_, this);
        glfwSetKeyCallback(window_, [](GLFWwindow* window, int key, int scancode, int action, int mods) {
            const auto kind = action == GLFW_RELEASE ? KeyEvent::Kind::kUp : KeyEvent::Kind::kDown;
            windowOf(window).keys_.push({kind, key, scancode, action, mods, 0});
        });
        glfwSetCharCallback(window_, [](GLFWwindow* window, unsigned int character) {
            windowOf(window).keys_.push({KeyEvent::Kind::kCharacter, 0, 0, 0, 0, character});
        });
    }

    static GlfwWindow& windowOf(GLFWwindow* window) {
        return *static_cast<GlfwWindow*>(glfwGetWindowUserPointer(window));
    }

    static void deliverKey(const KeyEvent& event) {
        GLFWwindow* window = glfwGetCurrentContext();
        if (event.kind == KeyEvent::Kind::kCharacter) ImGui_ImplGlfw_CharCallback(window, event.character);
        else ImGui_ImplGlfw_KeyCallback(window, event.key, event.scancode, event.action, event.mods);
    }

    GLFWwindow* window_;
    KeyQueue keys_;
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
