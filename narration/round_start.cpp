// Round start: the owners of the match's first two cars become the chat-box
// names of the human (car 0) and the bot (car 1).
#include <string>

#include "plugin/Quiplark.h"
#include "plugin/log.h"

void Quiplark::onRoundStart() {
    ServerWrapper match = gameWrapper->GetGameEventAsServer();
    if (!match) {
        logLine("Null game event");
        return;
    }
    ArrayWrapper<CarWrapper> cars = match.GetCars();
    if (cars.Count() < 2) {
        logLine("Fewer than two cars");
        return;
    }
    std::string humanOwner = cars.Get(0).GetOwnerName();
    std::string botOwner = cars.Get(1).GetOwnerName();
    botName = std::move(botOwner);
    humanName = std::move(humanOwner);
}
