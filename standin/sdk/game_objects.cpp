// The SDK's game-object handles, on the stand-in host's simulated match.
// The handles' opaque pointers stay null: every call looks its object up
// by address, so a handle to an object that is gone reads as empty.
#include "sdk/game_objects.h"

#include <vector>

#include "standin/sdk/host_access.h"

using standin::addressOf;
using standin::liveObject;

namespace {

// The row of element addresses an array of T is read from.
template <typename T>
const std::vector<std::uintptr_t>& rowOf(const standin::SimGameEvent& event);
template <>
const std::vector<std::uintptr_t>& rowOf<CarWrapper>(const standin::SimGameEvent& event) { return event.cars; }
template <>
const std::vector<std::uintptr_t>& rowOf<TeamWrapper>(const standin::SimGameEvent& event) { return event.teams; }

}  // namespace

ObjectWrapper::ObjectWrapper(std::uintptr_t memoryAddress) : memory_address(memoryAddress) {}
ObjectWrapper& ObjectWrapper::operator=(const ObjectWrapper& other) = default;
ObjectWrapper& ObjectWrapper::operator=(ObjectWrapper&& other) = default;

// The constructor from an address, the copy functions and the destructor of
// a handle class derived from Base; the opaque pointer is never set.
#define STANDIN_HANDLE_MEMBERS(Class, Base)                                       \
    Class::Class(std::uintptr_t memoryAddress) : Base(memoryAddress) {}           \
    Class::Class(const Class& other) : Base(other) {}                             \
    Class& Class::operator=(Class other) {                                        \
        Base::operator=(other);                                                   \
        return *this;                                                             \
    }                                                                             \
    Class::~Class() = default;

STANDIN_HANDLE_MEMBERS(ActorWrapper, ObjectWrapper)
STANDIN_HANDLE_MEMBERS(PlayerReplicationInfoWrapper, ActorWrapper)
STANDIN_HANDLE_MEMBERS(PriXWrapper, PlayerReplicationInfoWrapper)
STANDIN_HANDLE_MEMBERS(PriWrapper, PriXWrapper)
STANDIN_HANDLE_MEMBERS(RBActorWrapper, ActorWrapper)
STANDIN_HANDLE_MEMBERS(VehicleWrapper, RBActorWrapper)
STANDIN_HANDLE_MEMBERS(CarWrapper, VehicleWrapper)
STANDIN_HANDLE_MEMBERS(TeamInfoWrapper, ActorWrapper)
STANDIN_HANDLE_MEMBERS(TeamWrapper, TeamInfoWrapper)
STANDIN_HANDLE_MEMBERS(StatEventWrapper, ObjectWrapper)
STANDIN_HANDLE_MEMBERS(PlayerControllerWrapper, ActorWrapper)
STANDIN_HANDLE_MEMBERS(GameEventWrapper, ActorWrapper)
STANDIN_HANDLE_MEMBERS(TeamGameEventWrapper, GameEventWrapper)
STANDIN_HANDLE_MEMBERS(ServerWrapper, TeamGameEventWrapper)

#undef STANDIN_HANDLE_MEMBERS

ActorWrapper::operator bool() { return liveObject<standin::SimObject>(memory_address) != nullptr; }
ActorWrapper::operator bool() const { return liveObject<standin::SimObject>(memory_address) != nullptr; }

std::string PlayerReplicationInfoWrapper::GetPlayerName() {
    auto* pri = liveObject<standin::SimPri>(memory_address);
    return pri ? pri->playerName : std::string();
}

std::string CarWrapper::GetOwnerName() {
    auto* car = liveObject<standin::SimCar>(memory_address);
    return car && car->owner ? car->owner->playerName : std::string();
}

int TeamInfoWrapper::GetScore() {
    auto* team = liveObject<standin::SimTeam>(memory_address);
    return team ? team->score : 0;
}

StatEventWrapper::operator bool() const { return liveObject<standin::SimStatEvent>(memory_address) != nullptr; }

std::string StatEventWrapper::GetEventName() {
    auto* event = liveObject<standin::SimStatEvent>(memory_address);
    return event ? event->eventName : std::string();
}

PriWrapper PlayerControllerWrapper::GetPRI() {
    auto* controller = liveObject<standin::SimController>(memory_address);
    return PriWrapper(controller ? addressOf(controller->pri) : 0);
}

// An array handle's opaque pointer holds the address of the game event it
// was read from; its rows are looked up on each call.
ArrayWrapper<CarWrapper> GameEventWrapper::GetCars() { return ArrayWrapper<CarWrapper>(memory_address); }
ArrayWrapper<TeamWrapper> TeamGameEventWrapper::GetTeams() { return ArrayWrapper<TeamWrapper>(memory_address); }

template <typename T>
ArrayWrapper<T>::ArrayWrapper(std::uintptr_t memoryAddress) : data_(reinterpret_cast<Data*>(memoryAddress)) {}

template <typename T>
ArrayWrapper<T>::ArrayWrapper(const ArrayWrapper& other) : data_(other.data_) {}

template <typename T>
ArrayWrapper<T>& ArrayWrapper<T>::operator=(ArrayWrapper other) {
    data_ = other.data_;
    return *this;
}

template <typename T>
ArrayWrapper<T>::~ArrayWrapper() = default;

template <typename T>
int ArrayWrapper<T>::Count() {
    auto* event = liveObject<standin::SimGameEvent>(reinterpret_cast<std::uintptr_t>(data_));
    return event ? static_cast<int>(rowOf<T>(*event).size()) : 0;
}

template <typename T>
T ArrayWrapper<T>::Get(int index) {
    auto* event = liveObject<standin::SimGameEvent>(reinterpret_cast<std::uintptr_t>(data_));
    if (!event || index < 0 || index >= static_cast<int>(rowOf<T>(*event).size())) return T(0);
    return T(rowOf<T>(*event)[static_cast<std::size_t>(index)]);
}

template class SDK_TEMPLATE_EXPORT ArrayWrapper<CarWrapper>;
template class SDK_TEMPLATE_EXPORT ArrayWrapper<TeamWrapper>;
