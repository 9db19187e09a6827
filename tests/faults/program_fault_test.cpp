// quiplark-host as a user runs it, against every fault of the completion test
// server: it answers "SendMessage" with exactly one chat reply or exactly one
// console line, exits normally once the request has ended, and saves an
// intact history.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "completion_server.h"
#include "fault_cases.h"
#include "stored_form.h"
#include "tests/support/programs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

std::string savedHistory(const std::string& configPath) {
    std::ifstream in(configPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json saved = nlohmann::json::parse(text.str());
    return saved.at("message_json_string").get<std::string>();
}

class ProgramFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ProgramFaultTest, OneOutcomeThenANormalExit) {
    const FaultCase& faultCase = GetParam();
    CompletionServer server;
    server.start();
    server.queue(Reply::withFault(faultCase.fault));
    TempFolder folder;
    const std::string config = folder.file("host.cfg");

    const ProgramResult result = runProgram(
        builtHostPath(),
        {"--config", config, "--server", server.url(), "--http-timeout", std::to_string(faultCase.timeout.count()),
         "--idle-wait", "120000"},
        "match_start Ada Zephyr\nSendMessage hello there\n");

    ASSERT_TRUE(result.exited) << "killed by signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err.find("outstanding"), std::string::npos) << result.err;
    std::size_t failures = 0, replies = 0;
    for (const std::string& line : linesOf(result.out)) {
        failures += line.rfind("[console] ", 0) == 0 && isFailureLine(line.substr(10)) ? 1 : 0;
        replies += line.rfind("[chat] Zephyr: ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(failures + replies, 1u) << result.out.substr(0, 2000);
    EXPECT_EQ(replies, faultCase.delivered ? 1u : 0u);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(isStoredHistory(savedHistory(config)));
}

INSTANTIATE_TEST_SUITE_P(AllFaults, ProgramFaultTest, ::testing::ValuesIn(kFaultCases), caseName);

// A reply whose JSON nests 200,000 deep, beside its text and as the whole body:
// the host reads it without ending on its stack, answers once and exits.
TEST(ProgramDeepReplyTest, AReplyNestedFarPastAnyRealOneGivesOneOutcomeThenANormalExit) {
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const std::string beside = R"({"choices": [{"message": {"role": "assistant", "content": "Nice shot!", "extra": )" + deep + "}}]}";
    for (const std::string& body : {beside, deep}) {
        CompletionServer server;
        server.start();
        server.queue(Reply::raw(body));
        TempFolder folder;
        const ProgramResult result = runProgram(builtHostPath(), {"--config", folder.file("host.cfg"), "--server", server.url()},
                                                "match_start Ada Zephyr\nSendMessage hello there\n");
        ASSERT_TRUE(result.exited) << "killed by signal " << result.signal << "\n" << result.err.substr(0, 2000);
        EXPECT_EQ(result.status, 0) << result.err.substr(0, 2000);
        std::size_t outcomes = 0;
        for (const std::string& line : linesOf(result.out))
            outcomes += line.rfind("[chat] Zephyr: ", 0) == 0 || (line.rfind("[console] ", 0) == 0 && isFailureLine(line.substr(10)));
        EXPECT_EQ(outcomes, 1u) << result.out.substr(0, 2000);
    }
}

}  // namespace
}  // namespace quiplark_test
