// The SDK's game handles, on the stand-in host's simulated match.
#include "host/game.h"
#include "standin/host.h"

namespace {

standin::Host& hostAt(std::uintptr_t address) { return *reinterpret_cast<standin::Host*>(address); }

// The live object of type T at `address`, or nullptr.
template <typename T>
T* live(std::uintptr_t address) {
    standin::Host* host = standin::Host::current();
    return host ? host->world().resolve<T>(address) : nullptr;
}

std::uintptr_t addressOf(const standin::SimObject* object) {
    return reinterpret_cast<std::uintptr_t>(object);
}

}  // namespace

ObjectWrapper::ObjectWrapper(std::uintptr_t memoryAddress) : memory_address(memoryAddress) {}

ActorWrapper::operator bool() const { return live<standin::SimObject>(memory_address) != nullptr; }
bool ActorWrapper::IsNull() const { return !static_cast<bool>(*this); }

std::string PriWrapper::GetPlayerName() const {
    auto* pri = live<standin::SimPri>(memory_address);
    return pri ? pri->playerName : std::string();
}

std::string CarWrapper::GetOwnerName() const {
    auto* car = live<standin::SimCar>(memory_address);
    return car && car->owner ? car->owner->playerName : std::string();
}

int TeamInfoWrapper::GetScore() const {
    auto* team = live<standin::SimTeam>(memory_address);
    return team ? team->score : 0;
}

StatEventWrapper::operator bool() const { return live<standin::SimStatEvent>(memory_address) != nullptr; }

std::string StatEventWrapper::GetEventName() const {
    auto* event = live<standin::SimStatEvent>(memory_address);
    return event ? event->eventName : std::string();
}

PriWrapper PlayerControllerWrapper::GetPRI() const {
    auto* controller = live<standin::SimController>(memory_address);
    return PriWrapper(controller ? addressOf(controller->pri) : 0);
}

ArrayWrapper<CarWrapper> GameEventWrapper::GetCars() const {
    auto* event = live<standin::SimGameEvent>(memory_address);
    if (!event) return {0, 0};
    return {reinterpret_cast<std::uintptr_t>(event->cars.data()), static_cast<int>(event->cars.size())};
}

ArrayWrapper<TeamWrapper> TeamGameEventWrapper::GetTeams() const {
    auto* event = live<standin::SimGameEvent>(memory_address);
    if (!event) return {0, 0};
    return {reinterpret_cast<std::uintptr_t>(event->teams.data()), static_cast<int>(event->teams.size())};
}

GameWrapper::GameWrapper(std::uintptr_t memoryAddress) : memory_address(memoryAddress) {}

void GameWrapper::HookEventWithCallerPostRaw(std::string eventName,
                                             std::function<void(std::uintptr_t, void*, std::string)> callback) {
    hostAt(memory_address).registrations().addHook(eventName, std::move(callback));
}

void GameWrapper::LogToChatbox(std::string text, std::string sender) {
    hostAt(memory_address).console().chat(std::move(sender), std::move(text));
}

bool GameWrapper::IsInGame() { return hostAt(memory_address).world().inMatch(); }

void GameWrapper::Execute(std::function<void(GameWrapper*)> task) {
    hostAt(memory_address).loop().post([self = this, task = std::move(task)] { task(self); });
}

ServerWrapper GameWrapper::GetGameEventAsServer() {
    return ServerWrapper(addressOf(hostAt(memory_address).world().gameEvent()));
}

PlayerControllerWrapper GameWrapper::GetPlayerController() {
    return PlayerControllerWrapper(addressOf(hostAt(memory_address).world().controller()));
}
