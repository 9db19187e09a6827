// Parsing quiplark-host's command line.
#include "standin/program/options.h"

#include <regex>

#include "standin/console/variables.h"

namespace standin {

#ifdef _WIN32
#define QUIPLARK_DEFAULT_MODULE "Quiplark.dll"
#define QUIPLARK_DEFAULT_CONFIG "%APPDATA%\\quiplark\\host.cfg"
#else
#define QUIPLARK_DEFAULT_MODULE "Quiplark.so"
#define QUIPLARK_DEFAULT_CONFIG "~/.config/quiplark/host.cfg"
#endif

const char* const kUsage =
    "usage: quiplark-host [options]\n"
    "  --module PATH        plugin module to load (default: " QUIPLARK_DEFAULT_MODULE " beside the program)\n"
    "  --config FILE        saved configuration (default: " QUIPLARK_DEFAULT_CONFIG ")\n"
    "  --no-config          neither read nor save a configuration\n"
    "  --exec FILE          run the console lines in FILE before standard input (repeatable)\n"
    "  --match FILE         play the match script FILE, then read standard input\n"
    "  --server http://HOST:PORT\n"
    "                       send the plugin's completion requests to HOST:PORT instead of 127.0.0.1:5001\n"
    "  --http-timeout MS    end a request with no answer after MS milliseconds (default 30000)\n"
    "  --idle-wait MS       at the end of input, wait at most MS for replies (default 30000)\n"
    "  --gui                open a window with the settings, the chat box and the console\n"
    "  --screenshot FILE    with --gui: draw a few frames, write the window to FILE (PNG), exit\n"
    "  --help               show this text\n";

namespace {

bool parseMilliseconds(const std::string& text, std::chrono::milliseconds& out) {
    if (!std::regex_match(text, std::regex("[0-9]{1,9}"))) return false;
    out = std::chrono::milliseconds(parseLeadingInt(text));
    return true;
}

}  // namespace

std::optional<ProgramOptions> parseOptions(const std::vector<std::string>& arguments, std::string& error) {
    ProgramOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        auto value = [&]() -> const std::string* {
            if (i + 1 >= arguments.size()) {
                error = option + " needs a value";
                return nullptr;
            }
            return &arguments[++i];
        };
        const std::string* v = nullptr;
        if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--no-config") {
            options.noConfig = true;
        } else if (option == "--gui") {
            options.gui = true;
        } else if (option == "--module" || option == "--config" || option == "--exec" || option == "--match" ||
                   option == "--server" || option == "--screenshot" || option == "--http-timeout" ||
                   option == "--idle-wait") {
            if (!(v = value())) return std::nullopt;
            if (option == "--module") options.modulePath = *v;
            if (option == "--config") options.configPath = *v;
            if (option == "--exec") options.execFiles.push_back(*v);
            if (option == "--match") options.matchFile = *v;
            if (option == "--screenshot") options.screenshotPath = *v;
            if (option == "--server") {
                if (!std::regex_match(*v, std::regex("http://[A-Za-z0-9.\\-]+:[0-9]{1,5}"))) {
                    error = "--server needs http://HOST:PORT, not " + *v;
                    return std::nullopt;
                }
                options.server = *v;
            }
            if (option == "--http-timeout" && !parseMilliseconds(*v, options.httpTimeout)) {
                error = "--http-timeout needs a number of milliseconds, not " + *v;
                return std::nullopt;
            }
            if (option == "--idle-wait" && !parseMilliseconds(*v, options.idleBound)) {
                error = "--idle-wait needs a number of milliseconds, not " + *v;
                return std::nullopt;
            }
        } else {
            error = "unknown option " + option;
            return std::nullopt;
        }
    }
    if (!options.screenshotPath.empty() && !options.gui) {
        error = "--screenshot needs --gui";
        return std::nullopt;
    }
    return options;
}

}  // namespace standin
