// The five console commands and the human's side of the conversation.
#include "commands/commands.h"


#include "plugin/Quiplark.h"
#include "plugin/log.h"

namespace {

// Sender of SendAI's lines; not the bot's round-start name. Kept exactly,
// on purpose: players know the bot's chat lines by it.
const char* const kFixedBotSender = "ZEPH0R9";

using Handler = void (*)(Quiplark&, std::vector<std::string>);

struct CommandEntry {
    Command command;
    const char* name;
    Handler handler;
};

// Indexed by Command, in its order.
const CommandEntry kCommands[] = {
    {Command::kMakeRequest, "MakeRequest", [](Quiplark& plugin, std::vector<std::string>) { plugin.makeRequest(); }},
    {Command::kSendMessage, "SendMessage",
     [](Quiplark& plugin, std::vector<std::string> arguments) {
         std::string text = joinArguments(arguments);
         logLine("{}", text);
         plugin.sendAsOpponent(text);
     }},
    {Command::kSendAI, "SendAI",
     [](Quiplark& plugin, std::vector<std::string> arguments) {
         plugin.gameWrapper->LogToChatbox(joinArguments(arguments), kFixedBotSender);
     }},
    {Command::kSendMe, "SendMe",
     [](Quiplark& plugin, std::vector<std::string> arguments) {
         plugin.gameWrapper->LogToChatbox(joinArguments(arguments), plugin.humanName);
     }},
    // Registered and does nothing, as players' scripts expect.
    {Command::kTestCommand, "TestCommand", [](Quiplark&, std::vector<std::string>) {}},
};

const CommandEntry& entryOf(Command command) { return kCommands[static_cast<int>(command)]; }

}  // namespace

// Each argument keeps a blank before it, the first too: the chat shows
// "Ada:  hi" with two spaces, and the history stores " hi". Kept on purpose.
std::string joinArguments(const std::vector<std::string>& arguments) {
    std::string text;
    for (std::size_t i = 1; i < arguments.size(); ++i) text += " " + arguments[i];
    return text;
}

const char* commandName(Command command) { return entryOf(command).name; }

void registerCommand(Quiplark& plugin, CVarManagerWrapper& cvars, Command command) {
    const Handler handler = entryOf(command).handler;
    Quiplark* self = &plugin;
    cvars.registerNotifier(
        commandName(command), [self, handler](std::vector<std::string> arguments) { handler(*self, std::move(arguments)); },
        "", 0);
}

void Quiplark::sendAsOpponent(std::string text) {
    gameWrapper->LogToChatbox(text, humanName);
    pushHistoryMessage("Your opponent said: " + text, "user");
    makeRequest();
}
