// Playing match scripts frame by frame on the game loop.
#include "standin/program/match_player.h"

#include "standin/game/match_commands.h"

namespace standin {

bool playMatchScript(Host& host, const MatchScript& script) {
    host.runLine(matchLine(*findMatchCommand("match_start"), {script.humanName, script.botName}));
    // Entries are due by the host's match clock, so their "[match]" times are their own.
    const std::uint64_t start = host.matchStartFrame();
    const long long framesPerSecond = host.loop().framesPerSecond();
    for (const MatchEntry& entry : script.entries) {
        const std::uint64_t due = start + static_cast<std::uint64_t>(entry.atMs * framesPerSecond / 1000);
        while (host.loop().frames() < due) host.loop().waitFrames(1);
        if (entry.typed) host.tellMatch(script.humanName + " types: " + entry.line);
        if (!host.runLine(entry.line)) return false;
    }
    return true;
}

}  // namespace standin
