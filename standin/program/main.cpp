// quiplark-host: loads a plugin module into the stand-in host and runs
// console lines from --exec files, a --match script and standard input.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "standin/console/config_file.h"
#include "standin/host.h"
#include "standin/program/input.h"
#include "standin/program/options.h"
#include "standin/program/startup_checks.h"
#include "standin/program/stop_on_signal.h"
#include "standin/gui/windowed.h"

namespace {

#ifdef _WIN32
std::string moduleBesideProgram() {
    std::wstring program(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()))) == program.size())
        program.resize(program.size() * 2);
    program.resize(length);
    const auto folder = length == 0 ? std::filesystem::path(L".") : std::filesystem::path(program).parent_path();
    return (folder / L"Quiplark.dll").string();
}
#else
std::string moduleBesideProgram() {
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path(".") : program.parent_path()) / "Quiplark.so";
}
#endif

int runConsole(standin::Host& host, const standin::ProgramOptions& options, const std::vector<std::string>& execTexts,
               const std::optional<standin::MatchScript>& script) {
    if (standin::runInput(host, execTexts, script)) standin::waitForReplies(host, options);
    return 0;
}

// The same input on the window's input thread; a screenshot waits for the
// replies first, so it shows the played match.
// `endWhileInputRuns`: the orderly end when the window closes while standard
// input still waits for a line.
int runGui(standin::Host& host, const standin::ProgramOptions& options, const std::vector<std::string>& execTexts,
           const std::optional<standin::MatchScript>& script, std::function<void(int)> endWhileInputRuns) {
    standin::gui::WindowedOptions windowed;
    windowed.screenshotPath = options.screenshotPath;
    windowed.endWhileInputRuns = std::move(endWhileInputRuns);
    return standin::gui::runWindowed(host, windowed, [&host, &options, &execTexts, &script] {
        const bool ranToTheEnd = standin::runInput(host, execTexts, script);
        if (ranToTheEnd && !options.screenshotPath.empty()) standin::waitForReplies(host, options);
        return standin::gui::InputOutcome{0, !ranToTheEnd};
    });
}

// Stops the plugin, then prints the HTTP figures on standard error: stopping
// first puts the requests it drops in them. Returns `status`.
int stopWithFigures(standin::Host& host, int status) {
    host.unloadPlugin();
    std::cerr << standin::formatHttpFigures(host.httpFigures()) << std::endl;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = standin::parseOptions({argv + 1, argv + argc});
    if (!options) {
        std::cerr << "quiplark-host: " << options.error() << "; " << standin::kHelpHint << "\n";
        return 2;
    }
    if (options->help) {
        std::cout << standin::kUsage;
        return 0;
    }
    auto checked = standin::checkInputFiles(*options);
    if (!checked) {
        std::cerr << "quiplark-host: " << checked.error() << "\n";
        return 2;
    }
    std::optional<standin::MatchToPlay>& match = checked->match;
    if (match && !match->note.empty()) std::cerr << "quiplark-host: " << match->note << "\n";
    if (options->printScript) {
        std::cout << standin::printedScript(*match);
        return 0;
    }
    std::optional<standin::MatchScript> script;
    if (match) script = std::move(match->script);

    standin::HostOptions hostOptions;
    if (!options->noConfig) hostOptions.configPath = options->configPath.empty() ? standin::defaultConfigPath() : options->configPath;
    hostOptions.server = options->server;
    hostOptions.http.timeout = options->httpTimeout;
    hostOptions.speed = options->speed;
    // Made before the host starts any thread (SIGINT and SIGTERM are then
    // blocked in all of them and waited for on one).
    standin::StopOnSignal stopOnSignal;
    standin::Host host(hostOptions);

    const std::string modulePath = options->modulePath.empty() ? moduleBesideProgram() : options->modulePath;
    if (const common::Done loaded = host.loadPlugin(modulePath); !loaded) {
        host.console().notice(loaded.error());
        return 2;
    }

    // An interrupt or a terminate request ends it as the end of input does.
    stopOnSignal.arm([&host] {
        stopWithFigures(host, 0);
        host.saveConfig();
    });
    // So does the window closed while standard input waits, once a stop on a signal can no longer overlap it.
    const auto endNow = [&host, &stopOnSignal](int status) {
        stopOnSignal.disarm();
        stopWithFigures(host, status);
        host.saveConfig();
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
    };
    const std::vector<std::string>& execTexts = checked->execTexts;
    const int status = options->gui ? runGui(host, *options, execTexts, script, endNow)
                                    : runConsole(host, *options, execTexts, script);
    stopOnSignal.disarm();
    return stopWithFigures(host, status);
}
