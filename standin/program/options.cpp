// Parsing quiplark-host's command line.
#include "standin/program/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>
#include <regex>

#include "standin/console/variables.h"

namespace standin {

#ifdef _WIN32
// Turns the argument list into a ProgramOptions, or into one sentence about the first problem
// found. A single left-to-right pass matches option names and takes the next argument as the value
// where one is needed. Speeds, times and the server address go to small checkers that match the
// whole text against a pattern before converting it. Rules that tie options together run after the
// pass, so the order of options does not matter to them.
#define QUIPLARK_DEFAULT_MODULE "Quiplark.dll"
#define QUIPLARK_DEFAULT_CONFIG "%APPDATA%\\quiplark\\host.cfg"
#else
#define QUIPLARK_DEFAULT_MODULE "Quiplark.so"
#define QUIPLARK_DEFAULT_CONFIG "~/.config/quiplark/host.cfg"
#endif

// Constants at namespace scope are internal to a file by default; the extern declarations in
// options.h are what let main.cpp link to these two.
const char* const kHelpHint = "try 'quiplark-host --help'";

// The default names are macros so that they join the neighbouring literals. They are only text
// here: main.cpp spells the module's name itself and options.h holds the default times, so a
// change to a default has to be made in both places.
const char* const kUsage =
    "usage: quiplark-host [options]\n"
    "  --module PATH        plugin module to load, relative to the working folder\n"
    "                       (default: " QUIPLARK_DEFAULT_MODULE " beside the program)\n"
    "  --config FILE        saved configuration (default: " QUIPLARK_DEFAULT_CONFIG ")\n"
    "  --no-config          neither read nor save a configuration\n"
    "  --exec FILE          run the console lines in FILE before standard input (repeatable)\n"
    "  --match FILE         play the match FILE, then read standard input: a match script (JSON)\n"
    "                       or a recorded match (the game's .replay file)\n"
    "  --speed F            play the match F times faster, 0.1 to 100 (the [match] times stay the match's)\n"
    "  --bot NAME           with a recorded match: the player the bot is (default: the game's computer\n"
    "                       player, else the opponent of the player who recorded it, else team 1's)\n"
    "  --print-script       write the match script that --match FILE is played as, and exit\n"
    "  --server http://HOST:PORT\n"
    "                       send the plugin's completion requests to HOST:PORT instead of 127.0.0.1:5001\n"
    "                       (a trailing / or /v1 is allowed; the request's path is kept)\n"
    "  --http-timeout MS    end a request with no answer after MS milliseconds (default 70000: longer\n"
    "                       than the relay waits for its server, 60000, so the relay's own line on\n"
    "                       a server too slow comes through)\n"
    "  --idle-wait MS       at the end of input, wait at most MS for replies (default 30000)\n"
    "  --gui                open a window with the settings, the chat box and the console\n"
    "  --screenshot FILE    with --gui: draw a few frames, write the window to FILE (PNG), exit\n"
    "  --help               show this text\n";

namespace {

// F from 0.1 to 100, in plain decimals.
bool parseSpeed(const std::string& text, double& out) {
    // The whole text must fit, so signs, spaces and exponents are refused: "2.5" passes, ".5",
    // "5." and "1e2" do not. "0" and "999" fit too and are left to the range test below.
    if (!std::regex_match(text, std::regex("[0-9]{1,3}(\\.[0-9]{1,6})?"))) return false;
    std::from_chars(text.data(), text.data() + text.size(), out);  // the pattern leaves no way to fail
    return out >= 0.1 && out <= 100;
}

bool parseMilliseconds(const std::string& text, std::chrono::milliseconds& out) {
    // Nine digits keep the value at 999999999 or less, which fits a 32-bit integer. "0" is
    // accepted.
    if (!std::regex_match(text, std::regex("[0-9]{1,9}"))) return false;
    out = std::chrono::milliseconds(parseLeadingInt(text));
    return true;
}

// The origin http://HOST:PORT of `text`, which is that origin alone or with a
// trailing "/", "/v1" or "/v1/" (scheme in any case, port 1 to 65535);
// refused for any other form.
common::Checked<std::string> serverOrigin(const std::string& text) {
    std::smatch parts;
    if (!std::regex_match(text, parts, std::regex("([A-Za-z][A-Za-z0-9+.\\-]*)://([^/?#]*)(.*)"))) {
        return common::Failure{"--server needs http://HOST:PORT, not " + text};
    }
    std::string scheme = parts[1];
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http") {
        return common::Failure{"--server speaks plain http only (http://HOST:PORT), not " + parts[1].str()};
    }
    // Named copies, since `address` keeps iterators into the string it was matched on.
    const std::string authority = parts[2], path = parts[3];
    std::smatch address;
    // An IPv6 host needs its brackets, as in [::1]:5001, to keep its colons apart from the port's.
    // The port is required, and a "user@" prefix does not match.
    if (!std::regex_match(authority, address, std::regex("([A-Za-z0-9.\\-]+|\\[[0-9A-Fa-f:.]+\\]):([0-9]+)"))) {
        return common::Failure{"--server needs a host and a port, http://HOST:PORT, not " + text};
    }
    const std::string port = address[2];
    // Drops leading zeros: "00080" becomes "80". For "000" the search finds nothing, min() turns
    // that into the length, and the empty result is refused below.
    const std::string digits = port.substr(std::min(port.find_first_not_of('0'), port.size()));
    // The length is tested before the conversion, so a very long port never reaches
    // parseLeadingInt.
    if (digits.empty() || digits.size() > 5 || parseLeadingInt(digits) > 65535) {
        return common::Failure{"--server's port must be 1 to 65535, not " + port};
    }
    if (path != "" && path != "/" && path != "/v1" && path != "/v1/") {
        return common::Failure{"--server takes an origin, http://HOST:PORT (optionally ending in /v1), not the path " + path};
    }
    return "http://" + address[1].str() + ":" + digits;
}

}  // namespace

common::Checked<ProgramOptions> parseOptions(const std::vector<std::string>& arguments) {
    std::string error;
    ProgramOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Steps `i` onto the value so the loop does not read it as an option. Whatever follows is
        // taken, dashes or not: in `--exec --gui` the file is named "--gui".
        auto value = [&]() -> const std::string* {
            if (i + 1 >= arguments.size()) {
                error = option + " needs a value";
                return nullptr;
            }
            return &arguments[++i];
        };
        const std::string* v = nullptr;
        if (option == "--help" || option == "-h") {
            // Parsing goes on after this, so `--help --bogus` reports the unknown option instead
            // of showing the usage.
            options.help = true;
        } else if (option == "--no-config") {
            options.noConfig = true;
        } else if (option == "--gui") {
            options.gui = true;
        } else if (option == "--print-script") {
            options.printScript = true;
        } else if (option == "--module" || option == "--config" || option == "--exec" || option == "--match" ||
                   option == "--server" || option == "--screenshot" || option == "--http-timeout" ||
                   option == "--idle-wait" || option == "--speed" || option == "--bot") {
            if (!(v = value())) return common::Failure{error};
            // An empty string in ProgramOptions means "not given", so `--match ""` would otherwise
            // be ignored without a word.
            if (v->empty()) {
                return common::Failure{option + " needs a value, not an empty one"};
            }
            // A repeated option replaces its earlier value, except --exec, which adds a file each
            // time.
            if (option == "--module") options.modulePath = *v;
            if (option == "--config") options.configPath = *v;
            if (option == "--exec") options.execFiles.push_back(*v);
            if (option == "--match") options.matchFile = *v;
            if (option == "--screenshot") options.screenshotPath = *v;
            if (option == "--bot") options.botName = *v;
            if (option == "--speed" && !parseSpeed(*v, options.speed)) {
                return common::Failure{"--speed needs a number from 0.1 to 100, not " + *v};
            }
            if (option == "--server") {
                auto origin = serverOrigin(*v);
                if (!origin) return common::Failure{origin.error()};
                options.server = *origin;
            }
            if (option == "--http-timeout" && !parseMilliseconds(*v, options.httpTimeout)) {
                return common::Failure{"--http-timeout needs a number of milliseconds, not " + *v};
            }
            if (option == "--idle-wait" && !parseMilliseconds(*v, options.idleBound)) {
                return common::Failure{"--idle-wait needs a number of milliseconds, not " + *v};
            }
        } else {
            return common::Failure{"unknown option " + option};
        }
    }
    // main.cpp dereferences the loaded match for --print-script without testing it, and relies on
    // this check for that.
    for (const auto& [given, name] : {std::pair{options.printScript, "--print-script"}, std::pair{!options.botName.empty(), "--bot"}})
        if (given && options.matchFile.empty()) {
            return common::Failure{std::string(name) + " needs --match FILE"};
        }
    if (!options.screenshotPath.empty() && !options.gui) {
        return common::Failure{"--screenshot needs --gui"};
    }
    return options;
}

}  // namespace standin
