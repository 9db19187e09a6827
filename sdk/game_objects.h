// Handles to game objects, as the host's library declares them.
//
// Each handle is the object's address (at offset 0) followed by one opaque
// pointer per class in its chain: the host's own data, which a plugin never
// reads. Two handles denote the same object when their addresses are equal.
// Copy construction, copy assignment (by value) and destruction are the
// host's functions, so handles are not trivially copyable.
//
// Only what plugins of this project call is declared; the host has more.
#pragma once

#include <cstdint>
#include <string>

#include "sdk_export.h"

class SDK_API ObjectWrapper {
public:
    explicit ObjectWrapper(std::uintptr_t memoryAddress);
    ObjectWrapper(const ObjectWrapper&) = default;
    ObjectWrapper& operator=(const ObjectWrapper& other);
    ObjectWrapper& operator=(ObjectWrapper&& other);

    std::uintptr_t memory_address;
};

// Declares the members every handle class below has: its constructor from
// an address, the copy functions and the destructor, and its opaque pointer.
#define SDK_HANDLE_MEMBERS(Class)            \
public:                                      \
    explicit Class(std::uintptr_t memoryAddress); \
    Class(const Class& other);               \
    Class& operator=(Class other);           \
    ~Class();                                \
                                             \
private:                                     \
    struct Data;                             \
    Data* data_ = nullptr;                   \
                                             \
public:

class SDK_API ActorWrapper : public ObjectWrapper {
    SDK_HANDLE_MEMBERS(ActorWrapper)
    // Whether the handle refers to a live game object.
    explicit operator bool();
    explicit operator bool() const;
};

class SDK_API PlayerReplicationInfoWrapper : public ActorWrapper {
    SDK_HANDLE_MEMBERS(PlayerReplicationInfoWrapper)
    std::string GetPlayerName();
};

class SDK_API PriXWrapper : public PlayerReplicationInfoWrapper {
    SDK_HANDLE_MEMBERS(PriXWrapper)
};

class SDK_API PriWrapper : public PriXWrapper {
    SDK_HANDLE_MEMBERS(PriWrapper)
};

class SDK_API RBActorWrapper : public ActorWrapper {
    SDK_HANDLE_MEMBERS(RBActorWrapper)
};

class SDK_API VehicleWrapper : public RBActorWrapper {
    SDK_HANDLE_MEMBERS(VehicleWrapper)
};

class SDK_API CarWrapper : public VehicleWrapper {
    SDK_HANDLE_MEMBERS(CarWrapper)
    std::string GetOwnerName();
};

class SDK_API TeamInfoWrapper : public ActorWrapper {
    SDK_HANDLE_MEMBERS(TeamInfoWrapper)
    int GetScore();
};

class SDK_API TeamWrapper : public TeamInfoWrapper {
    SDK_HANDLE_MEMBERS(TeamWrapper)
};

// A game array. It holds no address or count of its own: the host's library
// implements its members for each element type it hands out.
template <typename T>
class ArrayWrapper {
public:
    explicit ArrayWrapper(std::uintptr_t memoryAddress);
    ArrayWrapper(const ArrayWrapper& other);
    ArrayWrapper& operator=(ArrayWrapper other);
    ~ArrayWrapper();

    int Count();
    // The element at `index`, or a null handle outside the array.
    T Get(int index);

private:
    struct Data;
    Data* data_ = nullptr;
};

extern template class SDK_TEMPLATE_IMPORT ArrayWrapper<CarWrapper>;
extern template class SDK_TEMPLATE_IMPORT ArrayWrapper<TeamWrapper>;

class SDK_API StatEventWrapper : public ObjectWrapper {
    SDK_HANDLE_MEMBERS(StatEventWrapper)
    // Whether the handle refers to a stat event the game knows.
    explicit operator bool() const;
    std::string GetEventName();
};

class SDK_API PlayerControllerWrapper : public ActorWrapper {
    SDK_HANDLE_MEMBERS(PlayerControllerWrapper)
    PriWrapper GetPRI();
};

class SDK_API GameEventWrapper : public ActorWrapper {
    SDK_HANDLE_MEMBERS(GameEventWrapper)
    ArrayWrapper<CarWrapper> GetCars();
};

class SDK_API TeamGameEventWrapper : public GameEventWrapper {
    SDK_HANDLE_MEMBERS(TeamGameEventWrapper)
    ArrayWrapper<TeamWrapper> GetTeams();
};

class SDK_API ServerWrapper : public TeamGameEventWrapper {
    SDK_HANDLE_MEMBERS(ServerWrapper)
};

#undef SDK_HANDLE_MEMBERS

// Each handle has the host's size (a handle smaller than the host's would be
// overwritten past its end when the host returns one): the build checks every
// one against the host's layout table (tests/sdk/host_interface_checks.py).
