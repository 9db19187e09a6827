// The game: hooks on game functions, the chat box, match state and running
// work on the game thread.
#pragma once

#include <functional>
#include <string>
#include <type_traits>

#include "game_objects.h"
#include "sdk_export.h"

class SDK_API GameWrapper {
public:
    // Made by the host, one for each plugin's shared handle.
    GameWrapper();
    GameWrapper(const GameWrapper& other);
    GameWrapper& operator=(GameWrapper other);
    ~GameWrapper();

    // After each run of the game function `eventName` the host calls
    // `callback` on the game thread with the caller, the address of the
    // function's parameter block and the function's name. The host's library
    // holds the instantiations (ServerWrapper, below).
    template <typename Caller,
              typename std::enable_if<std::is_base_of<ObjectWrapper, Caller>::value>::type* = nullptr>
    void HookEventWithCallerPost(std::string eventName,
                                 std::function<void(Caller caller, void* params, std::string eventName)> callback);

    void LogToChatbox(std::string text, std::string sender);
    bool IsInGame();

    // Runs `task` on the game thread at its next frame. Callable from any thread.
    void Execute(std::function<void(GameWrapper*)> task);

    ServerWrapper GetGameEventAsServer();
    PlayerControllerWrapper GetPlayerController();

private:
    struct Data;
    Data* data_ = nullptr;
};

extern template SDK_TEMPLATE_IMPORT void GameWrapper::HookEventWithCallerPost<ServerWrapper>(
    std::string eventName, std::function<void(ServerWrapper caller, void* params, std::string eventName)> callback);

// The host's layout: one opaque pointer.
static_assert(sizeof(GameWrapper) == 8);
