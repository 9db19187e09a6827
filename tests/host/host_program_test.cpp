// quiplark-host as a process: what it prints on its two output streams and
// how it ends, for good input and for bad.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

const std::regex kLoadLine(R"(\[console\] Quiplark debug mode enabled \[onLoad \(plugin/Quiplark\.cpp:[0-9]+\)\])");

// The HTTP figures the host prints at exit when the plugin sent nothing.
const char* const kNoRequestsLine = "http: 0 requests, 0 answered, 0 failed, no answer to time\n";

ProgramResult runHost(std::vector<std::string> arguments, const std::string& input) {
    return runProgram(builtHostPath(), arguments, input);
}

void expectOnlyConsoleAndChatLines(const std::string& out) {
    for (const std::string& line : linesOf(out))
        EXPECT_TRUE(line.rfind("[console] ", 0) == 0 || line.rfind("[chat] ", 0) == 0 || line.rfind("[match] ", 0) == 0)
            << line;
}

TEST(HostProgramTest, EmptyInputPrintsTheLoadLineAndExitsZero) {
    ProgramResult result = runHost({"--no-config"}, "");
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_TRUE(std::regex_match(lines[0], kLoadLine)) << lines[0];
    EXPECT_EQ(result.err, kNoRequestsLine);
}

TEST(HostProgramTest, VariableAloneIsPrintedAndItsValueIsSavedForTheNextRun) {
    TempFolder folder;
    const std::string config = folder.file("host.cfg");
    ProgramResult first = runHost({"--config", config}, "seed\nseed 7\nseed\n");
    ASSERT_TRUE(first.exited) << first.err;
    EXPECT_EQ(first.status, 0) << first.err;
    std::vector<std::string> lines = linesOf(first.out);
    ASSERT_EQ(lines.size(), 3u) << first.out;
    EXPECT_EQ(lines[1], "[console] seed = 1");
    EXPECT_EQ(lines[2], "[console] seed = 7");

    ProgramResult second = runHost({"--config", config}, "seed\n");
    lines = linesOf(second.out);
    ASSERT_EQ(lines.size(), 2u) << second.out;
    EXPECT_EQ(lines[1], "[console] seed = 7");
    EXPECT_EQ(second.err, kNoRequestsLine);
}

TEST(HostProgramTest, UnknownNameGetsAClearMessageAndTheHostGoesOn) {
    ProgramResult result = runHost({"--no-config"}, "frobnicate now\nseed\n");
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("unknown command or variable: frobnicate"), std::string::npos) << result.err;
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[1], "[console] seed = 1");
}

// A session of host and plugin commands, good and bad, that sends no request.
TEST(HostProgramTest, StandardOutputHoldsOnlyConsoleAndChatLines) {
    const std::string input =
        "help\n"
        "match_start Ada Zephyr\n"
        "SendMe hello there\n"
        "SendAI \"quoted words\"\n"
        "bogus\n"
        "match_end extra\n"
        "system_prompt\n"
        "TestCommand\n"
        "wait 5\n"
        "match_end\n"
        "quit\n"
        "SendAI after quit\n";
    ProgramResult result = runHost({"--no-config"}, input);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    expectOnlyConsoleAndChatLines(result.out);
    EXPECT_NE(result.out.find("[chat] Ada: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("quoted words\n"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("after quit"), std::string::npos) << "lines after quit are not read";
    EXPECT_NE(result.err.find("unknown command or variable: bogus"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("usage: match_end"), std::string::npos) << result.err;
}

TEST(HostProgramTest, ExecFilesRunInOrderBeforeStandardInput) {
    TempFolder folder;
    std::ofstream(folder.file("first")) << "SendAI one\nSendAI two\n";
    std::ofstream(folder.file("second")) << "SendAI three\n";
    ProgramResult result =
        runHost({"--no-config", "--exec", folder.file("first"), "--exec", folder.file("second")}, "SendAI four\n");
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> chat;
    for (const std::string& line : linesOf(result.out))
        if (line.rfind("[chat] ", 0) == 0) chat.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(chat, (std::vector<std::string>{"one", "two", "three", "four"})) << result.out;
}

struct BadStart {
    std::string name;
    std::vector<std::string> arguments;  // "@FOLDER" stands for the test's temporary folder
    std::string message;                 // "@FOLDER" likewise
    bool pluginLoads = false;            // the failure comes after the load line
};

std::ostream& operator<<(std::ostream& out, const BadStart& c) { return out << c.name; }

std::string withFolder(std::string text, const std::string& folder) {
    for (std::size_t at; (at = text.find("@FOLDER")) != std::string::npos;) text.replace(at, 7, folder);
    return text;
}

class BadStartTest : public ::testing::TestWithParam<BadStart> {};

TEST_P(BadStartTest, GivesAClearMessageAndExitStatusTwo) {
    TempFolder folder;
    const std::string base = folder.file("");
    std::ofstream(folder.file("notes.txt")) << "These are notes, not a module.\n";
    std::vector<std::string> arguments = {"--no-config"};
    for (const std::string& argument : GetParam().arguments) arguments.push_back(withFolder(argument, base));

    ProgramResult result = runHost(arguments, "seed\nSendAI never\n");
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("quiplark-host: " + withFolder(GetParam().message, base)), std::string::npos)
        << result.err;
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), GetParam().pluginLoads ? 1u : 0u) << result.out;
    if (GetParam().pluginLoads) {
        EXPECT_TRUE(std::regex_match(lines[0], kLoadLine)) << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadStartTest,
    ::testing::Values(
        BadStart{"MissingModule", {"--module", "@FOLDERmissing.so"}, "no plugin module at @FOLDERmissing.so"},
        BadStart{"TextFile", {"--module", "@FOLDERnotes.txt"}, "cannot load @FOLDERnotes.txt as a plugin module: "},
        BadStart{"Folder", {"--module", "@FOLDER"}, "cannot load @FOLDER as a plugin module: "},
        BadStart{"NoExports",
                 {"--module", QUIPLARK_NO_EXPORTS_MODULE},
                 std::string(QUIPLARK_NO_EXPORTS_MODULE) + " is not a plugin module: it does not export exports"},
        BadStart{"OtherInterfaceVersion",
                 {"--module", QUIPLARK_WRONG_VERSION_MODULE},
                 std::string(QUIPLARK_WRONG_VERSION_MODULE) + " is built for plugin interface 94; this host speaks 95"},
        BadStart{"MissingExecFile", {"--exec", "@FOLDERnone.txt"}, "cannot read --exec file @FOLDERnone.txt", true},
        BadStart{"UnknownOption", {"--frobnicate"}, "unknown option --frobnicate"},
        BadStart{"OptionWithoutValue", {"--module"}, "--module needs a value"}),
    [](const ::testing::TestParamInfo<BadStart>& test) { return test.param.name; });

}  // namespace
}  // namespace quiplark_test
