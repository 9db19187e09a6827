// The settings panel: edits the four console variables in the host's window.
// Every value is read from its variable at each draw and stored back on the
// frame it is edited; the panel keeps nothing between draws.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

#include "plugin/Quiplark.h"
#include "plugin/variables.h"

namespace {

const char* const kCaption = "Control the prompt that will generate words that the bot sends to chat.";
constexpr int kSliderMin = 1;
constexpr int kSliderMax = 100;
const ImVec2 kMessageJsonSize(704, 900);

// A multi-line box on a copy of the variable's text; stores the whole text on each edit.
void editText(CVarWrapper variable, const char* label, const ImVec2& size) {
    std::string text = variable.getStringValue();
    if (ImGui::InputTextMultiline(label, &text, size)) variable.setValue(text);
}

void editInteger(CVarWrapper variable, const char* label) {
    int value = variable.getIntValue();
    if (ImGui::SliderInt(label, &value, kSliderMin, kSliderMax, "%d")) variable.setValue(value);
}

}  // namespace

// A variable that is not found hides its widget and all the ones below it.
void Quiplark::DrawSettingsPanel() {
    ImGui::TextUnformatted(kCaption);

    CVarWrapper prompt = cvarManager->getCvar(variables::kSystemPrompt.name);
    if (!prompt) return;
    editText(prompt, "System Prompt", ImVec2(0, 0));

    CVarWrapper temperature = cvarManager->getCvar(variables::kTemperature.name);
    if (!temperature) return;
    editInteger(temperature, "Temperature");

    CVarWrapper seed = cvarManager->getCvar(variables::kSeed.name);
    if (!seed) return;
    editInteger(seed, "Seed");

    CVarWrapper history = cvarManager->getCvar(variables::kHistory.name);
    if (!history) return;
    editText(history, "MessageJson", kMessageJsonSize);
}
