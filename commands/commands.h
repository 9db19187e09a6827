// The console commands the player types to talk to the bot.
#pragma once

#include <string>
#include <vector>

#include "host/cvar.h"

class Quiplark;

// The arguments after the command name, each preceded by one space.
std::string joinArguments(const std::vector<std::string>& arguments);

// Registers the command `name` (one of MakeRequest, SendMessage, SendAI,
// SendMe, TestCommand) with its handler bound to `plugin`.
void registerCommand(Quiplark& plugin, CVarManagerWrapper& cvars, const std::string& name);
