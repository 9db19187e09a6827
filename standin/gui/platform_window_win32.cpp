// The window on Win32 with a WGL OpenGL context, for Windows.
#include "standin/gui/platform_window.h"

#include <imgui.h>
// After the library's header, which it needs.
#include <examples/imgui_impl_win32.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "standin/gui/input_queue.h"
#include "standin/gui/opengl.h"

// Declared by the backend's header only inside #if 0, so that header needs
// no <windows.h>.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

namespace standin::gui {

namespace {

// Registering, creating and unregistering must all use this one name.
constexpr const wchar_t* kWindowClass = L"quiplark-host";

// Widens byte by byte, which is exact for ASCII text. The step through unsigned char keeps a byte
// such as 0xE9 at 0x00E9 where char is signed, instead of 0xFFE9. `text` must not be null.
std::wstring wide(const char* text) {
    std::wstring result;
    for (; *text; ++text) result += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return result;
}

// Call this straight after the call that failed, since a later Windows call can overwrite the
// thread's error number.
std::string lastErrorText(const char* what) { return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")"; }

// The outer size for a drawable area of `width` x `height`, cut to the
// primary monitor's work area.
SIZE outerSizeFitted(int width, int height, DWORD style) {
    // AdjustWindowRect moves the edges outwards, so left and top turn negative. With borders of 8
    // and a caption of 31, 1280 x 720 becomes (-8, -31, 1288, 728), which is 1296 x 759 outside.
    RECT frame{0, 0, width, height};
    AdjustWindowRect(&frame, style, FALSE);
    SIZE outer{frame.right - frame.left, frame.bottom - frame.top};
    RECT area{};
    // The cut applies to the outer size, so the drawable area can end up smaller than asked for.
    // If the query fails, the size stays uncut.
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        outer.cx = std::min<LONG>(outer.cx, area.right - area.left);
        outer.cy = std::min<LONG>(outer.cy, area.bottom - area.top);
    }
    return outer;
}

// Needs a current context: without one glGetString gives null and the result is 0, which fails the
// check for 3. atoi stops at the first dot, so "4.6.0" gives 4.
int openGlMajorVersion() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version ? std::atoi(version) : 0;
}

// Built in two stages: the constructor opens nothing, open() acquires things step by step, and the
// destructor releases whatever was reached. Window messages find the object through a pointer
// stored in the window.
class Win32Window final : public PlatformWindow {
public:
    // The queue's callback and the window both hold `this`, so the object must stay at one
    // address.
    Win32Window() : input_([this](const InputEvent& event) { deliver(event); }) {}

    // Releases in reverse order of open(): the backend while its window exists, the context once
    // it is no longer current, and the device context before its window.
    ~Win32Window() override {
        if (backendStarted_) ImGui_ImplWin32_Shutdown();
        if (context_) {
            wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context_);
        }
        if (window_) {
            if (deviceContext_) ReleaseDC(window_, deviceContext_);
            DestroyWindow(window_);
        }
        // Comes last because a class cannot be unregistered while a window of it exists.
        UnregisterClassW(kWindowClass, GetModuleHandleW(nullptr));
    }

    // Everything openPlatformWindow needs; "" or why it failed.
    std::string open(const char* title, int width, int height) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        // CS_OWNDC gives the window one private device context for life, so the one kept in
        // deviceContext_ can serve every frame.
        windowClass.style = CS_OWNDC;
        windowClass.lpfnWndProc = windowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&windowClass)) return lastErrorText("cannot open a window: no window class");

        const DWORD style = WS_OVERLAPPEDWINDOW;
        const SIZE outer = outerSizeFitted(width, height, style);
        // `this` reaches windowProcedure through WM_NCCREATE, during this call and so before
        // window_ is assigned.
        window_ = CreateWindowExW(0, kWindowClass, wide(title).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  outer.cx, outer.cy, nullptr, nullptr, windowClass.hInstance, this);
        if (!window_) return lastErrorText("cannot open a window");
        if (std::string error = makeOpenGlContext(); !error.empty()) return error;

        ShowWindow(window_, SW_SHOWDEFAULT);
        UpdateWindow(window_);
        if (!ImGui_ImplWin32_Init(window_)) return "cannot open a window: the Win32 backend did not start";
        // From here on windowProcedure feeds the queue and the backend; messages sent earlier,
        // such as those from ShowWindow, get default handling.
        backendStarted_ = true;
        return {};
    }

    void pollEvents() override {
        input_.beginFrame();
        MSG message;
        // A null window takes the messages of all the calling thread's windows and those posted to
        // the thread itself. It must be the thread that opened the window.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) closeRequested_ = true;
            // Posts a WM_CHAR for a key press that makes a character, which this loop then picks
            // up; without it no text would arrive.
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    bool closeRequested() const override { return closeRequested_; }
    void newFrame() override {
        ImGui_ImplWin32_NewFrame();
        // Applied after the backend's part, so the queue's button state is what the library sees.
        input_.applyMouse(ImGui::GetIO());
    }
    void framebufferSize(int& width, int& height) const override {
        // A minimized window gives 0 x 0.
        RECT client{};
        GetClientRect(window_, &client);
        width = client.right - client.left;
        height = client.bottom - client.top;
    }
    void present() override { SwapBuffers(deviceContext_); }

private:
    std::string makeOpenGlContext() {
        deviceContext_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR format{};
        format.nSize = sizeof(format);
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 32;
        // The pixel format has to be set before the context is created, and a window's format can
        // be set only once.
        const int chosen = ChoosePixelFormat(deviceContext_, &format);
        if (chosen == 0 || !SetPixelFormat(deviceContext_, chosen, &format))
            return lastErrorText("cannot open an OpenGL 3 window: no OpenGL pixel format");
        context_ = wglCreateContext(deviceContext_);
        if (!context_ || !wglMakeCurrent(deviceContext_, context_))
            return lastErrorText("cannot open an OpenGL 3 window: no OpenGL context");
        // wglCreateContext takes no version, so what the driver gave is checked afterwards:
        // "1.1.0" is refused, "4.6.0" passes.
        if (const int major = openGlMajorVersion(); major < 3)
            return "cannot open an OpenGL 3 window: the driver offers OpenGL " + std::to_string(major);
        return {};
    }

    // Keys, characters and mouse buttons go through the queue; everything
    // else straight to the backend.
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Some messages come before WM_NCCREATE, when the stored pointer is still null.
        if (!self || !self->backendStarted_) return DefWindowProcW(window, message, wParam, lParam);
        if (const std::optional<InputEvent> event = inputEventOf(message, wParam, lParam)) {
            self->input_.push(*event);
            if (event->kind == InputEvent::Kind::kCharacter) return 0;
            // Keys still get default handling, which is what turns Alt+F4 into WM_CLOSE.
            return DefWindowProcW(window, message, wParam, lParam);
        }
        if (message == WM_CLOSE) {
            // Default handling would destroy the window here; instead the flag is set and the
            // window lives until its owner destroys this object.
            self->closeRequested_ = true;
            return 0;
        }
        if (ImGui_ImplWin32_WndProcHandler(window, message, wParam, lParam)) return 1;
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // The queue's event for a key, character or mouse button message, with
    // the message itself kept in it for the backend.
    static std::optional<InputEvent> inputEventOf(UINT message, WPARAM wParam, LPARAM lParam) {
        const auto key = [&](InputEvent::Kind kind) {
            // The key goes in `key`, lParam in `scancode` and the message in `action`; deliver()
            // reads them back the same way.
            return InputEvent{kind, static_cast<int>(wParam), static_cast<int>(lParam), static_cast<int>(message)};
        };
        const auto button = [&](InputEvent::Kind kind, int number) {
            // The coordinates are signed: a low word of 0xFFFB is -5, left of the client area, as
            // can happen while the mouse is captured.
            const ImVec2 pointer(static_cast<float>(GET_X_LPARAM(lParam)), static_cast<float>(GET_Y_LPARAM(lParam)));
            return InputEvent{kind, number, static_cast<int>(lParam), static_cast<int>(message), static_cast<int>(wParam),
                              0, pointer};
        };
        // Meaningful only for the WM_XBUTTON messages, and used only in their cases.
        const int extraButton = GET_XBUTTON_WPARAM(wParam) == XBUTTON1 ? 3 : 4;
        switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: return key(InputEvent::Kind::kKeyDown);
        case WM_KEYUP:
        case WM_SYSKEYUP: return key(InputEvent::Kind::kKeyUp);
        case WM_CHAR:
            return InputEvent{InputEvent::Kind::kCharacter, 0, 0, static_cast<int>(message), 0,
                              static_cast<unsigned int>(wParam)};
        case WM_LBUTTONDOWN:
        // A double-click message replaces the second press, so counting it as a press keeps each
        // release paired.
        case WM_LBUTTONDBLCLK: return button(InputEvent::Kind::kButtonDown, 0);
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: return button(InputEvent::Kind::kButtonDown, 1);
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK: return button(InputEvent::Kind::kButtonDown, 2);
        case WM_XBUTTONDOWN:
        case WM_XBUTTONDBLCLK: return button(InputEvent::Kind::kButtonDown, extraButton);
        case WM_LBUTTONUP: return button(InputEvent::Kind::kButtonUp, 0);
        case WM_RBUTTONUP: return button(InputEvent::Kind::kButtonUp, 1);
        case WM_MBUTTONUP: return button(InputEvent::Kind::kButtonUp, 2);
        case WM_XBUTTONUP: return button(InputEvent::Kind::kButtonUp, extraButton);
        default: return std::nullopt;
        }
    }

    // The message as the window had it, with the key number, the message's
    // flags and, for a button, its WPARAM kept in the event. The backend
    // sets a button's state (overruled by the queue's in newFrame()) and
    // captures the mouse while one is down.
    void deliver(const InputEvent& event) {
        if (event.kind == InputEvent::Kind::kCharacter) {
            ImGui_ImplWin32_WndProcHandler(window_, WM_CHAR, event.character, 0);
            return;
        }
        const bool button = event.kind == InputEvent::Kind::kButtonDown || event.kind == InputEvent::Kind::kButtonUp;
        // Going through unsigned int avoids sign extension in 64-bit builds. A key-up's lParam of
        // 0xC01E0001 is negative as an int and would otherwise gain 32 high one bits.
        const WPARAM wParam =
            button ? static_cast<WPARAM>(static_cast<unsigned int>(event.mods)) : static_cast<WPARAM>(event.key);
        ImGui_ImplWin32_WndProcHandler(window_, static_cast<UINT>(event.action), wParam,
                                       static_cast<LPARAM>(static_cast<unsigned int>(event.scancode)));
    }

    HWND window_ = nullptr;
    HDC deviceContext_ = nullptr;
    HGLRC context_ = nullptr;
    InputQueue input_;
    bool backendStarted_ = false;
    bool closeRequested_ = false;
};

}  // namespace

// Nothing is checked beforehand here; a failure shows up in openPlatformWindow.
std::string missingDisplay() { return {}; }

std::unique_ptr<PlatformWindow> openPlatformWindow(const char* title, int width, int height, std::string& error) {
    auto window = std::make_unique<Win32Window>();
    error = window->open(title, width, height);
    // Dropping the half-opened window runs its destructor, which cleans up. On success `error` has
    // been set to "".
    if (!error.empty()) return nullptr;
    return window;
}

}  // namespace standin::gui
