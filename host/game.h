// The game: hooks on game functions, the chat box, match state and running
// work on the game thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "game_objects.h"
#include "sdk_export.h"

class SDK_API GameWrapper {
public:
    explicit GameWrapper(std::uintptr_t memoryAddress);

    // After each run of the game function `eventName` the host calls
    // `callback` on the game thread with the caller, the address of the
    // function's parameter block and the function's name.
    template <typename Caller>
    void HookEventWithCallerPost(std::string eventName,
                                 std::function<void(Caller caller, void* params, std::string eventName)> callback) {
        HookEventWithCallerPostRaw(std::move(eventName),
                                   [callback = std::move(callback)](std::uintptr_t caller, void* params,
                                                                    std::string name) {
                                       callback(Caller(caller), params, std::move(name));
                                   });
    }

    void LogToChatbox(std::string text, std::string sender);
    bool IsInGame();

    // Runs `task` on the game thread at its next frame. Callable from any thread.
    void Execute(std::function<void(GameWrapper*)> task);

    ServerWrapper GetGameEventAsServer();
    PlayerControllerWrapper GetPlayerController();

    std::uintptr_t memory_address;

private:
    void HookEventWithCallerPostRaw(std::string eventName,
                                    std::function<void(std::uintptr_t caller, void* params, std::string eventName)> callback);
};
