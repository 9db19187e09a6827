// Handles to game objects. Each wraps the object's address; two handles
// denote the same object when their addresses are equal.
#pragma once

#include <cstdint>
#include <string>

#include "sdk_export.h"

class SDK_API ObjectWrapper {
public:
    explicit ObjectWrapper(std::uintptr_t memoryAddress = 0);
    std::uintptr_t memory_address;
};

class SDK_API ActorWrapper : public ObjectWrapper {
public:
    using ObjectWrapper::ObjectWrapper;
    // Whether the handle refers to a live game object.
    explicit operator bool() const;
    bool IsNull() const;
};

template <typename T>
class ArrayWrapper {
public:
    ArrayWrapper(std::uintptr_t arrayAddress, int count) : memory_address(arrayAddress), count_(count) {}
    int Count() const { return count_; }
    // The element at `index`, or a null handle outside the array.
    T Get(int index) const;
    std::uintptr_t memory_address;

private:
    int count_;
};

// Element access of the host's arrays: an array is a row of object addresses.
template <typename T>
T ArrayWrapper<T>::Get(int index) const {
    if (memory_address == 0 || index < 0 || index >= count_) return T(0);
    return T(reinterpret_cast<const std::uintptr_t*>(memory_address)[index]);
}

class SDK_API PriWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    std::string GetPlayerName() const;
};

class SDK_API CarWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    std::string GetOwnerName() const;
};

class SDK_API TeamInfoWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    int GetScore() const;
};

class SDK_API TeamWrapper : public TeamInfoWrapper {
public:
    using TeamInfoWrapper::TeamInfoWrapper;
};

class SDK_API StatEventWrapper : public ObjectWrapper {
public:
    using ObjectWrapper::ObjectWrapper;
    // Whether the handle refers to a stat event the game knows.
    explicit operator bool() const;
    std::string GetEventName() const;
};

class SDK_API PlayerControllerWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    PriWrapper GetPRI() const;
};

class SDK_API GameEventWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    ArrayWrapper<CarWrapper> GetCars() const;
};

class SDK_API TeamGameEventWrapper : public GameEventWrapper {
public:
    using GameEventWrapper::GameEventWrapper;
    ArrayWrapper<TeamWrapper> GetTeams() const;
};

class SDK_API ServerWrapper : public TeamGameEventWrapper {
public:
    using TeamGameEventWrapper::TeamGameEventWrapper;
};
