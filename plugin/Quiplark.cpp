// Load-time registration: everything the plugin gives the host, in order.
#include "plugin/Quiplark.h"

#include <string>

#include "plugin/log.h"
#include "plugin/variables.h"
#include "commands/commands.h"

namespace {

// Hands the host the plugin's variables, console commands and game event hooks, each hook a lambda
// that forwards to a member of this object. The log handle comes first, then the variables, then
// whatever reacts to play.
const std::string kBuiltinSentences[] = {
    "You are an elite AI player in the car soccer game Rocket League. ",
    "You are playing a 1v1 match against a human player. ",
    "You will send short chat messages to your human opponent in response to what happens in the game. ",
    "Respond to the human player with brief messages no more than 12 words long.",
};

std::string builtinSystemPrompt() {
    std::string prompt;
    // No separator is added, so each sentence but the last must end in its own space.
    for (const std::string& sentence : kBuiltinSentences) prompt += sentence;
    return prompt;
}

CVarWrapper registerVariable(CVarManagerWrapper& cvars, const PluginVariable& variable) {
    // After the description: searchable, no minimum, no maximum, saved to the configuration; the
    // zeros bound nothing.
    return cvars.registerCvar(variable.name, variable.defaultValue, variable.description, true, false, 0, false, 0, true);
}

}  // namespace

void Quiplark::onLoad() {
    // debugLogLine writes through this handle, so it must be set before the first log call.
    sharedConsole = cvarManager;
    debugLogLine("Quiplark debug mode enabled");
    const std::string prompt = builtinSystemPrompt();

    registerVariable(*cvarManager, variables::kHistory);
    // The callback is attached before the prompt is stored below, so replacing the empty default
    // already resets the history, whose variable is registered by then.
    registerVariable(*cvarManager, variables::kSystemPrompt)
        .addOnValueChanged([this](std::string previous, CVarWrapper variable) { resetHistory(std::move(previous), variable); });
    cvarManager->getCvar(variables::kSystemPrompt.name).setValue(prompt);
    registerVariable(*cvarManager, variables::kTemperature);
    registerVariable(*cvarManager, variables::kSeed);

    for (Command command : {Command::kMakeRequest, Command::kSendMessage, Command::kSendAI, Command::kSendMe})
        registerCommand(*this, *cvarManager, command);

    // Post hooks run after the game's function; params is passed on untouched.
    gameWrapper->HookEventWithCallerPost<ServerWrapper>(
        "Function TAGame.GFxHUD_TA.HandleStatTickerMessage",
        [this](ServerWrapper, void* params, std::string) { onStatTickerMessage(params); });
    gameWrapper->HookEventWithCallerPost<ServerWrapper>(
        "Function TAGame.GFxHUD_TA.HandleStatEvent",
        [this](ServerWrapper, void* params, std::string) { onStatEvent(params); });
    gameWrapper->HookEventWithCallerPost<ServerWrapper>(
        "Function TAGame.GameMetrics_TA.StartRound",
        [this](ServerWrapper, void*, std::string) { onRoundStart(); });

    registerCommand(*this, *cvarManager, Command::kTestCommand);
}
