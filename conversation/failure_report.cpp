// How the conversation code tells the player that something went wrong: one
// line in the chat box, and the failure's own message in the console.
#include "plugin/Quiplark.h"
#include "plugin/log.h"

namespace {

// Both kept exactly, the two dots and the host's name as sender included:
// players know the failure line by them.
const char* const kFailureChatText = "There was an error.. check the logs!";
const char* const kFailureChatSender = "BAKKESMOD";

}  // namespace

void Quiplark::reportFailure(const std::exception& failure) {
    gameWrapper->LogToChatbox(kFailureChatText, kFailureChatSender);
    logLine("{}", failure.what());
}
