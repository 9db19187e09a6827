// The stand-in host: owns the console, variables, registrations, game loop,
// match and HTTP service, loads one plugin module, and runs console lines.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/cvar.h"
#include "sdk/game.h"
#include "sdk/http.h"
#include "sdk/plugin.h"
#include "standin/console/console.h"
#include "standin/game/game_loop.h"
#include "standin/game/plugin_registry.h"
#include "standin/game/match_commands.h"
#include "common/http/http_service.h"
#include "standin/http/answer_checking_service.h"
#include "standin/loader/plugin_loader.h"
#include "standin/console/variables.h"
#include "standin/game/world.h"

namespace standin {

struct HostOptions {
    std::string configPath;  // empty: no saved configuration
    common::HttpOptions http;
    // "http://HOST:PORT" (--server): the plugin's requests for its local
    // completion origin go there instead. Empty: nothing is rewritten.
    std::string server;
    bool echo = true;  // print console and chat lines on standard output
    int framesPerSecond = 120;
    double speed = 1.0;  // the game loop runs this many times faster; the match clock keeps its frames
};

class Host {
public:
    explicit Host(HostOptions options);
    // Stops: unloads the plugin, saves the configuration.
    ~Host();

    // The one host of the process, which the SDK's handles reach.
    static Host* current();

    Console& console() { return console_; }
    Variables& variables() { return variables_; }
    PluginRegistry& registry() { return registry_; }
    GameLoop& loop() { return loop_; }
    World& world() { return world_; }
    common::HttpService& http() { return *http_; }
    // What came of the HTTP requests so far (every service, fakes included, is counted).
    HttpFigures httpFigures() const { return http_->figures(); }
    // Hands the plugin's request to the HTTP service, sent to `server` when it
    // asks for the local completion origin.
    void sendPluginRequest(CurlRequest request, common::HttpService::Callback callback);

    // Loads the module at `path`, creates the plugin and calls onLoad on the
    // game thread; or says why it could not.
    common::Done loadPlugin(const std::string& path);
    // Drops the plugin's registrations, tasks and requests, then calls
    // onUnload and deleteMe and unloads the module.
    void unloadPlugin();
    LoadedModule* module() { return module_.get(); }
    // The host's own copy of the plugin handle (empty when none is loaded).
    BakkesMod::Plugin::PluginHandle plugin() const { return plugin_; }
    BakkesMod::Plugin::PluginSettingsWindow* settingsWindow() const;
    // Gives a plugin object made in this process the host handles and loads
    // it as a module's would be (tests).
    void adoptPlugin(BakkesMod::Plugin::PluginHandle handle);

    // How a console line leaves its input: going on (false after `quit`),
    // and how long the game runs before the next line is read (`wait MS`).
    struct LineEnd {
        bool keepGoing = true;
        std::chrono::milliseconds pause{0};
    };
    // Runs one console line on the game thread and waits for it; `wait MS`
    // sleeps on the calling thread instead. Returns false for `quit`.
    bool runLine(const std::string& line);
    // Runs one console line on the current thread, which must be the game
    // thread; a `wait` is the caller's to keep, since the game thread cannot sleep.
    LineEnd runLineHere(const std::string& line);

    // Runs a match event with all its arguments on the game thread and waits
    // for it, as its console line would, without making and splitting one.
    void runMatchEvent(MatchEvent event, const MatchArguments& arguments);

    // Runs the game function `name`, then its hooks, with the game event as
    // caller and `params` as the parameter block (game thread).
    void runGameFunction(const std::string& name, std::vector<std::uintptr_t> params);

    // Records "[match] M:SS.s TEXT" at the current match time. Match host
    // commands record their own; a match script tells what the player types.
    void tellMatch(const std::string& text);
    // The game-loop frame the last match_start ran at.
    std::uint64_t matchStartFrame() const { return matchStartFrame_.load(); }

    // Replaces the HTTP service (tests: a recording fake). Call before loading.
    void useHttpService(std::unique_ptr<common::HttpService> service);

    // Host commands: NAME -> handler of the split line, with help text.
    void addHostCommand(const std::string& name, std::string help,
                        std::function<void(const std::vector<std::string>&)> handler);

    // Waits until no request is in flight and no task pending, at most `bound`.
    bool waitIdle(std::chrono::milliseconds bound);

    // Saves the configuration now (also done at destruction).
    void saveConfig();

private:
    LineEnd runWords(const std::vector<std::string>& words);
    bool dispatch(const std::vector<std::string>& words);
    // help: the host's commands, the plugin's, and the variables with their values.
    void listCommands();
    void addMatchCommands();
    void playMatchCommand(const MatchCommand& command, const MatchArguments& arguments);
    void tellFailure(const std::string& command, const std::exception& error);

    HostOptions options_;
    Console console_;
    Variables variables_;
    PluginRegistry registry_;
    World world_;
    std::unique_ptr<AnswerCheckingService> http_;
    GameLoop loop_;
    std::unique_ptr<LoadedModule> module_;
    BakkesMod::Plugin::PluginHandle plugin_;
    std::shared_ptr<CVarManagerWrapper> cvarManager_;
    std::shared_ptr<GameWrapper> gameWrapper_;
    struct HostCommand {
        std::string help;
        std::function<void(const std::vector<std::string>&)> handler;
    };
    std::map<std::string, HostCommand> hostCommands_;
    std::atomic<std::uint64_t> matchStartFrame_{0};
};

}  // namespace standin
