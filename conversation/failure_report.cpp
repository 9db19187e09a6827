// How the conversation code tells the player that something went wrong: one
// line in the chat box, and the failure's own message in the console.
#include "plugin/Quiplark.h"
#include "plugin/log.h"

namespace {

const char* const kFailureChatText = "There was an error.. check the logs!";
const char* const kFailureChatSender = "BAKKESMOD";

}  // namespace

void Quiplark::reportFailure(const std::exception& failure) {
    gameWrapper->LogToChatbox(kFailureChatText, kFailureChatSender);
    logLine("{}", failure.what());
}
