// The players' lines for the relay's troubles (see trouble_words.h).
#include "relay/trouble/trouble_words.h"

#include <algorithm>

#include "common/plugin_completion.h"
#include "relay/key_redaction.h"
#include "relay/setting_words.h"

namespace relay {
namespace {

// Builds the one line a player reads for a trouble. troubleLine() settles how the starter script
// is named, lineOf() picks the sentence for the kind, and advice() words the remedy either as a
// command-line option or as a variable in that script. Text chosen by the user can make a line too
// long or unprintable, so there are two fallbacks: fitted() drops the model or variable name, and
// troubleLine() then replaces the script's name. The key is taken out last, from the finished
// text.
const std::string kPrefix = kTroubleLinePrefix;

// `named` (with a name the player chose) when it reads whole, else `plain`.
std::string fitted(const std::string& named, const std::string& plain) { return readsWhole(named) ? named : plain; }

// The starter script named in the lines: its file name, or "the starter" where that does not fit.
using StarterName = std::optional<std::string>;

// What to do, for a relay started by hand (`byHand`) or from a starter script:
// "VARIABLE in start-relay.bat" goes after `verb`.
std::string advice(const StarterName& starter, const std::string& byHand, const std::string& verb, Setting setting,
                   const std::string& after = ".") {
    // `byHand` is used as it stands, without `verb` or `after`, so it must bring its own full stop
    // where the sentence ends there.
    if (!starter) return byHand;
    return verb + starterVariable(setting) + " in " + *starter + after;
}

std::string keyLine(const TroubleWordsSetting& setting, const StarterName& starter) {
    // The same trouble covers 401 and 403 with no key set; the remedy is then to name a variable,
    // not to correct its value.
    if (!setting.apiKey)
        return kPrefix + "the model server wants a key. " +
               advice(starter, "Restart the relay with --api-key-env naming the variable that holds it.",
                      "Name the variable that holds it in ", Setting::kKeyVariable);
    return fitted(kPrefix + "the model server refuses the key in " + setting.apiKeyVariable +
                      ". Put its right key there, then restart the relay.",
                  kPrefix + "the model server refuses the key. Put its right key in the variable, then restart the relay.");
}

std::string modelLine(const TroubleWordsSetting& setting, const StarterName& starter) {
    // This advice stands in both forms below, so a script name that breaks the line breaks the
    // plain form too. fitted() then returns the plain form unfit, and troubleLine() builds the
    // line again with "the starter", where the model name gets a second chance to fit.
    const std::string what = advice(starter, "Restart the relay with --model and a name it has.", "Put a name it has in ", Setting::kModel);
    return fitted(kPrefix + "the model server has no model " + setting.model + ". " + what,
                  kPrefix + "the model server has no model of the name asked for. " + what);
}

std::string timeoutLine(const TroubleWordsSetting& setting, const StarterName& starter) {
    // The count is printed in milliseconds, the unit of the setting: a 30 s timeout reads "within
    // 30000 ms".
    return kPrefix + "no answer from the model server within " + std::to_string(setting.upstreamTimeout.count()) +
           " ms. Try again, or " + advice(starter, "allow more with --upstream-timeout.", "raise ", Setting::kUpstreamTimeout);
}

// No default: -Wswitch names a kind added without its line.
std::string lineOf(Trouble trouble, const TroubleWordsSetting& setting, const StarterName& starter) {
    std::string line;
    switch (trouble) {
    case Trouble::kNotRunning:
        line = kPrefix + "the model server is not running (connection refused). Start it, then chat again.";
        break;
    case Trouble::kUnreachable:
        // Both wordings end without a full stop, the starter's through the empty `after`, because
        // " and the network." finishes the sentence.
        line = kPrefix + "the model server cannot be reached. " +
               advice(starter, "Check the address in --upstream", "Check ", Setting::kUpstream, "") + " and the network.";
        break;
    case Trouble::kTimedOut:
        line = timeoutLine(setting, starter);
        break;
    case Trouble::kKeyRefused:
        line = keyLine(setting, starter);
        break;
    case Trouble::kModelUnknown:
        line = modelLine(setting, starter);
        break;
    case Trouble::kTemperatureRefused:
        line = kPrefix + "the model server refuses the temperature. " +
               advice(starter, "Restart the relay with --temperature-scale 0.02 or smaller.", "Put 0.02 or smaller in ",
                      Setting::kTemperatureScale);
        break;
    case Trouble::kRefused:
        line = kPrefix + "the model server refused the request. Its reason is in the relay window.";
        break;
    case Trouble::kFailed:
        line = kPrefix + "the model server failed on the request. Its reason is in the relay window; try again.";
        break;
    case Trouble::kUnreadable:
        line = kPrefix + "the answer of the model server is not a chat completion. " +
               advice(starter, "Check the port and path in --upstream.", "Check ", Setting::kUpstream);
        break;
    }
    // Still empty if the value is none of the kinds above.
    return line;
}

}  // namespace

bool readsWhole(const std::string& line) {
    // The size is in bytes, which equals characters for the ASCII accepted below; a line of
    // exactly the limit passes.
    if (line.size() > common::kChatLineLimit || line.find(common::kReplyEndMarker) != std::string::npos) return false;
    // Bytes of 0x80 and up fail whether char is signed (negative, so below 0x20) or unsigned (not
    // below 0x7f), which rules out UTF-8 letters, as well as tabs and line breaks.
    return std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"'; });
}

std::string troubleLine(Trouble trouble, const TroubleWordsSetting& setting) {
    const StarterName starter = shownStarter(setting.starter);
    std::string line = lineOf(trouble, setting, starter);
    // Lines that do not name the script come out the same from this second call.
    if (starter && !readsWhole(line)) line = lineOf(trouble, setting, "the starter");
    return withoutKey(std::move(line), setting.apiKey);
}

}  // namespace relay
