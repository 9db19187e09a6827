// Keeps short keystrokes and clicks for Dear ImGui 1.75, which has no input
// queue: it reads which keys and mouse buttons are down when a frame starts,
// so a key or button pressed and released between two frames would never be
// seen (the Win32 back end loses such a click outright; a frame held up by a
// slow moment makes every quick click one). A key's or button's second
// change in one frame (the release after its press, or a press after its
// release) is held back to the next frame, and every event after it waits
// with it, so their order holds. The mouse buttons are the queue's to set:
// their state as delivered, and, in a frame where one changed, the pointer
// where it changed, so a click counts where it was made even when the
// pointer has moved on before the frame began.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace standin::gui {

struct InputEvent {
    enum class Kind { kKeyDown, kKeyUp, kCharacter, kButtonDown, kButtonUp };
    Kind kind = Kind::kKeyDown;
    // Keys: the key's number; buttons: io.MouseDown's index (0 left, 1 right,
    // 2 middle). The window system's extra fields below are passed along.
    int key = 0;
    int scancode = 0;  // GLFW's scancode; Win32: the message's LPARAM
    int action = 0;    // GLFW's action; Win32: the message
    int mods = 0;      // GLFW's mods; Win32: the message's WPARAM
    unsigned int character = 0;  // kCharacter: the code point
    ImVec2 pointer{0, 0};        // buttons: where the pointer was, as the back end sets io.MousePos
};

class InputQueue {
public:
    using Sink = std::function<void(const InputEvent&)>;

    // `deliver` passes an event on to the window system's back end.
    explicit InputQueue(Sink deliver) : deliver_(std::move(deliver)) {}

    // An event from the window system, delivered now or held back.
    void push(const InputEvent& event);
    // Call before each frame's events are taken: delivers what was held
    // back, holding again what would repeat the problem in the new frame.
    void beginFrame();
    // Call after the back end's part of NewFrame: sets the mouse buttons as
    // delivered, and the pointer where a button changed this frame.
    void applyMouse(ImGuiIO& io) const;

    bool holding() const { return !held_.empty(); }

private:
    static bool isButton(const InputEvent& event);
    void deliver(const InputEvent& event);

    Sink deliver_;
    std::set<std::pair<bool, int>> changedThisFrame_;  // (is a button, its number)
    std::vector<InputEvent> held_;
    bool buttonsDown_[5] = {};
    std::optional<ImVec2> buttonPointer_;  // where a button last changed this frame
};

}  // namespace standin::gui
