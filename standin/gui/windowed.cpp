// The windowed mode. Every window, OpenGL and UI call runs on the game
// thread, in a frame callback of the game loop: the window is opened in the
// first callback and drawn in each one after, and the calling thread only
// starts the input and waits for the end. So the panel's writes to the
// plugin's variables happen where hooks and tasks run, one at a time. The
// window system's part is in platform_window_*.cpp; the renderer is
// OpenGL 3 on every platform.
#include "standin/gui/windowed.h"

// The library's header first: the back end's header needs it.
#include <imgui.h>
#include <examples/imgui_impl_opengl3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "standin/gui/framebuffer_png.h"
#include "standin/gui/host_gui.h"
#include "standin/gui/opengl3.h"
#include "standin/gui/platform_window.h"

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

class WindowSession {
public:
    WindowSession(Host& host, WindowedOptions options)
        : host_(host), options_(std::move(options)), gui_(host) {}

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
        IMGUI_CHECKVERSION();
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::StyleColorsDark();
        std::string error;
        window_ = openPlatformWindow(kWindowTitle, options_.width, options_.height, error);
        // The renderer's OpenGL 3 functions are loaded for the window's context.
        if (window_ && (gl3wInit() != 0 || !ImGui_ImplOpenGL3_Init(kGlslVersion))) {
            window_.reset();
            error = "cannot draw in the window: the OpenGL 3 renderer did not start";
        }
        if (!window_) {
            ImGui::DestroyContext(context_);
            context_ = nullptr;
            return fail(error);
        }
        opened_.set_value(true);
        return true;
    }

    void drawFrame() {
        ImGui::SetCurrentContext(context_);
        window_->pollEvents();
        if (window_->closeRequested() || gui_.quitRequested()) return finish(0);
        if (inputEnded_) {
            if (outcome_.status != 0) return finish(outcome_.status);
            if (outcome_.quit && options_.screenshotPath.empty()) return finish(0);
        }
        ImGui_ImplOpenGL3_NewFrame();
        window_->newFrame();
        ImGui::NewFrame();
        gui_.draw();
        ImGui::Render();
        int width = 0;
        int height = 0;
        window_->framebufferSize(width, height);
        glViewport(0, 0, width, height);
        glClearColor(kBackground.x, kBackground.y, kBackground.z, kBackground.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (!options_.screenshotPath.empty() && inputEnded_ && ++framesSinceInput_ == kScreenshotFrame)
            return writeScreenshot(width, height);
        window_->present();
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
        window_.reset();
        ImGui::DestroyContext(context_);
        context_ = nullptr;
        finished_ = true;
        result_.set_value(code);
    }

    Host& host_;
    WindowedOptions options_;
    HostGui gui_;
    std::unique_ptr<PlatformWindow> window_;
    ImGuiContext* context_ = nullptr;
    std::chrono::steady_clock::time_point lastDraw_{};
    int framesSinceInput_ = 0;
    bool finished_ = false;
    std::atomic<bool> inputEnded_{false};
    InputOutcome outcome_;  // written before inputEnded_ is set, read after it is seen
    std::promise<bool> opened_;
    std::promise<int> result_;
};

}  // namespace

int runWindowed(Host& host, const WindowedOptions& options, std::function<InputOutcome()> input) {
    if (const std::string missing = missingDisplay(); !missing.empty()) {
        host.console().notice(missing);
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
        // The input still reads a line no one will type: it is left behind.
        inputThread.detach();
        options.endWhileInputRuns(code);
        std::_Exit(code);
    }
    inputThread.join();
    return code;
}

}  // namespace standin::gui
