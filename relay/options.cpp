// Reading quiplark-relay's command line (see options.h). Its messages are
// kept as they are: players and their scripts know them.
#include "relay/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string_view>

#include "common/utf8.h"
#include "relay/face/caller_face.h"

#include "relay/setting_words.h"

#include "common/plugin_completion.h"

namespace relay {
namespace {

using common::Failure;

// Turns the argument list into a RelayOptions in two passes: splitArguments checks names and text
// and gathers them in a map, then parseRelayOptions looks them up there and converts the values.
// The first failure ends the parse and travels up as a finished message. The small functions at
// the end derive from the finished options what other parts are given. A new option has to be in
// one of these two lists, or the first pass refuses it, and is looked up later under its name
// without dashes.
const std::vector<std::string> kValueOptions = {"port", "upstream", "model", "api-key-env", "temperature-scale",
                                                "upstream-timeout", "system-prompt", "log-file"};
// Kept with their dashes because the whole argument is compared with them: "--quiet=1" matches
// none and is refused as an unknown option.
const std::vector<std::string> kFlagOptions = {"--log-requests", "--help", "--latest-only", "--quiet", "--check",
                                               "--no-trouble-lines"};

// Empty text is not a number here, and a sign, a space or a point fails too, so "-1" and "+5" are
// refused. The cast is needed because std::isdigit is undefined for negative char values.
bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

common::Checked<long long> integerOption(const std::string& name, const std::string& text, long long min, long long max) {
    // The length bound keeps std::stoll from throwing on overflow. Leading zeros count towards it:
    // "0000000005001" has 13 digits and is refused, though its value would fit a port.
    const bool fits = allDigits(text) && text.size() <= 12;
    const long long value = fits ? std::stoll(text) : -1;
    if (!fits || value < min || value > max)
        return Failure{"--" + name + " must be an integer from " + std::to_string(min) + " to " + std::to_string(max) +
                       ", got \"" + text + "\"\n" + kUsage};
    return value;
}

// A plain decimal above 0: "0.02", "2", "2.", ".5".
common::Checked<double> scaleOption(const std::string& text) {
    // "2." splits into "2" and "", ".5" into "" and "5". In "1.2.3" the second part is "2.3",
    // whose point then fails allDigits.
    const auto dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string part = dot == std::string::npos ? "" : text.substr(dot + 1);
    // One side of the point may be empty, but not both, so "." and "" fail. This test also keeps
    // out what std::strtod would accept by itself, such as "1e3", "-2", "inf" or "0x10".
    const bool digits = (whole.empty() || allDigits(whole)) && (part.empty() || allDigits(part)) &&
                        !(whole.empty() && part.empty());
    const double value = digits ? std::strtod(text.c_str(), nullptr) : 0;
    // Text that is all digits can still be zero, as "0" or "0.00", and is refused here.
    if (!digits || !(value > 0))
        return Failure{"--temperature-scale must be a number above 0, such as 0.02, got \"" + text + "\"\n" + kUsage};
    return value;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    // A first character was found, so the search from the end finds one too. For " ab " the first
    // is at 1 and the last at 2, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// The key from the variable --api-key-env names; the key itself is never shown.
common::Checked<std::string> keyOption(const std::string& variable, const Environment& environment) {
    // An unset variable and one holding only blanks end up the same, as an empty key. Trimming
    // lets a key with a line break at its end pass the character check below.
    const std::string key = trimmed(environment(variable).value_or(""));
    if (key.empty())
        return Failure{"--api-key-env " + variable + ": the environment variable " + variable +
                       " is unset or empty; set it to the upstream's key first"};
    for (char c : key) {
        // Printable ASCII without the space. Where char is signed, bytes from 0x80 up are negative
        // and fail the first comparison; where it is unsigned, they fail the second.
        if (c < 0x21 || c > 0x7e)
            return Failure{"--api-key-env " + variable + ": the key in " + variable +
                           " holds spaces, line breaks or non-ASCII characters, which cannot go in an HTTP header"};
    }
    return key;
}

// The options whose values are file names, taken as the system gives them (on
// Windows in its code page, not UTF-8).
bool namesAFile(const std::string& option) { return option == "system-prompt" || option == "log-file"; }

// What is wrong with a text from the command line, to follow its name; empty
// when it may be used. Every value goes into lines, and most into JSON and
// HTTP requests, which hold neither control characters nor broken UTF-8.
std::string textFault(std::string_view text, bool anyBytes) {
    // Control characters are refused in file names too: anyBytes lifts only the UTF-8 rule below.
    // Tab and line break count among them, and positions are counted from 0.
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == 0x7f) return "holds a control character (at byte " + std::to_string(at) + ")";
    }
    const std::size_t broken = common::firstNonUtf8Byte(text);
    if (!anyBytes && broken != std::string_view::npos) return "is not UTF-8 text (at byte " + std::to_string(broken) + ")";
    return "";
}

// "--name value" and "--name=value" into a map; the flags (kFlagOptions) with
// an empty value. Each argument is checked before it is used or shown.
common::Checked<std::map<std::string, std::string>> splitArguments(const std::vector<std::string>& arguments) {
    // A repeated option keeps its last value: "--port 1 --port 2" leaves "2".
    std::map<std::string, std::string> values;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (std::find(kFlagOptions.begin(), kFlagOptions.end(), argument) != kFlagOptions.end()) {
            // Stored without the dashes; only the presence of the name matters later, not the
            // empty value.
            values[argument.substr(2)] = "";
            continue;
        }
        const auto equals = argument.find('=');
        // For "--port=80" the "=" is at 6, so four characters from 2 on give "port". An argument
        // that does not start with "--" gets an empty name, which is in no list and so is refused
        // below.
        const std::string name = argument.rfind("--", 0) == 0 ? argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2) : "";
        bool known = false;
        for (const std::string& option : kValueOptions) known = known || option == name;
        if (!known) {
            // The argument is checked before a message quotes it; a faulty one is told by its
            // place, counted from 1, instead of its text.
            const std::string fault = textFault(argument, false);
            if (!fault.empty()) return Failure{"argument " + std::to_string(i + 1) + " " + fault};
            return Failure{"unknown option " + argument.substr(0, equals) + "\n" + kUsage};
        }
        if (equals == std::string::npos && i + 1 >= arguments.size()) return Failure{"--" + name + " needs a value\n" + kUsage};
        // The split is at the first "=", so later ones stay in the value. Without one, the next
        // argument is taken whatever it looks like, so "--model --quiet" names a model "--quiet",
        // and ++i keeps the loop from reading it again.
        const std::string value = equals != std::string::npos ? argument.substr(equals + 1) : arguments[++i];
        const std::string fault = textFault(value, namesAFile(name));
        if (!fault.empty()) return Failure{"--" + name + "'s value " + fault};
        values[name] = value;
    }
    return values;
}

// The text stops in mid-sentence after "and holds"; helpText adds the rest with the connection
// bound, so the two have to be changed together.
const char* const kOptionLines =
    "Passes the plugin's completions on to an OpenAI-compatible server, the upstream.\n"
    "  --port PORT            where it listens on 127.0.0.1 (default 5001, 0: a free one)\n"
    "  --upstream URL         the server's base URL, such as http://127.0.0.1:11434; without it\n"
    "                         the relay asks this computer's default ports of Ollama (11434),\n"
    "                         LM Studio (1234), llama.cpp's server and LocalAI (8080),\n"
    "                         text-generation-webui (5000), vLLM (8000) and Jan (1337) and takes\n"
    "                         the first that answers, with its only or first chat model and\n"
    "                         --temperature-scale 0.02 unless they are given\n"
    "  --model NAME           the model name sent instead of the plugin's \"code-llama\"\n"
    "  --api-key-env VAR      send the key held in the environment variable VAR\n"
    "  --temperature-scale F  multiply the plugin's temperature (1 to 100) by F; 0.02 gives 0.02 to 2\n"
    "  --system-prompt FILE   the bot's persona: the file's text (UTF-8) replaces the plugin's\n"
    "                         system prompt, the one edited in the settings panel too; edit\n"
    "                         the file while playing, the next request has it\n"
    "  --latest-only          one request upstream at a time; one still waiting when a newer one\n"
    "                         comes is answered 409 \"superseded\" and never sent\n"
    "  --upstream-timeout MS  the longest silence of the upstream (default 60000)\n"
    "  --log-requests         one line per completion sent on: model, temperature, whether a key went;\n"
    "                         and one with the reply of each that came back (its first 300 bytes)\n"
    "  --quiet                no line per completion answered (time, status, milliseconds, model);\n"
    "                         errors are still told\n"
    "  --no-trouble-lines     no chat line for a trouble: by default, when a completion cannot\n"
    "                         be had (server down, key refused, model unknown, timed out), the\n"
    "                         bot says what is wrong in the chat, once until it is mended\n"
    "  --log-file FILE        append every line the relay writes to FILE too, to attach to a question\n"
    "  --check                ask the upstream for its models and one completion as the plugin\n"
    "                         sends it at the playground's temperature 1, say what is wrong in\n"
    "                         plain words, and stop without listening\n"
    "                         (exit 0 when a completion came back)\n"
    "At start it asks the upstream for its models and says in one line on standard error\n"
    "whether it is reachable, takes the key and has the model; it serves either way.\n"
    "It serves programs on this machine only (a web page's request is refused) and holds\n";

}  // namespace

// The bound is read from a default FaceBounds, as RelayServer's constructor does for its face, so
// the help shows the number in force.
std::string helpText() {
    return std::string(kUsage) + "\n" + kOptionLines + "at most " + std::to_string(FaceBounds{}.maxConnections) +
           " connections at once: one more is answered 503 and closed.";
}

common::Checked<RelayOptions> parseRelayOptions(const std::vector<std::string>& arguments, const Environment& environment) {
    auto split = splitArguments(arguments);
    if (!split) return Failure{split.error()};
    const std::map<std::string, std::string>& values = *split;
    RelayOptions options;
    // Help wins over bad values, since it returns before they are converted: "--help --port x"
    // succeeds. Names and text were already checked, so "--help --bogus" still fails.
    if (values.count("help")) {
        options.help = true;
        return options;
    }
    options.logRequests = values.count("log-requests") > 0;
    options.check = values.count("check") > 0;
    options.latestOnly = values.count("latest-only") > 0;
    options.quiet = values.count("quiet") > 0;
    options.troubleLines = values.count("no-trouble-lines") == 0;
    if (values.count("log-file")) options.logFile = values.at("log-file");
    if (values.count("port")) {
        auto port = integerOption("port", values.at("port"), 0, 65535);
        if (!port) return Failure{port.error()};
        options.port = static_cast<int>(*port);
    }
    // This comes from the environment alone and stays unset when the variable is.
    options.starter = environment(kStarterVariable);
    if (values.count("upstream")) {
        auto upstream = parseUpstream(values.at("upstream"));
        if (!upstream) return Failure{upstream.error() + "\n" + kUsage};
        options.upstream = *upstream;
    } else {
        // options.upstream keeps its default value here, so this flag has to be looked at before
        // it is used.
        options.findUpstream = true;
    }
    if (values.count("model")) options.rewrite.model = values.at("model");
    if (values.count("system-prompt")) options.systemPromptFile = values.at("system-prompt");
    if (values.count("api-key-env")) {
        auto key = keyOption(values.at("api-key-env"), environment);
        if (!key) return Failure{key.error()};
        // The key and its variable's name are set together, so the name is empty exactly when
        // there is no key.
        options.apiKey = *key;
        options.apiKeyVariable = values.at("api-key-env");
    }
    if (values.count("temperature-scale")) {
        auto scale = scaleOption(values.at("temperature-scale"));
        if (!scale) return Failure{scale.error()};
        options.rewrite.temperatureScale = *scale;
    }
    if (values.count("upstream-timeout")) {
        // Unlike the port, 0 is refused here.
        auto timeout = integerOption("upstream-timeout", values.at("upstream-timeout"), 1, 2147483647);
        if (!timeout) return Failure{timeout.error()};
        options.upstreamTimeout = std::chrono::milliseconds(*timeout);
    }
    return options;
}

// The values are matched by position, so their order has to follow that of UpstreamOptions.
UpstreamOptions upstreamOptionsOf(const RelayOptions& options) { return {options.upstream, options.apiKey, options.upstreamTimeout}; }

// Takes the model through modelSentUpstream, so the chat lines name the plugin's default when
// --model is absent.
TroubleWordsSetting troubleWordsOf(const RelayOptions& options) {
    return {modelSentUpstream(options), options.apiKey, options.apiKeyVariable, options.upstreamTimeout, options.starter};
}

std::string modelSentUpstream(const RelayOptions& options) { return options.rewrite.model.value_or(common::kPluginModel); }

}  // namespace relay
