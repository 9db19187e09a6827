// The windowed mode. Every GLFW, OpenGL and UI call runs on the game thread,
// in a frame callback of the game loop: the window is opened in the first
// callback and drawn in each one after, and the calling thread only waits
// for the end. So the panel's writes to the plugin's variables happen where
// hooks and tasks run, one at a time.
#include "standin/gui/windowed.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

#include "standin/gui/framebuffer_png.h"
#include "standin/gui/host_gui.h"

namespace standin::gui {

namespace {

// The library lays windows out over its first frames; by this one they are settled.
constexpr int kScreenshotFrame = 6;
constexpr const char* kGlslVersion = "#version 130";
constexpr const char* kWindowTitle = "quiplark-host";
// A game loop that never calls back is a host that was stopped.
constexpr std::chrono::seconds kFirstFrameBound{10};
const ImVec4 kBackground(0.11f, 0.12f, 0.14f, 1.0f);

// Set by GLFW's error callback, read on the same (game) thread.
std::string lastGlfwError;
void noteGlfwError(int, const char* description) { lastGlfwError = description ? description : ""; }

bool haveDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

class WindowSession {
public:
    WindowSession(Host& host, WindowedOptions options) : host_(host), options_(std::move(options)), gui_(host) {}

    // One game-loop frame.
    void onFrame() {
        if (finished_) return;
        if (!window_ && !open()) return;
        drawFrame();
    }

    std::future<int> result() { return result_.get_future(); }

private:
    bool open() {
        glfwSetErrorCallback(noteGlfwError);
        if (!glfwInit()) return fail("cannot open a window: " + lastGlfwError);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        window_ = glfwCreateWindow(options_.width, options_.height, kWindowTitle, nullptr, nullptr);
        if (!window_) {
            glfwTerminate();
            return fail("cannot open an OpenGL 3 window: " + lastGlfwError);
        }
        glfwMakeContextCurrent(window_);
        glfwSwapInterval(0);  // the game loop paces the frames
        IMGUI_CHECKVERSION();
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::StyleColorsDark();
        ImGui_ImplGlfw_InitForOpenGL(window_, true);
        ImGui_ImplOpenGL3_Init(kGlslVersion);
        return true;
    }

    void drawFrame() {
        glfwPollEvents();
        if (glfwWindowShouldClose(window_) || gui_.quitRequested()) return finish(0);
        ImGui::SetCurrentContext(context_);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        gui_.draw();
        ImGui::Render();
        int width = 0;
        int height = 0;
        glfwGetFramebufferSize(window_, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(kBackground.x, kBackground.y, kBackground.z, kBackground.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (!options_.screenshotPath.empty() && ++framesDrawn_ == kScreenshotFrame) return writeScreenshot(width, height);
        glfwSwapBuffers(window_);
    }

    void writeScreenshot(int width, int height) {
        std::string error = writeFramebufferPng(options_.screenshotPath, width, height);
        if (!error.empty()) {
            host_.console().notice(error);
            return finish(1);
        }
        finish(0);
    }

    bool fail(const std::string& message) {
        host_.console().notice(message);
        finished_ = true;
        result_.set_value(2);
        return false;
    }

    void finish(int code) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext(context_);
        context_ = nullptr;
        glfwDestroyWindow(window_);
        window_ = nullptr;
        glfwTerminate();
        finished_ = true;
        result_.set_value(code);
    }

    Host& host_;
    WindowedOptions options_;
    HostGui gui_;
    GLFWwindow* window_ = nullptr;
    ImGuiContext* context_ = nullptr;
    int framesDrawn_ = 0;
    bool finished_ = false;
    std::promise<int> result_;
};

}  // namespace

int runWindowed(Host& host, const WindowedOptions& options) {
    if (!haveDisplay()) {
        host.console().notice("--gui needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set "
                              "(run it under xvfb-run for a virtual one)");
        return 2;
    }
    auto session = std::make_shared<WindowSession>(host, options);
    std::future<int> result = session->result();
    host.loop().addFrameCallback([session] { session->onFrame(); });
    if (result.wait_for(kFirstFrameBound) == std::future_status::timeout && host.loop().frames() == 0) {
        host.console().notice("the game loop is not running; no window was opened");
        return 2;
    }
    return result.get();
}

}  // namespace standin::gui
