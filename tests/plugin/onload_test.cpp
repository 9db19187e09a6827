// onLoad as the host runs it on the loaded module: the load line, the four
// console variables, the stored prompt and history, and the order of every
// registration.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "standin/host.h"
#include "tests/support/temp_folder.h"
#include "tests/plugin/module_copy.h"
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

// Starts a new host for each test through the fixture's load(), then compares what that host
// recorded with expected values: console texts, variables, registration history and the settings
// window. load() must come first, because host_ is empty until then and both value() and the tests
// dereference it. The prompt is spelled out here in full, while the load line's number is looked
// up in the plugin's source at run time.
const std::string kBuiltinPrompt =
    "You are an elite AI player in the car soccer game Rocket League. "
    "You are playing a 1v1 match against a human player. "
    "You will send short chat messages to your human opponent in response to what happens in the game. "
    "Respond to the human player with brief messages no more than 12 words long.";

// The comparison is of exact text: dump(2) indents by two spaces, and nlohmann::json sorts object
// keys, so "content" comes before "role".
std::string oneMessageHistory(const std::string& prompt) {
    return nlohmann::json::array({{{"content", prompt}, {"role", "system"}}}).dump(2);
}

// The line of plugin/Quiplark.cpp that writes the load line.
int loadLineCallLine() {
    std::ifstream source(projectPath("plugin/Quiplark.cpp"));
    std::string text;
    // Counting starts at 1, as compilers number lines. The call must stand on one source line in
    // exactly this spelling; otherwise, or if the file cannot be opened, the result is -1.
    for (int number = 1; std::getline(source, text); ++number)
        if (text.find("debugLogLine(\"Quiplark debug mode enabled\")") != std::string::npos) return number;
    return -1;
}

class OnLoadTest : public ::testing::Test {
protected:
    // Loads the built module into a host reading `configPath` (none if empty).
    void load(const std::string& configPath = "") {
        standin::HostOptions options = quietHostOptions();
        options.configPath = configPath;
        host_ = std::make_unique<standin::Host>(options);
        const common::Done loaded = host_->loadPlugin(builtModulePath());
        // A failed ASSERT here returns from load() only; the calling test runs on.
        ASSERT_TRUE(loaded) << loaded.error();
    }

    std::string value(const std::string& name) {
        standin::Variable* variable = host_->variables().find(name);
        // The marker keeps a missing variable apart from one whose value is empty.
        return variable ? host_->variables().get(*variable) : "<unregistered>";
    }

    std::unique_ptr<standin::Host> host_;
};

TEST_F(OnLoadTest, WritesExactlyTheLoadLineWithItsLocation) {
    load();
    const int line = loadLineCallLine();
    ASSERT_GT(line, 0);
    const std::string expected = "Quiplark debug mode enabled [onLoad (plugin/Quiplark.cpp:" +
                                 std::to_string(line) + ")]";  // relative to the repository on every machine
    // Comparing the whole list makes an extra console text fail as well as a missing one.
    EXPECT_EQ(host_->console().consoleTexts(), std::vector<std::string>{expected});
    EXPECT_TRUE(host_->console().chatLines().empty());
}

TEST_F(OnLoadTest, RegistersTheFourVariablesWithTheirSettings) {
    load();
    struct Expected {
        std::string name;
        std::string defaultValue;  // "<integer>": any integer text
        std::string description;
    };
    // These are defaults, not current values: system_prompt has an empty default even though
    // onLoad stores the prompt in it.
    const Expected table[] = {
        {"message_json_string", "[]", ""},
        {"system_prompt", "", ""},
        {"temperature", "<integer>", "Temperature to use for OpenAI API request"},
        {"seed", "1", "Seed to use for OpenAI API request"},
    };
    for (const Expected& expected : table) {
        SCOPED_TRACE(expected.name);
        const standin::Variable* variable = host_->variables().find(expected.name);
        ASSERT_NE(variable, nullptr);
        // regex_match must cover the whole text, so "-12" passes and "0.7" does not.
        if (expected.defaultValue == "<integer>")
            EXPECT_TRUE(std::regex_match(variable->defaultValue, std::regex("-?[0-9]+"))) << variable->defaultValue;
        else
            EXPECT_EQ(variable->defaultValue, expected.defaultValue);
        EXPECT_EQ(variable->description, expected.description);
        EXPECT_TRUE(variable->searchable);
        EXPECT_FALSE(variable->hasMin);
        EXPECT_EQ(variable->min, 0.0f);
        EXPECT_FALSE(variable->hasMax);
        EXPECT_EQ(variable->max, 0.0f);
        EXPECT_TRUE(variable->saved);
    }
    EXPECT_EQ(value("temperature"), host_->variables().find("temperature")->defaultValue);
    EXPECT_EQ(value("seed"), "1");
}

TEST_F(OnLoadTest, StoresTheBuiltinPromptAndItsOneMessageHistory) {
    load();
    // Guards the literal above, where a space lost between two joined pieces would be hard to see.
    ASSERT_EQ(kBuiltinPrompt.size(), 290u);
    EXPECT_EQ(value("system_prompt"), kBuiltinPrompt);
    EXPECT_EQ(value("message_json_string"), oneMessageHistory(kBuiltinPrompt));
}

// Saved values reach the variables at registration; the prompt store of
// onLoad then replaces the saved prompt and, through its change handler,
// the saved history. The other two keep their saved values.
TEST_F(OnLoadTest, PromptAndHistoryReplaceSavedValues) {
    TempFolder folder;
    const std::string config = folder.file("host.cfg");
    // The unnamed stream is destroyed at the end of this statement, so the file is written out and
    // closed before load() reads it.
    std::ofstream(config) << nlohmann::json{
        {"system_prompt", "Speak only in riddles."},
        {"message_json_string", oneMessageHistory("Speak only in riddles.")},
        {"temperature", "77"},
        {"seed", "4242"},
    }.dump();

    load(config);
    EXPECT_EQ(value("system_prompt"), kBuiltinPrompt);
    EXPECT_EQ(value("message_json_string"), oneMessageHistory(kBuiltinPrompt));
    EXPECT_EQ(value("temperature"), "77");
    // 4242 differs from the default of 1, so this also shows that the file was read.
    EXPECT_EQ(value("seed"), "4242");
    // host_ belongs to the fixture and would outlive the local folder, so the host is ended here
    // first.
    host_.reset();
}

TEST_F(OnLoadTest, CommandsAndHooksComeAfterTheVariablesAndTestCommandLast) {
    load();
    const std::vector<std::string> expected = {
        "cvar message_json_string",
        "cvar system_prompt",
        "cvar temperature",
        "cvar seed",
        "notifier MakeRequest",
        "notifier SendMessage",
        "notifier SendAI",
        "notifier SendMe",
        "hook Function TAGame.GFxHUD_TA.HandleStatTickerMessage",
        "hook Function TAGame.GFxHUD_TA.HandleStatEvent",
        "hook Function TAGame.GameMetrics_TA.StartRound",
        "notifier TestCommand",
    };
    EXPECT_EQ(host_->registry().history(), expected);
}

TEST_F(OnLoadTest, PromptChangeHandlerStaysAttached) {
    load();
    // The quotes keep both words in one value; the history must then follow without another
    // onLoad.
    host_->runLine("system_prompt \"Be terse.\"");
    EXPECT_EQ(value("system_prompt"), "Be terse.");
    EXPECT_EQ(value("message_json_string"), oneMessageHistory("Be terse."));
}

TEST_F(OnLoadTest, HostReachesTheSettingsWindowPart) {
    load();
    ASSERT_TRUE(host_->plugin());
    EXPECT_TRUE(host_->plugin()->cvarManager);
    EXPECT_TRUE(host_->plugin()->gameWrapper);
    BakkesMod::Plugin::PluginSettingsWindow* window = host_->settingsWindow();
    ASSERT_NE(window, nullptr);
    // The std::string makes this a comparison of text rather than of pointers.
    EXPECT_EQ(window->GetSettingsName(), std::string(host_->module()->record().typeName));
}

}  // namespace
}  // namespace quiplark_test
