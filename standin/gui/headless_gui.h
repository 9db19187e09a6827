// Drives Dear ImGui without a window, one frame at a time, as a person at
// the keyboard and mouse would: for tests of what the host's windows draw
// and of what a click, a drag or a keystroke does.
//
// The library (1.75) has no event queue: input is the state that io holds
// when a frame starts. A button or key therefore has to stay down for a
// whole frame and up for the next one to count as one press.
#pragma once

#include <imgui.h>

#include <functional>
#include <string>

namespace standin::gui {

class HeadlessGui {
public:
    using DrawFunction = std::function<void()>;

    // A context of its own, made current and kept current by every call
    // below; the default font built; no settings file. The destructor makes
    // the context that was current before current again.
    explicit HeadlessGui(ImVec2 displaySize = ImVec2(1280, 800));
    ~HeadlessGui();
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    ImGuiContext* context() const { return context_; }
    ImGuiIO& io() const;

    // Input state for the frames that follow.
    void setDisplaySize(ImVec2 size);
    void moveMouse(ImVec2 position);
    void setMouseDown(bool down);
    void setKeyDown(ImGuiKey key, bool down);
    // Queued text, taken by the text box that is active in the next frame.
    void type(const std::string& utf8);

    // Runs `draw` between NewFrame and Render and returns the frame's draw
    // data, valid until the next frame.
    ImDrawData* frame(const DrawFunction& draw);

    // Gestures, each a few frames long.
    // Press at `at` (one frame), release (one frame).
    void click(ImVec2 at, const DrawFunction& draw);
    // Press at `from`, move to `to` with the button held, release there.
    void drag(ImVec2 from, ImVec2 to, const DrawFunction& draw);
    // Holds `key` down for one frame, then up for one.
    void pressKey(ImGuiKey key, const DrawFunction& draw);

private:
    ImGuiContext* context_;
    ImGuiContext* previous_;
};

}  // namespace standin::gui
