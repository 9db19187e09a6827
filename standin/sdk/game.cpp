// The SDK's game handle, on the stand-in host: hooks, the chat box, the
// game thread and the match's objects. Its opaque pointer stays null; the
// host is found through host_access.h.
#include "sdk/game.h"

#include "standin/sdk/host_access.h"

using standin::addressOf;
using standin::Host;

// Hands each plugin call on to the current host, which is looked up afresh every time. Without a
// host, hooks, chat lines and tasks are dropped, the match query answers false, and the object
// getters return handles on address 0. Callbacks and tasks are moved into the host's registry and
// loop, to be run from there later. Copying and assigning do nothing, since the wrapper sets no
// state of its own.
GameWrapper::GameWrapper() = default;
GameWrapper::GameWrapper(const GameWrapper&) {}
GameWrapper& GameWrapper::operator=(GameWrapper) { return *this; }
GameWrapper::~GameWrapper() = default;

template <typename Caller, typename std::enable_if<std::is_base_of<ObjectWrapper, Caller>::value>::type*>
void GameWrapper::HookEventWithCallerPost(std::string eventName,
                                          std::function<void(Caller caller, void* params, std::string eventName)> callback) {
    Host* host = Host::current();
    if (!host) return;
    // The registry deals in bare addresses, so the lambda builds a fresh typed handle for each
    // event.
    host->registry().addHook(eventName, [callback = std::move(callback)](std::uintptr_t caller, void* params,
                                                                               std::string name) {
        callback(Caller(caller), params, std::move(name));
    });
}

// The template's body is in this .cpp, so another Caller type needs its own instantiation here to
// link.
template SDK_TEMPLATE_EXPORT void GameWrapper::HookEventWithCallerPost<ServerWrapper>(
    std::string eventName, std::function<void(ServerWrapper caller, void* params, std::string eventName)> callback);

void GameWrapper::LogToChatbox(std::string text, std::string sender) {
    if (Host* host = Host::current()) host->console().chat(std::move(sender), std::move(text));
}

bool GameWrapper::IsInGame() {
    Host* host = Host::current();
    return host && host->world().inMatch();
}

void GameWrapper::Execute(std::function<void(GameWrapper*)> task) {
    // The queued task keeps a bare pointer to this wrapper, which must still exist when the loop
    // runs it.
    if (Host* host = Host::current()) host->loop().post([self = this, task = std::move(task)] { task(self); });
}

ServerWrapper GameWrapper::GetGameEventAsServer() {
    Host* host = Host::current();
    return ServerWrapper(host ? addressOf(host->world().gameEvent()) : 0);
}

PlayerControllerWrapper GameWrapper::GetPlayerController() {
    Host* host = Host::current();
    return PlayerControllerWrapper(host ? addressOf(host->world().controller()) : 0);
}
