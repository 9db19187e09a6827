// quiplark-relay's command line, read without starting it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "relay/face/caller_face.h"
#include "relay/options.h"

namespace relay {
namespace {

// Calls parseRelayOptions and helpText in the test's own process, so no relay starts and no real
// environment variable is read. Arguments go in as a list and the environment as a function made
// by environmentWith; what comes back holds either the options or one error text. The accepting
// tests compare fields, the refusing one looks for a piece of the message. This key is planted in
// arguments and variables so that a refusal which repeated it would be caught.
const std::string kKey = "sk-test-options-5c2e";

// The returned function owns a copy of the map, so it can be called after the caller's temporary
// map is gone. A name that is not in the map gives nullopt, while one set to a blank gives that
// blank: unset and empty stay two different inputs for the parser.
Environment environmentWith(std::map<std::string, std::string> variables) {
    return [variables](const std::string& name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

TEST(RelayOptions, ReadsEveryFlagInBothForms) {
    // Flags with a space and flags with an equals sign are mixed on purpose, and the last three
    // are switches without a value.
    const auto options = parseRelayOptions({"--port", "5002", "--upstream=https://api.example.com/v1/", "--model", "llama3.2",
                                            "--api-key-env", "KEY", "--temperature-scale=0.02", "--upstream-timeout", "300",
                                            "--log-requests", "--system-prompt=persona.txt", "--latest-only", "--quiet", "--check"},
                                           environmentWith({{"KEY", "  " + kKey + "\n"}}));
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->port, 5002);
    // The base is the origin alone: the path "/v1/" of the URL given above is not part of it.
    EXPECT_EQ(options->upstream.base, "https://api.example.com");
    EXPECT_EQ(options->rewrite.model, "llama3.2");
    EXPECT_EQ(options->apiKey, kKey);  // blanks around it dropped
    EXPECT_EQ(options->apiKeyVariable, "KEY");  // named in messages instead of the key
    EXPECT_EQ(options->rewrite.temperatureScale, 0.02);
    // The count is in milliseconds: 300 here, and 60000 for the default minute in the test of the
    // defaults.
    EXPECT_EQ(options->upstreamTimeout.count(), 300);
    EXPECT_TRUE(options->logRequests);
    EXPECT_EQ(options->systemPromptFile, "persona.txt");
    EXPECT_FALSE(options->rewrite.systemPrompt);  // the file is read when the relay starts, not here
    EXPECT_TRUE(options->latestOnly);
    EXPECT_TRUE(options->quiet);
    EXPECT_TRUE(options->check);
}

// Ties the help to the usage text: the names are taken from the usage itself, so an option added
// there without a help line of its own fails here.
TEST(RelayOptions, TheHelpHasALineForEveryOptionOfTheUsage) {
    const std::string usage = kUsage;
    const std::string help = helpText();
    EXPECT_EQ(help.rfind(usage, 0), 0u);
    std::size_t options = 0;
    // `at` stands on the bracket, so the name starts one past it and ends before the next space or
    // closing bracket. For "[--port N]" at 0 the space is at 7, and 7 - 0 - 1 = 6 characters give
    // "--port".
    for (auto at = usage.find("[--"); at != std::string::npos; at = usage.find("[--", at + 1), ++options) {
        const std::string name = usage.substr(at + 1, usage.find_first_of(" ]", at) - at - 1);
        // The line break and two spaces in front and the space behind make this a line that starts
        // with exactly this name. A mention inside another option's text, or a longer name with
        // the same beginning, does not count.
        EXPECT_NE(help.find("\n  " + name + " "), std::string::npos) << name;
    }
    // The loop sees just the names that directly follow a bracket, so this line is asked for by
    // itself.
    EXPECT_NE(help.find("\n  --upstream URL "), std::string::npos);
    // Without a lower bound the test would pass with nothing checked if the usage stopped writing
    // its options in brackets.
    EXPECT_GE(options, 7u);
}

TEST(RelayOptions, DefaultsArePort5001AMinuteAndNoRewrite) {
    const auto options = parseRelayOptions({"--upstream", "http://127.0.0.1:11434"}, environmentWith({}));
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->port, 5001);
    EXPECT_EQ(options->upstreamTimeout.count(), 60000);
    // Joined with "or", so a single one that is set fails the line, though the failure does not
    // say which. It asks whether a value is there at all, not what it is.
    EXPECT_FALSE(options->rewrite.model || options->rewrite.temperatureScale || options->apiKey || options->systemPromptFile);
    EXPECT_FALSE(options->latestOnly || options->quiet || options->logRequests || options->check);
    EXPECT_FALSE(options->findUpstream);
    EXPECT_FALSE(options->starter);
}

// A missing --upstream is no error: parsing succeeds and leaves a mark that the upstream is still
// to be found. The starter's name comes from an environment variable, not from a flag.
TEST(RelayOptions, WithoutAnUpstreamItLooksForOneAndAStarterNamesItself) {
    const auto options = parseRelayOptions({"--model", "llama3.2"}, environmentWith({{"QUIPLARK_STARTER", "start-relay.bat"}}));
    ASSERT_TRUE(options) << options.error();
    EXPECT_TRUE(options->findUpstream);
    EXPECT_EQ(options->starter, "start-relay.bat");
}

TEST(RelayOptions, RefusesWhatItCannotUseWithOneMessageAndNeverTheKey) {
    const std::vector<std::string> up = {"--upstream", "http://127.0.0.1:9"};
    // Puts a usable upstream in front, so the case fails for its own flag and not for a missing or
    // bad upstream. It also fixes the positions: the upstream takes arguments 1 and 2, hence
    // "argument 3" in the last two cases.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = up;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        std::string error;
    };
    const std::vector<Case> cases = {
        {with({"--api-key-env", "KEY"}), {}, "--api-key-env KEY: the environment variable KEY is unset or empty"},
        {with({"--api-key-env", "KEY"}), {{"KEY", " "}}, "is unset or empty"},
        {with({"--api-key-env", "KEY"}), {{"KEY", kKey + "\nX-Other: 1"}}, "cannot go in an HTTP header"},
        {{"--upstream", "http://user:" + kKey + "@127.0.0.1:9"}, {}, "must not hold a user name or password"},
        {{"--upstream", "ftp://127.0.0.1:9"}, {}, "must be an http:// or https:// URL"},
        {{"--upstream", "127.0.0.1:9?key=" + kKey}, {}, "must be an http:// or https:// URL"},
        {with({"--temperature-scale", "0"}), {}, "--temperature-scale must be a number above 0"},
        {with({"--temperature-scale=-1"}), {}, "--temperature-scale must be a number above 0"},
        {with({"--temperature-scale", "1e3"}), {}, "--temperature-scale must be a number above 0"},
        {with({"--upstream-timeout", "0"}), {}, "--upstream-timeout must be an integer from 1 to 2147483647"},
        {with({"--port", "65536"}), {}, "--port must be an integer from 0 to 65535"},
        {with({"--threads", "2"}), {}, "unknown option --threads"},
        {with({"--model"}), {}, "--model needs a value"},
        {with({"--system-prompt"}), {}, "--system-prompt needs a value"},
        {with({"--latest-only=yes"}), {}, "unknown option --latest-only"},
        // Every value is checked before it is used: one line, no usage.
        {with({"--model", "llama\xC3"}), {}, "--model's value is not UTF-8 text (at byte 5)"},
        {with({"--model=\xFF"}), {}, "--model's value is not UTF-8 text (at byte 0)"},
        {with({"--model", "a\nb"}), {}, "--model's value holds a control character (at byte 1)"},
        {with({"--model", std::string("a\0b", 3)}), {}, "--model's value holds a control character (at byte 1)"},
        {{"--upstream", "http://h\xE9st:1"}, {}, "--upstream's value is not UTF-8 text (at byte 8)"},
        {with({"--api-key-env", "K\x7f"}), {{"K\x7f", kKey}}, "--api-key-env's value holds a control character (at byte 1)"},
        {with({"--system-prompt", "p\r.txt"}), {}, "--system-prompt's value holds a control character (at byte 1)"},
        {with({"--log-file", "relay\t.log"}), {}, "--log-file's value holds a control character (at byte 5)"},
        {with({"--mod\xE9l"}), {}, "argument 3 is not UTF-8 text (at byte 5)"},
        {with({"\x1b[2J"}), {}, "argument 3 holds a control character (at byte 0)"},
    };
    for (const Case& c : cases) {
        const auto options = parseRelayOptions(c.arguments, environmentWith(c.environment));
        ASSERT_FALSE(options) << c.error;
        EXPECT_NE(options.error().find(c.error), std::string::npos) << options.error();
        // Checked for each case, also for those without a key in them, so a new case that carries
        // the key is covered without further work.
        EXPECT_EQ(options.error().find(kKey), std::string::npos) << options.error();
        if (c.error.find(" at byte ") != std::string::npos) {
            EXPECT_EQ(options.error(), c.error);
        }
    }
}

// File names are the system's (on Windows in its code page, which is not
// UTF-8): only a control character in them is refused.
TEST(RelayOptions, AFileNameMayHoldBytesThatAreNotUtf8) {
    const auto options = parseRelayOptions({"--upstream", "http://127.0.0.1:9", "--system-prompt", "J\xF6rg.txt", "--log-file=\xE9.log"},
                                           environmentWith({}));
    ASSERT_TRUE(options) << options.error();
    // The bytes must come back as they were given, neither refused nor converted, because the file
    // is later opened by this very name.
    EXPECT_EQ(options->systemPromptFile, "J\xF6rg.txt");
    EXPECT_EQ(options->logFile, "\xE9.log");
}

// The number is read from the default of FaceBounds, so changing the bound without the help, or
// the help without the bound, fails here.
TEST(RelayOptions, TheHelpStatesTheConnectionCap) {
    EXPECT_NE(helpText().find("at most " + std::to_string(FaceBounds{}.maxConnections) + " connections at once"), std::string::npos)
        << helpText();
}

}  // namespace
}  // namespace relay
