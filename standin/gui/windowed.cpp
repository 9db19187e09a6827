// The windowed mode. Every GLFW, OpenGL and UI call runs on the game thread,
// in a frame callback of the game loop: the window is opened in the first
// callback and drawn in each one after, and the calling thread only starts
// the input and waits for the end. So the panel's writes to the plugin's
// variables happen where hooks and tasks run, one at a time.
#include "standin/gui/windowed.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "standin/gui/framebuffer_png.h"
#include "standin/gui/host_gui.h"
#include "standin/gui/key_queue.h"

namespace standin::gui {

namespace {

// The library lays windows out over its first frames; by this one they are settled.
constexpr int kScreenshotFrame = 6;
constexpr const char* kGlslVersion = "#version 130";
constexpr const char* kWindowTitle = "quiplark-host";
// A game loop that never calls back is a host that was stopped.
constexpr std::chrono::seconds kFirstFrameBound{10};
// The window is drawn at most this often; the game loop runs faster.
constexpr std::chrono::microseconds kDrawPeriod{16'666};
const ImVec4 kBackground(0.11f, 0.12f, 0.14f, 1.0f);

// Set by GLFW's error callback, read on the same (game) thread.
std::string lastGlfwError;
void noteGlfwError(int, const char* description) { lastGlfwError = description ? description : ""; }

bool haveDisplay() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

// The wanted size, cut to the primary monitor's work area.
void fitToScreen(int& width, int& height) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return;
    int x = 0, y = 0, areaWidth = 0, areaHeight = 0;
    glfwGetMonitorWorkarea(monitor, &x, &y, &areaWidth, &areaHeight);
    if (areaWidth > 0) width = std::min(width, areaWidth);
    if (areaHeight > 0) height = std::min(height, areaHeight);
}

class WindowSession {
public:
    WindowSession(Host& host, WindowedOptions options)
        : host_(host), options_(std::move(options)), gui_(host), keys_(deliverKey) {}

    // One game-loop frame.
    void onFrame() {
        if (finished_) return;
        if (!window_ && !open()) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastDraw_ < kDrawPeriod) return;
        lastDraw_ = now;
        drawFrame();
    }

    // From the input's thread.
    void inputEnded(InputOutcome outcome) {
        outcome_ = outcome;
        inputEnded_ = true;
    }
    bool inputHasEnded() const { return inputEnded_; }

    std::future<bool> opened() { return opened_.get_future(); }
    std::future<int> result() { return result_.get_future(); }

private:
    bool open() {
        glfwSetErrorCallback(noteGlfwError);
        if (!glfwInit()) return fail("cannot open a window: " + lastGlfwError);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        int width = options_.width;
        int height = options_.height;
        fitToScreen(width, height);
        window_ = glfwCreateWindow(width, height, kWindowTitle, nullptr, nullptr);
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
        routeKeysThroughQueue();
        opened_.set_value(true);
        return true;
    }

    // The backend's key and character callbacks, installed by its init,
    // are replaced by ones that pass through the queue to the same functions.
    void routeKeysThroughQueue() {
        glfwSetWindowUserPointer(window_, this);
        glfwSetKeyCallback(window_, [](GLFWwindow* window, int key, int scancode, int action, int mods) {
            const auto kind = action == GLFW_RELEASE ? KeyEvent::Kind::kUp : KeyEvent::Kind::kDown;
            sessionOf(window).keys_.push({kind, key, scancode, action, mods, 0});
        });
        glfwSetCharCallback(window_, [](GLFWwindow* window, unsigned int character) {
            sessionOf(window).keys_.push({KeyEvent::Kind::kCharacter, 0, 0, 0, 0, character});
        });
    }

    static WindowSession& sessionOf(GLFWwindow* window) {
        return *static_cast<WindowSession*>(glfwGetWindowUserPointer(window));
    }

    static void deliverKey(const KeyEvent& event) {
        GLFWwindow* window = glfwGetCurrentContext();
        if (event.kind == KeyEvent::Kind::kCharacter) ImGui_ImplGlfw_CharCallback(window, event.character);
        else ImGui_ImplGlfw_KeyCallback(window, event.key, event.scancode, event.action, event.mods);
    }

    void drawFrame() {
        ImGui::SetCurrentContext(context_);
        keys_.beginFrame();
        glfwPollEvents();
        if (glfwWindowShouldClose(window_) || gui_.quitRequested()) return finish(0);
        if (inputEnded_) {
            if (outcome_.status != 0) return finish(outcome_.status);
            if (outcome_.quit && options_.screenshotPath.empty()) return finish(0);
        }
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
        if (!options_.screenshotPath.empty() && inputEnded_ && ++framesSinceInput_ == kScreenshotFrame)
            return writeScreenshot(width, height);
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
        opened_.set_value(false);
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
    KeyQueue keys_;
    GLFWwindow* window_ = nullptr;
    ImGuiContext* context_ = nullptr;
    std::chrono::steady_clock::time_point lastDraw_{};
    int framesSinceInput_ = 0;
    bool finished_ = false;
    std::atomic<bool> inputEnded_{false};
    InputOutcome outcome_;  // written before inputEnded_ is set, read after it is seen
    std::promise<bool> opened_;
    std::promise<int> result_;
};

// The input still reads a line no one will type: stop the host's plugin and
// save, as the host's stop does, and end the process without waiting.
[[noreturn]] void endWithInputRunning(Host& host, int code) {
    host.unloadPlugin();
    host.saveConfig();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace

int runWindowed(Host& host, const WindowedOptions& options, std::function<InputOutcome()> input) {
    if (!haveDisplay()) {
        host.console().notice("--gui needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set "
                              "(run it under xvfb-run for a virtual one)");
        return 2;
    }
    auto session = std::make_shared<WindowSession>(host, options);
    std::future<bool> opened = session->opened();
    std::future<int> result = session->result();
    host.loop().addFrameCallback([session] { session->onFrame(); });
    if (opened.wait_for(kFirstFrameBound) == std::future_status::timeout && host.loop().frames() == 0) {
        host.console().notice("the game loop is not running; no window was opened");
        return 2;
    }
    if (!opened.get()) return result.get();

    std::thread inputThread([session, input = std::move(input)] { session->inputEnded(input()); });
    const int code = result.get();
    if (!session->inputHasEnded()) {
        inputThread.detach();
        endWithInputRunning(host, code);
    }
    inputThread.join();
    return code;
}

}  // namespace standin::gui
