// The headless frame driver: a context of its own and input set by hand.
#include "standin/gui/headless_gui.h"

namespace standin::gui {

namespace {

constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr int kLeftButton = 0;  // io.MouseDown's index for the left button

// Each named key at the index of the same number, so a test can hold
// ImGuiKey_Enter by setting KeysDown[ImGuiKey_Enter]. Left at -1 the
// library would ignore Backspace, Enter and the arrows.
void fillKeyMap(ImGuiIO& io) {
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
}

}  // namespace

HeadlessGui::HeadlessGui(ImVec2 displaySize) : context_(nullptr), previous_(ImGui::GetCurrentContext()) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = displaySize;
    io.DeltaTime = kFrameSeconds;
    fillKeyMap(io);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(nullptr);
}

HeadlessGui::~HeadlessGui() {
    ImGui::DestroyContext(context_);
    if (previous_ != context_) ImGui::SetCurrentContext(previous_);
}

ImGuiIO& HeadlessGui::io() const {
    ImGui::SetCurrentContext(context_);
    return ImGui::GetIO();
}

void HeadlessGui::setDisplaySize(ImVec2 size) { io().DisplaySize = size; }
void HeadlessGui::moveMouse(ImVec2 position) { io().MousePos = position; }
void HeadlessGui::setMouseDown(bool down) { io().MouseDown[kLeftButton] = down; }
void HeadlessGui::setKeyDown(ImGuiKey key, bool down) { io().KeysDown[io().KeyMap[key]] = down; }

void HeadlessGui::type(const std::string& utf8) { io().AddInputCharactersUTF8(utf8.c_str()); }

ImDrawData* HeadlessGui::frame(const DrawFunction& draw) {
    ImGui::SetCurrentContext(context_);
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    return ImGui::GetDrawData();
}

void HeadlessGui::click(ImVec2 at, const DrawFunction& draw) {
    moveMouse(at);
    setMouseDown(true);
    frame(draw);
    setMouseDown(false);
    frame(draw);
}

void HeadlessGui::drag(ImVec2 from, ImVec2 to, const DrawFunction& draw) {
    moveMouse(from);
    setMouseDown(true);
    frame(draw);
    moveMouse(to);
    frame(draw);
    setMouseDown(false);
    frame(draw);
}

void HeadlessGui::pressKey(ImGuiKey key, const DrawFunction& draw) {
    setKeyDown(key, true);
    frame(draw);
    setKeyDown(key, false);
    frame(draw);
}

}  // namespace standin::gui
