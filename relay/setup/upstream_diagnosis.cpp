// Diagnoses of the upstream's answers (see upstream_diagnosis.h).
#include "relay/setup/upstream_diagnosis.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "common/utf8.h"
#include "relay/key_redaction.h"
#include "relay/setting_words.h"
#include "relay/upstream/upstream_answer.h"

namespace relay {
namespace {

using common::HttpAnswer;
using common::HttpFailure;

// Turns one HTTP answer into one sentence for the player. diagnoseModels and diagnoseCompletion
// are the two ways in: each looks first for a missing answer, then for a refused key, then at the
// status and body, and the first case that fits decides the line. The small functions above them
// build the parts of that sentence. Error texts, model names and replies pass through shown(), and
// advice on a setting through how(). Nothing is kept between calls; the models found by the first
// diagnosis reach the second as an argument.
constexpr std::size_t kNamesShown = 5;     // model names a line shows at most
constexpr std::size_t kWordsShown = 160;   // characters of the upstream's own words
constexpr std::size_t kReplyShown = 80;    // characters of the check's reply

// Where the player changes `setting`: `byHand` for a relay started by hand, else the starter's line.
std::string how(Setting setting, const RelayOptions& options, const std::string& byHand) {
    // Every piece of advice goes through here, so one diagnosis serves both kinds of start: by
    // hand the player reads an option such as --model, otherwise the words settingWords() has for
    // that starter.
    return shownStarter(options.starter) ? settingWords(setting, options.starter) : byHand;
}

bool holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// One line of at most `limit` characters, control characters as blanks, without the key.
std::string shown(std::string text, std::size_t limit, const RelayOptions& options) {
    // The key is taken out before the text is cut: a cut through the middle of the key would leave
    // a part that no longer matches it.
    text = withoutKey(std::move(text), options.apiKey);
    // The cast keeps UTF-8 text whole: where char is signed, bytes from 0x80 up are negative and
    // would count as below 0x20. Line breaks turn into blanks here, so the trim below also removes
    // them at the ends.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    const auto first = text.find_first_not_of(' ');
    // Text of blanks only becomes empty, which callers test for. Otherwise " ab " has first 1 and
    // last 2, so substr(1, 2) gives "ab".
    text = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (text.size() <= limit) return text;
    // The limit counts bytes, and cutOnCharacter() picks the place so that a multi-byte character
    // is not split. The three dots come on top of the limit.
    return text.substr(0, common::cutOnCharacter(text, limit)) + "...";
}

// The upstream's own words for a refusal, as ' (its words: "...")', or its first characters.
std::string itsWords(const HttpAnswer& answer, const RelayOptions& options) {
    // A body that does not parse as an error, such as an HTML page or plain text, is quoted raw
    // instead.
    const auto error = readUpstreamError(answer.body);
    const std::string words = shown(error ? error->message : answer.body, kWordsShown, options);
    // The result brings its own leading blank and is empty when there is nothing to quote, so
    // callers append it without a test.
    return words.empty() ? "" : " (its words: \"" + words + "\")";
}

std::string contentKind(const HttpAnswer& answer) {
    // Drops parameters: "text/html; charset=utf-8" becomes "text/html". Without a semicolon find()
    // gives npos and the whole type stays.
    const std::string type = answer.contentType.substr(0, answer.contentType.find(';'));
    return type.empty() ? "no content type" : type;
}

// No answer at all: why, in a player's words.
std::string noAnswer(const HttpAnswer& answer, std::chrono::milliseconds bound, const RelayOptions& options) {
    // The bound is only quoted in the timeout line, so the caller has to pass the one its request
    // really ran with: the probe's for the model list, the upstream timeout for a completion.
    const std::string reason = shown(answer.reason, kWordsShown, options);
    switch (answer.failure) {
    case HttpFailure::kTimedOut:
        return "timed out: no answer within " + std::to_string(bound.count()) + " ms";
    case HttpFailure::kBrokenOff:
        return "its answer began and then broke off (" + reason + ")";
    case HttpFailure::kTooLarge:
        return "its answer is too large";
    case HttpFailure::kNone:  // not called for an answer that came
    case HttpFailure::kUnreachable:
        // What leaves the switch is a failure to connect, which the tests below narrow down from
        // the text of the reason, ending with a general line when none matches.
        break;
    }
    // libcurl's names, and WinHTTP's numbers for the same troubles.
    if (common::nothingListens(reason))
        return "not running: nothing accepts connections there (" + reason + "); start the server, or check the port in " + how(Setting::kUpstream, options, "--upstream");
    if (holds(reason, "ENOTFOUND") || holds(reason, "error 12007"))
        return "cannot be reached: its host name is not known (" + reason + "); check the host in " + how(Setting::kUpstream, options, "--upstream");
    return "cannot be reached (" + reason + "); check the address in " + how(Setting::kUpstream, options, "--upstream") + " and the network";
}

// 401 or 403: the key refused, or a key wanted.
std::string keyTrouble(const HttpAnswer& answer, const RelayOptions& options) {
    const std::string status = std::to_string(answer.status);
    // Both statuses give the same line; what decides is whether a key was configured. Only the
    // variable's name is printed.
    if (options.apiKey)
        return "reachable, but it refuses the key in " + options.apiKeyVariable + " (" + status +
               "): check that the variable holds this server's key and that the key is still valid";
    return "reachable, but it wants a key (" + status +
           "): put the key in an environment variable and name it with " + how(Setting::kKeyVariable, options, "--api-key-env VAR");
}

bool keyRefused(const HttpAnswer& answer) { return answer.status == 401 || answer.status == 403; }

// Ollama lists "llama3.2:latest" and answers to "llama3.2".
bool lists(const std::vector<std::string>& models, const std::string& name) {
    // The match goes one way: asking for "llama3.2" finds a listed "llama3.2:latest", but asking
    // for "llama3.2:latest" does not find a plain "llama3.2".
    return std::any_of(models.begin(), models.end(), [&](const std::string& id) { return id == name || id == name + ":latest"; });
}

// `model "X"`, and where the name comes from when the player gave none.
std::string modelNamed(const RelayOptions& options) {
    const std::string name = "model \"" + modelSentUpstream(options) + "\"";
    return options.rewrite.model ? name : name + " (the plugin's, as no " + how(Setting::kModel, options, "--model") + " is given)";
}

std::string modelPresence(const std::vector<std::string>& models, const RelayOptions& options) {
    // An empty list also ends up in the second case, where modelsOffered() says that a model has
    // to be loaded first.
    if (lists(models, modelSentUpstream(options))) return modelNamed(options) + " is among its models";
    const std::string missing = "but it does not list " + modelNamed(options) + ": " + modelsOffered(models, options) + "; name one with " + how(Setting::kModel, options, "--model");
    // llama.cpp's server and the bundled model server list their one model and answer to any name.
    return models.size() == 1 ? missing + " (a server with one model may answer to any name; --check tries it)" : missing;
}

std::string temperatureTrouble(const HttpAnswer& answer, const RelayOptions& options, double sent) {
    // The temperature named is the one after the relay's rewrite, as the server saw it, while the
    // advice speaks of the plugin's own range.
    return "temperature refused: it does not take temperature " + temperatureText(sent) + itsWords(answer, options) +
           "; the plugin sends 1 to 100: " + (shownStarter(options.starter) ? "0.02 in " + settingWords(Setting::kTemperatureScale, options.starter)
                                                                   : std::string("--temperature-scale 0.02")) +
           " gives 0.02 to 2 (0.01 gives 0.01 to 1)";
}

std::string notOpenAi(const std::string& request, const HttpAnswer& answer, const std::string& what, const RelayOptions& options) {
    // `what` follows the status directly, so it has to begin with its own blank or be empty.
    return "something answers, but not as an OpenAI-compatible server: " + request + " gave " +
           std::to_string(answer.status) + what + "; check the port and path in " + how(Setting::kUpstream, options, "--upstream");
}

}  // namespace

std::string temperatureText(double temperature) {
    std::ostringstream text;
    // A stream writes six significant digits and drops trailing zeros, so 0.02 stays "0.02" where
    // std::to_string would give "0.020000", and a product such as 0.30000000000000004 reads "0.3".
    text << temperature;
    return text.str();
}

std::string modelsOffered(const std::vector<std::string>& models, const RelayOptions& options) {
    if (models.empty()) return "it lists no models: load or pull one first";
    std::string names;
    // Each name is cut to 60 on its own, so one long name cannot crowd out the others. With
    // exactly five models all are named after a colon; from six on the line says "among them".
    for (std::size_t i = 0; i < models.size() && i < kNamesShown; ++i) names += (i ? ", " : "") + shown(models[i], 60, options);
    const std::string count = std::to_string(models.size()) + (models.size() == 1 ? " model" : " models");
    return "it has " + count + (models.size() > kNamesShown ? ", among them " : ": ") + names;
}

ModelsFinding diagnoseModels(const HttpAnswer& answer, const RelayOptions& options, std::chrono::milliseconds bound) {
    // Only kUnreachable clears `connected`. After a timeout or a broken answer the server may
    // still serve a completion, so --check goes on to try one.
    if (answer.failure != HttpFailure::kNone)
        return {noAnswer(answer, bound, options), {}, answer.failure != HttpFailure::kUnreachable};
    if (keyRefused(answer)) return {keyTrouble(answer, options), {}};
    const std::string request = "GET /v1/models";
    // These two are taken as a wrong address, since the path or method is not there; other
    // refusals count as a server that was reached.
    if (answer.status == 404 || answer.status == 405) return {notOpenAi(request, answer, itsWords(answer, options), options), {}};
    if (answer.status != 200)
        return {"reachable, but " + request + " was refused with " + std::to_string(answer.status) + itsWords(answer, options), {}};
    const auto models = readModelList(answer.body);
    // A 200 is not enough: a web page on that port gives "200 text/html, not a list of models". An
    // empty list does pass, as it is still a list.
    if (!models) return {notOpenAi(request, answer, " " + contentKind(answer) + ", not a list of models", options), {}};
    const std::string key = options.apiKey ? "reachable, the key is accepted, " : "reachable without a key, ";
    return {key + modelPresence(*models, options), *models};
}

CompletionFinding diagnoseCompletion(const HttpAnswer& answer, const RelayOptions& options,
                                     const std::vector<std::string>& offeredModels, double temperatureSent,
                                     std::chrono::milliseconds took) {
    // Apart from the other failures because a slow first request has its own remedy, a longer
    // timeout.
    if (answer.failure == HttpFailure::kTimedOut)
        return {false, noAnswer(answer, options.upstreamTimeout, options) +
                           ": a model on a CPU can take long at its first request; try again, or allow more with " +
                           how(Setting::kUpstreamTimeout, options, "--upstream-timeout MS")};
    if (answer.failure != HttpFailure::kNone) return {false, noAnswer(answer, options.upstreamTimeout, options)};
    if (keyRefused(answer)) return {false, keyTrouble(answer, options)};
    const std::string request = "POST /v1/chat/completions";
    const auto error = errorIn(answer);
    // An empty reply still counts as a completion that came back; a 200 without a choice does not.
    if (answer.status == 200) {
        const auto reply = readCompletionReply(answer.body);
        if (!reply) return {false, notOpenAi(request, answer, " " + contentKind(answer) + " without a choice", options)};
        const std::string text = shown(*reply, kReplyShown, options);
        return {true, "answered in " + std::to_string(took.count()) + " ms with " + modelNamed(options) + ": " +
                          (text.empty() ? "an empty reply" : "\"" + text + "\"")};
    }
    // Has to stand before the 404 test below: servers such as Ollama answer 404 for a model they
    // do not have, and that test would blame the port and path instead.
    if (modelUnknown(answer, error))
        return {false, modelNamed(options) + " not found" + itsWords(answer, options) + "; " +
                           (offeredModels.empty() ? std::string("name one it has") : modelsOffered(offeredModels, options) + "; name one") +
                           " with " + how(Setting::kModel, options, "--model")};
    if (temperatureRefused(answer, error)) return {false, temperatureTrouble(answer, options, temperatureSent)};
    if (answer.status == 404 || answer.status == 405) return {false, notOpenAi(request, answer, itsWords(answer, options), options)};
    // From 500 up the fault is put on the server, below that on the request.
    const std::string who = answer.status >= 500 ? "the server failed" : "refused";
    return {false, who + " with " + std::to_string(answer.status) + itsWords(answer, options)};
}

}  // namespace relay
