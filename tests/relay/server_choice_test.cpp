// What the relay takes from a server it found by itself, without a server:
// the model it picks from a list, the ports it asks, and the words that tell
// the player how to choose otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relay/setup/model_choice.h"
#include "relay/setup/server_discovery.h"
#include "relay/setting_words.h"

namespace relay {
namespace {

TEST(ModelChoice, TheOnlyModelOrTheFirstChatModelIsTakenNeverAnEmbeddingModel) {
    struct Case {
        std::vector<std::string> models;
        std::optional<std::string> taken;
        bool only;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, false},
        {{"llama3.2:latest"}, "llama3.2:latest", true},
        {{"nomic-embed-text:latest", "llama3.2:latest", "qwen2.5:7b"}, "llama3.2:latest", false},
        {{"text-embedding-nomic-embed-text-v1.5", "qwen2.5-7b-instruct"}, "qwen2.5-7b-instruct", false},
        {{"BAAI/bge-m3", "jina-reranker-v2", "whisper-1", "mistralai/Mistral-7B-Instruct-v0.3"},
         "mistralai/Mistral-7B-Instruct-v0.3", false},
        {{"all-minilm:latest", "mxbai-embed-large"}, std::nullopt, false},
        // The only model is taken whatever its name: the server answers with it or says why not.
        {{"nomic-embed-text"}, "nomic-embed-text", true},
    };
    for (const Case& c : cases) {
        const auto choice = chooseModel(c.models);
        ASSERT_EQ(choice.has_value(), c.taken.has_value()) << (c.models.empty() ? "" : c.models.front());
        if (!choice) continue;
        EXPECT_EQ(choice->name, *c.taken);
        EXPECT_EQ(choice->only, c.only) << choice->name;
    }
}

TEST(LocalServers, TheDefaultPortsAreAskedInOrderAndTestsCanMoveThem) {
    const auto defaults = localServers(std::nullopt);
    ASSERT_TRUE(defaults);
    std::vector<int> ports;
    for (const LocalServer& server : *defaults) ports.push_back(server.port);
    EXPECT_EQ(ports, (std::vector<int>{11434, 1234, 8080, 5000, 8000, 1337}));
    EXPECT_EQ(defaults->front().name, "Ollama");

    const auto moved = localServers("40001,40002");
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->size(), 2u);
    EXPECT_EQ(moved->at(0).port, 40001);
    EXPECT_EQ(moved->at(1).name, "LM Studio");
    for (const char* wrong : {"", "x", "1,,2", "65536", "80 ", "-1"}) EXPECT_FALSE(localServers(std::string(wrong))) << wrong;
}

TEST(SettingWords, ByHandTheOptionFromAStarterItsLine) {
    const std::optional<std::string> byHand;
    EXPECT_EQ(settingWords(Setting::kModel, byHand), "--model NAME");
    EXPECT_EQ(settingWords(Setting::kUpstreamTimeout, byHand), "--upstream-timeout MS");
    EXPECT_EQ(settingWords(Setting::kModel, "start-relay.bat"), "the line set MODEL= in start-relay.bat");
    EXPECT_EQ(settingWords(Setting::kUpstream, "start-relay.sh"), "the line UPSTREAM= in start-relay.sh");
    EXPECT_EQ(settingWords(Setting::kKeyVariable, "start-relay.bat"), "the line set KEY_VARIABLE= in start-relay.bat");
    // A name the lines cannot show whole is not shown: the option is.
    EXPECT_EQ(settingWords(Setting::kModel, "my \"relay\".bat"), "--model NAME");
    EXPECT_EQ(settingWords(Setting::kModel, std::string(41, 'a')), "--model NAME");
}

}  // namespace
}  // namespace relay
