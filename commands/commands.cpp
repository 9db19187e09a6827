// The five console commands and the human's side of the conversation.
#include "commands/commands.h"

#include <functional>
#include <map>

#include "plugin/Quiplark.h"
#include "plugin/log.h"

namespace {

// Sender of SendAI's lines; not the bot's round-start name.
const char* const kFixedBotSender = "ZEPH0R9";

using Handler = std::function<void(Quiplark&, std::vector<std::string>)>;

const std::map<std::string, Handler>& handlers() {
    static const std::map<std::string, Handler> table = {
        {"MakeRequest", [](Quiplark& plugin, std::vector<std::string>) { plugin.makeRequest(); }},
        {"SendMessage",
         [](Quiplark& plugin, std::vector<std::string> arguments) {
             std::string text = joinArguments(arguments);
             logLine("{}", text);
             plugin.sendAsOpponent(text);
         }},
        {"SendAI",
         [](Quiplark& plugin, std::vector<std::string> arguments) {
             plugin.gameWrapper->LogToChatbox(joinArguments(arguments), kFixedBotSender);
         }},
        {"SendMe",
         [](Quiplark& plugin, std::vector<std::string> arguments) {
             plugin.gameWrapper->LogToChatbox(joinArguments(arguments), plugin.humanName);
         }},
        {"TestCommand", [](Quiplark&, std::vector<std::string>) {}},
    };
    return table;
}

}  // namespace

std::string joinArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (std::size_t i = 1; i < arguments.size(); ++i) text += " " + arguments[i];
    return text;
}

void registerCommand(Quiplark& plugin, CVarManagerWrapper& cvars, const std::string& name) {
    const Handler& handler = handlers().at(name);
    Quiplark* self = &plugin;
    cvars.registerNotifier(
        name, [self, &handler](std::vector<std::string> arguments) { handler(*self, std::move(arguments)); }, "", 0);
}

void Quiplark::sendAsOpponent(std::string text) {
    gameWrapper->LogToChatbox(text, humanName);
    pushHistoryMessage("Your opponent said: " + text, "user");
    makeRequest();
}
