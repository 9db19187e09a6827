// The relay's chat lines for its troubles, without a server: which answer is
// which trouble, the lines a player reads (whole, in one chat line, without
// the key), the reply the plugin reads them from, their removal from the
// conversation, and once per kind until a completion comes back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "relay/trouble/answer_trouble.h"
#include "relay/trouble/told_lines.h"
#include "relay/trouble/trouble_memory.h"
#include "relay/trouble/trouble_reply.h"
#include "relay/trouble/trouble_words.h"

namespace relay {
namespace {

using common::HttpAnswer;
using common::HttpFailure;

// The key that stands in the options of these tests, and in one setup also as the model's name.
// Its text must stay distinctive: the line test searches for it whole, so a short or common word
// could turn up in a line by chance.
const std::string kKey = "sk-test-trouble-7e21c4";

// An answer that did arrive: kNone says the transport had no failure, so troubleIn has to judge by
// status, type and body. The type defaults to JSON, and a case names one only where it matters,
// such as text/html with status 200.
HttpAnswer answered(int status, std::string body, std::string type = "application/json") {
    return HttpAnswer{status, std::move(type), std::move(body), HttpFailure::kNone, ""};
}
// The opposite of answered: status 0 with no type and no body, so the failure and its reason are
// all that troubleIn can go by.
HttpAnswer failed(HttpFailure failure, std::string reason = "") { return HttpAnswer{0, "", "", failure, std::move(reason)}; }

// A completion with one choice that holds a message. The case with an empty choices array below
// has the same status and type but counts as unreadable.
const std::string kCompletion =
    R"({"id":"c1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"Nice shot!"}}]})";

// The relay's options as most players start it: the plugin's model, no key, the default timeout.
TroubleWordsSetting playerSetting() { return {"code-llama", std::nullopt, "", std::chrono::milliseconds(60000), std::nullopt}; }

// The status alone does not settle the kind. A 404 is kModelUnknown when its body speaks of the
// model and kRefused when it is a plain "404 page not found", and a 200 is either no trouble or
// kUnreadable. An unreachable server is split by the reason's text: ECONNREFUSED and WinHTTP error
// 12029 mean kNotRunning, ENOTFOUND stays kUnreachable.
TEST(TroubleLine, EachAnswerThatIsNoCompletionIsItsTroubleAndACompletionIsNone) {
    struct Case {
        std::string name;
        HttpAnswer answer;
        std::optional<Trouble> trouble;
    };
    // Well-formed JSON, 100000 arrays deep, in 200000 bytes. A reader that recursed once per level
    // could run out of stack here, which would end the whole test program instead of failing one
    // case.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::vector<Case> cases = {
        {"a completion", answered(200, kCompletion), std::nullopt},
        {"a streamed answer", answered(200, "data: {}\n\n", "text/event-stream"), std::nullopt},
        {"an interim status", answered(101, ""), Trouble::kUnreadable},
        {"nothing listens", failed(HttpFailure::kUnreachable, "ECONNREFUSED (Connection refused)"), Trouble::kNotRunning},
        {"nothing listens, WinHTTP", failed(HttpFailure::kUnreachable, "WinHTTP error 12029"), Trouble::kNotRunning},
        {"an unknown host", failed(HttpFailure::kUnreachable, "ENOTFOUND (Could not resolve host)"), Trouble::kUnreachable},
        {"no answer in time", failed(HttpFailure::kTimedOut), Trouble::kTimedOut},
        {"an answer that broke off", failed(HttpFailure::kBrokenOff, "cut"), Trouble::kUnreadable},
        {"an answer too large", failed(HttpFailure::kTooLarge), Trouble::kUnreadable},
        {"401", answered(401, R"({"error":{"message":"Incorrect API key provided."}})"), Trouble::kKeyRefused},
        {"403", answered(403, "Forbidden", "text/plain"), Trouble::kKeyRefused},
        {"Ollama's unknown model", answered(404, R"({"error":{"message":"model \"code-llama\" not found, try pulling it first"}})"),
         Trouble::kModelUnknown},
        {"OpenAI's unknown model",
         answered(404, R"({"error":{"message":"The model `code-llama` does not exist","code":"model_not_found"}})"),
         Trouble::kModelUnknown},
        {"a temperature too high", answered(400, R"({"error":{"message":"temperature: 50 is greater than 2","param":"temperature"}})"),
         Trouble::kTemperatureRefused},
        {"another refusal", answered(422, R"({"detail":"max_tokens too large"})"), Trouble::kRefused},
        {"a wrong path", answered(404, "404 page not found", "text/plain"), Trouble::kRefused},
        {"a server failure", answered(500, R"({"error":"out of memory"})"), Trouble::kFailed},
        {"a web page", answered(200, "<html></html>", "text/html"), Trouble::kUnreadable},
        {"JSON without a choice", answered(200, R"({"id":"x","choices":[]})"), Trouble::kUnreadable},
        {"JSON nested past the bound", answered(200, deep), Trouble::kUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are optionals, so this fails in both directions: when a trouble is missed and
        // when a completion is taken for one.
        EXPECT_EQ(troubleIn(c.answer), c.trouble);
    }
}

TEST(TroubleLine, TheLinesForAnUnknownModelAndAStoppedServerSayWhatIsWrongAndWhatToDo) {
    // The options are changed step by step below, and each expectation depends on the changes made
    // before it. The kKeyRefused line without a key, for example, has to be checked before the key
    // is set.
    TroubleWordsSetting options = playerSetting();
    EXPECT_EQ(troubleLine(Trouble::kModelUnknown, options),
              "quiplark-relay: the model server has no model code-llama. Restart the relay with --model and a name it has.");
    // The same kind again with another model: only the name in the line may change, which shows
    // that it comes from the options and not from the server's answer.
    options.model = "llama3.2";
    EXPECT_EQ(troubleLine(Trouble::kModelUnknown, options),
              "quiplark-relay: the model server has no model llama3.2. Restart the relay with --model and a name it has.");
    EXPECT_EQ(troubleLine(Trouble::kNotRunning, options),
              "quiplark-relay: the model server is not running (connection refused). Start it, then chat again.");
    EXPECT_EQ(troubleLine(Trouble::kKeyRefused, options),
              "quiplark-relay: the model server wants a key. Restart the relay with --api-key-env naming the variable that holds it.");
    // With a key set, kKeyRefused reads differently: the server no longer wants a key but refuses
    // this one. The line names the variable that holds the key, not the key.
    options.apiKey = kKey;
    options.apiKeyVariable = "OPENAI_API_KEY";
    EXPECT_EQ(troubleLine(Trouble::kKeyRefused, options),
              "quiplark-relay: the model server refuses the key in OPENAI_API_KEY. Put its right key there, then restart the relay.");
    EXPECT_EQ(troubleLine(Trouble::kTimedOut, options),
              "quiplark-relay: no answer from the model server within 60000 ms. Try again, or allow more with --upstream-timeout.");
}

// A player who started the relay from a starter script edits its lines, not the relay's options.
TEST(TroubleLine, FromAStarterTheLinesNameTheStartersLinesNotTheOptions) {
    TroubleWordsSetting options = playerSetting();
    options.starter = "start-relay.bat";
    options.model = "llama3.2";
    const std::vector<std::pair<Trouble, std::string>> lines = {
        {Trouble::kModelUnknown, "the model server has no model llama3.2. Put a name it has in MODEL in start-relay.bat."},
        {Trouble::kTimedOut, "no answer from the model server within 60000 ms. Try again, or raise TIMEOUT in start-relay.bat."},
        {Trouble::kKeyRefused, "the model server wants a key. Name the variable that holds it in KEY_VARIABLE in start-relay.bat."},
    };
    for (const auto& [trouble, line] : lines) EXPECT_EQ(troubleLine(trouble, options), "quiplark-relay: " + line);
    // Going through the kinds by number needs the enumerators of Trouble to run from 0 to
    // kTroubleKinds - 1 without gaps. A new kind is then covered here without a new case.
    for (std::size_t kind = 0; kind < kTroubleKinds; ++kind) {
        const std::string line = troubleLine(static_cast<Trouble>(kind), options);
        // Two dashes would mean an option such as --model or --upstream-timeout, which a player
        // with a starter script does not type.
        EXPECT_EQ(line.find("--"), std::string::npos) << line;
    }
}

// The plugin strips non-ASCII bytes and double quotes and cuts at 120
// characters: every line must come through whole, whatever the player named.
TEST(TroubleLine, EveryLineReadsWholeInOneChatLineAndHoldsNoKey) {
    struct Setup {
        std::string name;
        std::optional<std::string> model;
        std::string variable;
        std::optional<std::string> starter = std::nullopt;
    };
    const std::vector<Setup> setups = {
        {"the plugin's model, no key", std::nullopt, ""},
        {"a model and a key", "llama3.2", "OPENAI_API_KEY"},
        {"a long model name", "hf.co/bartowski/Meta-Llama-3.1-8B-Instruct-GGUF:Q4_K_M-with-a-long-tail", "QUIPLARK_KEY"},
        {"a model with quotes and UTF-8", "mod\"\xC3\xA8le", "KEY"},
        {"the key as the model's name", kKey, "A_VERY_LONG_ENVIRONMENT_VARIABLE_NAME_FOR_THE_KEY_OF_THE_SERVER"},
        {"from the Windows starter", "llama3.2", "", "start-relay.bat"},
        {"from a starter with a long name", "hf.co/bartowski/Meta-Llama-3.1-8B-Instruct-GGUF:Q4_K_M-with-a-long-tail", "",
         "start-relay-with-my-own-long-name.sh"},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.name);
        TroubleWordsSetting options = playerSetting();
        // A setup without a model keeps code-llama from playerSetting.
        if (setup.model) options.model = *setup.model;
        options.starter = setup.starter;
        // An empty variable stands for a relay without a key, so these setups get the other
        // wording of kKeyRefused.
        if (!setup.variable.empty()) {
            options.apiKey = kKey;
            options.apiKeyVariable = setup.variable;
        }
        // The largest signed 32-bit number. Its ten digits make the timeout's line as long as such
        // a number can, five characters more than 60000 does.
        options.upstreamTimeout = std::chrono::milliseconds(2147483647);
        for (std::size_t kind = 0; kind < kTroubleKinds; ++kind) {
            const std::string line = troubleLine(static_cast<Trouble>(kind), options);
            // A long name has to be shortened to fit. The unknown-model line has 107 characters
            // with code-llama, which takes 10 of them; with the 71 characters of the long model
            // name the same wording would come to 168.
            EXPECT_LE(line.size(), 120u) << line;
            // Printable ASCII without the double quote. This also makes the size above a count of
            // characters, as each takes one byte.
            for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7f && c != '"') << line;
            // The setup whose model is named like the key matters most here: leaving out the
            // apiKey field is not enough, as the key also arrives through the model's name.
            EXPECT_EQ(line.find(kKey), std::string::npos) << line;
            // A shortened line must still be recognised as the relay's own.
            EXPECT_TRUE(isTroubleLine(line)) << line;
        }
    }
}

// Each kind has its own name and its own line: two kinds that read the same
// would tell the player the wrong trouble.
TEST(TroubleLine, EveryKindHasANameAndALineOfItsOwn) {
    // A set keeps equal texts once, so two kinds that share a name or a line leave fewer entries
    // than there are kinds.
    std::set<std::string> names;
    std::set<std::string> lines;
    for (std::size_t kind = 0; kind < kTroubleKinds; ++kind) {
        names.insert(troubleName(static_cast<Trouble>(kind)));
        lines.insert(troubleLine(static_cast<Trouble>(kind), playerSetting()));
    }
    EXPECT_EQ(names.size(), kTroubleKinds);
    EXPECT_EQ(lines.size(), kTroubleKinds);
}

TEST(TroubleLine, TheReplyIsAChatCompletionWhoseFirstChoiceIsTheLine) {
    const std::string line = troubleLine(Trouble::kNotRunning, playerSetting());
    // The reply is parsed back before it is compared, so the content must match the line after
    // JSON escaping is undone. Malformed JSON or a missing field throws, which fails the test too.
    const Json reply = Json::parse(troubleReply(line));
    EXPECT_TRUE(reply.at("id").is_string());  // the plugin reads it before the content
    EXPECT_EQ(reply.at("object"), "chat.completion");
    EXPECT_EQ(reply.at("choices").at(0).at("message").at("role"), "assistant");
    EXPECT_EQ(reply.at("choices").at(0).at("message").at("content"), line);
}

TEST(TroubleLine, OnlyTheRelaysOwnAssistantLinesLeaveTheConversation) {
    const std::string line = troubleLine(Trouble::kModelUnknown, playerSetting());
    const Json system = {{"role", "system"}, {"content", "Be brief."}};
    const Json goal = {{"role", "user"}, {"content", "Your human opponent scored a goal!"}};
    const Json told = {{"role", "assistant"}, {"content", line}};
    // Neither this wording nor its model equals the current line, so removal cannot rest on
    // comparing with the line the relay would write now.
    const Json earlierRun = {{"role", "assistant"}, {"content", "quiplark-relay: the model server has no model mistral. Restart."}};
    const Json reply = {{"role", "assistant"}, {"content", "Nice shot!"}};
    const Json quoted = {{"role", "user"}, {"content", line}};  // the player typed it: theirs, it stays
    Json body = {{"model", "code-llama"}, {"messages", {system, goal, told, goal, earlierRun, reply, quoted}}};
    EXPECT_TRUE(dropTroubleLines(body));
    // The two equal goal messages both stay, and the order of the rest is kept: removal goes by
    // role and content, not by duplicates or position.
    EXPECT_EQ(body.at("messages"), Json({system, goal, goal, reply, quoted}));
    // The result says whether something was removed. A second pass finds nothing, returns false
    // and leaves the messages as they are.
    EXPECT_FALSE(dropTroubleLines(body));
    EXPECT_EQ(body.at("messages"), Json({system, goal, goal, reply, quoted}));
}

TEST(TroubleLine, EachKindIsToldOnceUntilACompletionClearsThem) {
    TroubleMemory memory;
    EXPECT_TRUE(memory.firstOf(Trouble::kModelUnknown));
    EXPECT_FALSE(memory.firstOf(Trouble::kModelUnknown));
    EXPECT_TRUE(memory.firstOf(Trouble::kNotRunning));  // another kind is told
    // Telling another kind in between does not make this one new again: the memory holds more than
    // the last kind told.
    EXPECT_FALSE(memory.firstOf(Trouble::kModelUnknown));
    // Clearing forgets both kinds at once, so each of them counts as a first again.
    memory.clear();
    EXPECT_TRUE(memory.firstOf(Trouble::kModelUnknown));
    EXPECT_TRUE(memory.firstOf(Trouble::kNotRunning));
}

}  // namespace
}  // namespace relay
