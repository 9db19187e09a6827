// The stand-in host: start, plugin lifecycle, console lines, stop.
#include "standin/host.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "standin/console/command_line.h"
#include "standin/console/config_file.h"
#include "standin/console/input_commands.h"
#include "standin/game/match_commands.h"
#include "standin/http/plugin_request.h"

using BakkesMod::Plugin::PluginHandle;
using BakkesMod::Plugin::PluginSettingsWindow;

namespace standin {

namespace {
// Set by the constructor and cleared as the destructor's last step. A second Host would overwrite
// the pointer and the end of either would clear it, so only one may exist at a time.
std::atomic<Host*> currentHost{nullptr};
}  // namespace

Host* Host::current() { return currentHost.load(); }

namespace {
// The HTTP service's own troubles go where the host's other messages go; its
// requests not answered are told by the counting service.
common::HttpOptions reportingTo(Console& console, common::HttpOptions options) {
    // The lambda keeps a reference, so the console must outlive the service. Host declares
    // console_ before http_, which makes it the later of the two to be destroyed.
    options.diagnostics = [&console](const std::string& line) { console.notice(line); };
    options.reportFailures = false;
    return options;
}

// Every request is counted, and an answer that is not a completion is told
// as a notice, so the player sees why the bot said nothing.
std::unique_ptr<AnswerCheckingService> checkingFor(Console& console, std::unique_ptr<common::HttpService> service) {
    return std::make_unique<AnswerCheckingService>(std::move(service),
                                                         [&console](const std::string& line) { console.notice(line); });
}
}  // namespace

// Members are initialised in the order host.h declares them. options_ comes first because the
// others read their settings from it, the parameter itself having been moved from.
Host::Host(HostOptions options)
    : options_(std::move(options)),
      console_(options_.echo),
      http_(checkingFor(console_, common::makeHttpService(reportingTo(console_, options_.http)))),
      loop_(options_.framesPerSecond, options_.speed, [this](const std::string& text) { console_.notice(text); }) {
    currentHost = this;
    cvarManager_ = std::make_shared<CVarManagerWrapper>();
    gameWrapper_ = std::make_shared<GameWrapper>();
    if (!options_.configPath.empty()) {
        SavedConfig saved = readConfig(options_.configPath);
        variables_.setSavedValues(std::move(saved.values));
        if (!saved.notice.empty()) console_.notice(saved.notice);
    }
    addMatchCommands();
    // Started last, so that the first frame finds the saved values and the match commands in
    // place.
    loop_.start();
}

// unloadPlugin() goes first because it needs both the running loop and http_. Saving follows, so
// it reads the variables as onUnload left them. Resetting http_ by hand ends it while loop_ still
// exists; left to member destruction, loop_, declared later, would go first.
Host::~Host() {
    unloadPlugin();
    saveConfig();
    loop_.stop();
    http_.reset();
    currentHost = nullptr;
}

void Host::useHttpService(std::unique_ptr<common::HttpService> service) {
    // The new wrapper brings its own tally, so httpFigures() starts again from zero.
    http_ = checkingFor(console_, std::move(service));
}

common::Done Host::loadPlugin(const std::string& path) {
    if (plugin_) return common::Failure{"a plugin is already loaded"};
    auto module = LoadedModule::open(path);
    if (!module) return common::Failure{module.error()};
    // Compared before either entry point is called, so a module whose record points elsewhere is
    // turned away without getPlugin having run.
    if (reinterpret_cast<void*>((*module)->record().createEntry) != (*module)->symbol("getPlugin") ||
        reinterpret_cast<void*>((*module)->record().releaseEntry) != (*module)->symbol("deleteMe"))
        return common::Failure{path + " is not a plugin module: its record's entry points are not its exports"};
    module_ = std::move(*module);
    PluginHandle handle;
    loop_.runAndWait([&] { handle = *module_->getPlugin(); });
    if (!handle) {
        // plugin_ is still empty here, so a later loadPlugin() can try again.
        module_.reset();
        return common::Failure{path + ": getPlugin gave no plugin"};
    }
    adoptPlugin(std::move(handle));
    return common::done();
}

// The handles are set before onLoad so that it can already use them. A std::exception from onLoad
// is only told: the plugin stays loaded and loadPlugin() still reports success. For an object
// adopted directly module_ stays empty, and unloadPlugin() then skips deleteMe.
void Host::adoptPlugin(PluginHandle handle) {
    plugin_ = std::move(handle);
    loop_.runAndWait([&] {
        plugin_->cvarManager = cvarManager_;
        plugin_->gameWrapper = gameWrapper_;
        try {
            plugin_->onLoad();
        } catch (const std::exception& e) {
            console_.notice(std::string("the plugin failed while loading: ") + e.what());
        }
    });
}

void Host::unloadPlugin() {
    if (!plugin_ && !module_) return;
    // Everything runs in one game-thread item, so no frame, hook or task
    // overlaps the plugin's destruction.
    loop_.runAndWait([&] {
        // Callables the plugin registered can run code from its module, so they are dropped before
        // the plugin goes and before the module is unloaded.
        registry_.clear();
        variables_.dropHandlers();
        http_->cancelAll();
        loop_.clearPending();
        if (plugin_) plugin_->onUnload();
        if (module_) module_->deleteMe();
        // If this is the last reference, the plugin's destructor runs here, so it must come before
        // module_.reset() takes its code away.
        plugin_.reset();
    });
    module_.reset();
}

void Host::sendPluginRequest(CurlRequest request, common::HttpService::Callback callback) {
    http_->send(transportRequestOf(std::move(request), options_.server), std::move(callback));
}

// Null both when no plugin is loaded and when the plugin has no settings window. The caller does
// not own the result, which is good only while the plugin stays loaded.
PluginSettingsWindow* Host::settingsWindow() const { return dynamic_cast<PluginSettingsWindow*>(plugin_.get()); }

bool Host::runLine(const std::string& line) {
    const std::vector<std::string> words = splitCommandLine(line);
    const InputCommand* own = words.empty() ? nullptr : findInputCommand(words[0]);
    // quit and wait concern the input alone: they do not wait for the game thread.
    const bool inputAlone = own && own->kind != InputCommandKind::kHelp;
    LineEnd end;
    if (inputAlone) end = runWords(words);
    else loop_.runAndWait([&] { end = runWords(words); });
    // This is real time, which options_.speed does not scale: `wait 500` at speed 2.0 lets about
    // one second of game time pass. Other lines leave a zero pause.
    std::this_thread::sleep_for(end.pause);
    return end.keepGoing;
}

Host::LineEnd Host::runLineHere(const std::string& line) { return runWords(splitCommandLine(line)); }

// The input's own commands are answered here, every other line by dispatch().
Host::LineEnd Host::runWords(const std::vector<std::string>& words) {
    if (words.empty()) return {};
    const InputCommand* own = findInputCommand(words[0]);
    // dispatch() returns true even after a failure, so only `quit` ends the input.
    if (!own) return {dispatch(words)};
    switch (own->kind) {
    case InputCommandKind::kQuit:
        return {false};
    case InputCommandKind::kWait: {
        const std::optional<std::chrono::milliseconds> pause = waitTimeOf(words);
        if (!pause) console_.notice(kWaitUsage);
        return {true, pause.value_or(std::chrono::milliseconds(0))};
    }
    case InputCommandKind::kHelp:
        listCommands();
        return {};
    }
    return {};
}

// Host commands are looked up first, then the plugin's notifiers, then variables, so an earlier
// kind hides a later one of the same name. A std::exception from a handler becomes a notice
// instead of leaving through the game loop.
bool Host::dispatch(const std::vector<std::string>& words) {
    const std::string& name = words[0];
    try {
        if (auto command = hostCommands_.find(name); command != hostCommands_.end()) {
            command->second.handler(words);
        } else if (Notifier notifier = registry_.findNotifier(name)) {
            notifier(words);
        } else if (Variable* variable = variables_.find(name)) {
            if (words.size() == 1) {
                console_.log(name + " = " + variables_.get(*variable));
            } else {
                // The remaining words are joined with single blanks: the words {NAME, good, game}
                // store "good game".
                std::string value = words[1];
                for (std::size_t i = 2; i < words.size(); ++i) value += " " + words[i];
                variables_.set(*variable, std::move(value));
            }
        } else {
            console_.notice("unknown command or variable: " + name + " (type help for a list)");
        }
    } catch (const std::exception& e) {
        tellFailure(name, e);
    }
    return true;
}

void Host::tellFailure(const std::string& command, const std::exception& error) {
    console_.notice(command + " failed: " + error.what());
}

void Host::tellMatch(const std::string& text) {
    const std::uint64_t start = matchStartFrame_.load();
    // The frame counts are unsigned, so the clamp keeps now - start from wrapping to a huge
    // number. With start 1200, now 1320 and 120 frames per second, the line is stamped one second
    // into the match.
    const std::uint64_t now = std::max(loop_.clockFrames(), start);
    console_.match(formatMatchTime(now - start, loop_.framesPerSecond()) + " " + text);
}

void Host::addHostCommand(const std::string& name, std::string help,
                          std::function<void(const std::vector<std::string>&)> handler) {
    hostCommands_[name] = {std::move(help), std::move(handler)};
}

void Host::runGameFunction(const std::string& name, std::vector<std::uintptr_t> params) {
    auto caller = reinterpret_cast<std::uintptr_t>(static_cast<SimObject*>(world_.gameEvent()));
    // The block belongs to this call and is freed on return, so a hook must not keep the pointer.
    // Without parameters hooks get null.
    registry_.runHooks(name, caller, params.empty() ? nullptr : params.data());
}

// Idle means two quiet checks in a row, a frame apart, since work can pass between requests and
// tasks while the two counts are read. Quiet, busy, quiet, quiet succeeds at the fourth check. A
// zero bound returns false without checking.
bool Host::waitIdle(std::chrono::milliseconds bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    int quietChecks = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        bool quiet = http_->inFlight() == 0 && loop_.pending() == 0;
        quietChecks = quiet ? quietChecks + 1 : 0;
        if (quietChecks >= 2) return true;
        loop_.waitFrames(1);
    }
    return false;
}

void Host::saveConfig() {
    if (options_.configPath.empty()) return;
    const common::Done saved = writeConfig(options_.configPath, variables_.savedValues());
    if (!saved) console_.notice(saved.error());
}

}  // namespace standin
