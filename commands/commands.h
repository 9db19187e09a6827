// The console commands the player types to talk to the bot.
#pragma once

#include <string>
#include <vector>

#include "sdk/cvar.h"

class Quiplark;

// The arguments after the command name, each preceded by one space.
std::string joinArguments(const std::vector<std::string>& arguments);

// The five commands; each has its name and handler in one table (commands.cpp).
enum class Command { kMakeRequest, kSendMessage, kSendAI, kSendMe, kTestCommand };

// The command's name as the player types it.
const char* commandName(Command command);

// Registers `command` with its handler bound to `plugin`.
void registerCommand(Quiplark& plugin, CVarManagerWrapper& cvars, Command command);
