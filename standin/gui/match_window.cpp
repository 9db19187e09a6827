// The match window's controls and the console lines they make.
#include "standin/gui/match_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include "standin/console/command_line.h"
#include "standin/game/match_commands.h"
#include "standin/gui/disabled_items.h"

namespace standin::gui {

namespace {

// An event a side can make: a match command with the stat's name, if it
// takes one, the side, and the other side as the victim where there is one.
struct MatchEvent {
    const char* label;
    const char* command;
    const char* stat;  // nullptr: the command takes no stat name
    bool otherIsVictim;
};

const MatchEvent kEvents[] = {
    {"Goal", "goal", nullptr, false},          {"Demolish", "ticker", "Demolish", true},
    {"Own goal", "ticker", "OwnGoal", false},  {"Center", "ticker", "Center", false},
    {"Save", "ticker", "Save", false},         {"First touch", "stat", "FirstTouch", false},
    {"Clear", "stat", "Clear", false},
};

std::string eventLine(const MatchEvent& event, const std::string& side, const std::string& other) {
    MatchArguments arguments;
    if (event.stat) arguments.push_back(event.stat);
    arguments.push_back(side);
    if (event.otherIsVictim) arguments.push_back(other);
    return matchLine(*findMatchCommand(event.command), arguments);
}

std::string line(const char* command, const MatchArguments& arguments = {}) {
    return matchLine(*findMatchCommand(command), arguments);
}
constexpr int kEventCount = sizeof(kEvents) / sizeof(kEvents[0]);
// Rows of widgets besides the events: score, names, match buttons, side names, message.
constexpr int kOtherRows = 5;

std::string orDefault(const std::string& name, const char* fallback) { return name.empty() ? fallback : name; }

}  // namespace

const char* MatchWindow::title() { return "Match"; }

float MatchWindow::height() {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float titleBar = ImGui::GetFontSize() + 2 * style.FramePadding.y;
    return titleBar + 2 * style.WindowPadding.y + (kEventCount + kOtherRows) * ImGui::GetFrameHeightWithSpacing() +
           2 * style.ItemSpacing.y;
}

void MatchWindow::draw(const World& world, const RunLine& run) {
    followStartedMatch(world);
    if (ImGui::Begin(title(), nullptr, ImGuiWindowFlags_NoCollapse)) {
        drawScore(world);
        drawMatchButtons(world.inMatch(), run);
        ImGui::Separator();
        drawEventButtons(world, run);
        ImGui::Separator();
        drawMessageLine(run);
    }
    ImGui::End();
}

// A match started from a script or the console shows its names in the fields.
void MatchWindow::followStartedMatch(const World& world) {
    const MatchSnapshot score = snapshotOf(world);
    if (!score.inMatch || (score.human == startedHuman_ && score.bot == startedBot_)) return;
    humanName = startedHuman_ = score.human;
    botName = startedBot_ = score.bot;
}

void MatchWindow::drawScore(const World& world) {
    const MatchSnapshot score = snapshotOf(world);
    ImGui::AlignTextToFramePadding();
    if (score.inMatch)
        ImGui::Text("%s  %d : %d  %s", score.human.c_str(), score.humanScore, score.botScore, score.bot.c_str());
    else
        ImGui::TextDisabled("No match is being played.");
}

void MatchWindow::drawMatchButtons(bool inMatch, const RunLine& run) {
    const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    ImGui::SetNextItemWidth(half);
    ImGui::InputTextWithHint("##human", "player's name", &humanName);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(half);
    ImGui::InputTextWithHint("##bot", "bot's name", &botName);

    if (ImGui::Button("Start match"))
        run(line("match_start", {orDefault(humanName, "Player"), orDefault(botName, "Bot")}));
    beginDisabled(!inMatch);
    ImGui::SameLine();
    if (ImGui::Button("End match")) run(line("match_end"));
    ImGui::SameLine();
    if (ImGui::Button("Start round")) run(line("round_start"));
    endDisabled();
}

// One column per side; a button's ID carries its side, so the two columns'
// buttons, which share their labels, never share an ID.
void MatchWindow::drawEventButtons(const World& world, const RunLine& run) {
    const MatchSnapshot score = snapshotOf(world);
    const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    beginDisabled(!score.inMatch);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(score.inMatch ? score.human.c_str() : "Player");
    ImGui::SameLine(half + ImGui::GetStyle().ItemSpacing.x + ImGui::GetStyle().WindowPadding.x);
    ImGui::TextUnformatted(score.inMatch ? score.bot.c_str() : "Bot");
    for (const MatchEvent& event : kEvents) {
        if (ImGui::Button((std::string(event.label) + "##human").c_str(), ImVec2(half, 0)))
            run(eventLine(event, "human", "bot"));
        ImGui::SameLine();
        if (ImGui::Button((std::string(event.label) + "##bot").c_str(), ImVec2(half, 0))) run(eventLine(event, "bot", "human"));
    }
    endDisabled();
}

void MatchWindow::drawMessageLine(const RunLine& run) {
    const char* const send = "Send";
    ImGui::SetNextItemWidth(-(ImGui::CalcTextSize(send).x + 2 * ImGui::GetStyle().FramePadding.x +
                              ImGui::GetStyle().ItemSpacing.x));
    bool entered = ImGui::InputTextWithHint("##message", "talk to the bot as the player", &message,
                                            ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    entered |= ImGui::Button(send);
    if (!entered || message.empty()) return;
    run("SendMessage " + quoteWord(message));
    message.clear();
}

}  // namespace standin::gui
