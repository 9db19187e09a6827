// Keeps short keystrokes for Dear ImGui 1.75, which has no input queue: it
// reads which keys are down when a frame starts, so a key pressed and
// released between two frames would never be seen. A key's second change in
// one frame (the release after its press, or a press after its release) is
// held back to the next frame, and every key and character event after it
// waits with it, so their order holds.
#pragma once

#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace standin::gui {

struct KeyEvent {
    enum class Kind { kDown, kUp, kCharacter };
    Kind kind = Kind::kDown;
    int key = 0;  // kDown, kUp: the key's number; the window system's extra fields below are passed along
    int scancode = 0;  // GLFW's scancode; Win32: the message's flags (its LPARAM)
    int action = 0;    // GLFW's action; Win32: the message
    int mods = 0;
    unsigned int character = 0;  // kCharacter: the code point
};

class KeyQueue {
public:
    using Sink = std::function<void(const KeyEvent&)>;

    // `deliver` passes an event on to the UI library.
    explicit KeyQueue(Sink deliver) : deliver_(std::move(deliver)) {}

    // An event from the window system, delivered now or held back.
    void push(const KeyEvent& event);
    // Call before each frame starts: delivers what was held back, holding
    // again what would repeat the problem in the new frame.
    void beginFrame();

    bool holding() const { return !held_.empty(); }

private:
    Sink deliver_;
    std::set<int> changedThisFrame_;
    std::vector<KeyEvent> held_;
};

}  // namespace standin::gui
