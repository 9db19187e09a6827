// quiplark-host --gui under a virtual X display, as a user runs it: the
// window plays the same input as the console mode, a screenshot shows the
// played match, the window fits a small screen, and quit closes it.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "completion_server.h"
#include "tests/e2e/host_process.h"
#include "tests/support/hosted_plugin.h"
#include "tests/support/temp_folder.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;

// Generous: a bound that only guards against a hang.
constexpr auto kExitBound = 90s;

// Entries far enough apart that each reply is printed before the next entry
// is played, so the output's order is the same in every run.
const char* const kMatch = R"({ "players": { "human": "Ada", "bot": "Zephyr" },
  "entries": [
    { "at_ms": 100, "event": "stat", "name": "FirstTouch", "player": "human" },
    { "at_ms": 700, "type": "SendMessage good luck" },
    { "at_ms": 1300, "event": "goal", "player": "human" },
    { "at_ms": 1900, "event": "ticker", "name": "Demolish", "receiver": "bot", "victim": "human" } ] })";

// quiplark-host under xvfb-run, on a screen of `screen` ("WxHxD") when
// given. In a sanitizer build the OpenGL driver's own allocations, made in
// a library already unloaded at exit, would read as leaks of the host.
ProcessResult runWindowedHost(const std::vector<std::string>& arguments, const std::string& input,
                              const std::string& screen = "") {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> command = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0",
                                        "xvfb-run", "-a"};
    if (!screen.empty()) command.insert(command.end(), {"-s", "-screen 0 " + screen});
    command.push_back(builtHostPath());
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess host("env", command);
    host.type(input);
    return host.finish(kExitBound);
}

using ChatLine = std::pair<std::string, std::string>;

class WindowProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.start();
        writeFile(folder_.file("match.json"), kMatch);
    }

    std::vector<std::string> matchArguments() const {
        return {"--no-config", "--match", folder_.file("match.json"), "--server", server_.url()};
    }
    std::vector<std::string> screenshotArguments() const {
        std::vector<std::string> arguments = matchArguments();
        arguments.insert(arguments.end(), {"--gui", "--screenshot", png()});
        return arguments;
    }
    std::string png() const { return folder_.file("window.png"); }

    CompletionServer server_;
    TempFolder folder_;
};

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) kept.push_back(line);
    return kept;
}

TEST_F(WindowProgramTest, AScreenshotRunPrintsWhatTheConsoleModePrints) {
    const std::string input = "wait 600\nmatch_start Ada Zephyr\nSendMessage still here\n";
    const ProcessResult console = runHost(matchArguments(), input, kExitBound);
    ASSERT_TRUE(console.exited && console.status == 0) << console.err;
    const ProcessResult windowed = runWindowedHost(screenshotArguments(), input);
    ASSERT_TRUE(windowed.exited) << windowed.err;
    ASSERT_EQ(windowed.status, 0) << windowed.err;

    // The same lines of each kind in the same order; how replies fall between
    // the match's lines depends on the machine's load, not on the window.
    for (const char* prefix : {"[console] ", "[chat] ", "[match] "})
        EXPECT_EQ(linesStartingWith(linesOf(windowed.out), prefix), linesStartingWith(linesOf(console.out), prefix))
            << prefix;
    for (const std::string& line : linesOf(windowed.out))
        EXPECT_TRUE(line.rfind("[console] ", 0) == 0 || line.rfind("[chat] ", 0) == 0 || line.rfind("[match] ", 0) == 0)
            << line;
    // The script's three narrated events and its message, and standard
    // input's message, each answered: the match was played before the picture.
    const std::vector<ChatLine> chat = chatLines(linesOf(windowed.out));
    EXPECT_EQ(std::count(chat.begin(), chat.end(), ChatLine("Zephyr", "Nice shot!")), 5) << windowed.out;
    EXPECT_NE(std::find(chat.begin(), chat.end(), ChatLine("Ada", " still here")), chat.end())
        << "standard input was read: " << windowed.out;
    EXPECT_FALSE(readFile(png()).empty());
}

TEST_F(WindowProgramTest, TheWindowFitsASmallScreen) {
    const ProcessResult result = runWindowedHost(screenshotArguments(), "", "1024x700x24");
    ASSERT_TRUE(result.exited && result.status == 0) << result.err;
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(stbi_info(png().c_str(), &width, &height, &channels)) << "not a readable PNG";
    EXPECT_LE(width, 1024);
    EXPECT_LE(height, 700);
    EXPECT_GE(width, 1000) << "as large as the screen allows";
}

// Without --screenshot the window stays open after the input; quit on
// standard input closes it, and the host stops as it does without a window.
TEST_F(WindowProgramTest, QuitOnStandardInputClosesTheWindow) {
    const ProcessResult result = runWindowedHost({"--no-config", "--gui", "--server", server_.url()}, "TestCommand\nquit\n");
    ASSERT_TRUE(result.exited) << "timed out: " << result.timedOut << "\n" << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
}

// The player closes the window while standard input still waits for a
// line: the host ends as at the end of input, figures printed and the
// configuration saved. The window is asked to close once the --exec file
// has run, when the test creates the file `go`.
TEST_F(WindowProgramTest, ClosingTheWindowWhileInputWaitsEndsTheOrderlyWay) {
    writeFile(folder_.file("lines.txt"), "seed 7\nseed\n");
    const std::string config = folder_.file("host.cfg");
    const std::string closeAfterGo = "while [ ! -e \"$1\" ]; do sleep 0.1; done; exec \"$2\" quiplark-host";
    const char* asan = std::getenv("ASAN_OPTIONS");
    ChildProcess host("env", {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0", "xvfb-run", "-a",
                              "sh", "-c", "sh -c '" + closeAfterGo + "' sh \"$0\" \"$1\" & shift; exec \"$@\"",
                              folder_.file("go"), QUIPLARK_CLOSE_WINDOW, builtHostPath(), "--config", config, "--gui",
                              "--server", server_.url(), "--exec", folder_.file("lines.txt")});
    const bool ran = host.waitForOutput(
        [](const std::vector<std::string>& lines) {
            return std::find(lines.begin(), lines.end(), "[console] seed = 7") != lines.end();
        },
        kExitBound);
    ASSERT_TRUE(ran) << host.err();
    writeFile(folder_.file("go"), "");
    ASSERT_TRUE(host.endsWithin(kExitBound)) << "the window closed, the host still runs: " << host.err();
    const ProcessResult result = host.finish(kExitBound);
    EXPECT_TRUE(result.exited && result.status == 0) << result.err;
    EXPECT_NE(result.err.find("http: 0 requests, 0 answered, 0 failed"), std::string::npos) << result.err;
    ASSERT_TRUE(std::filesystem::exists(config)) << result.err;
    EXPECT_NE(readFile(config).find("\"seed\": \"7\""), std::string::npos) << readFile(config);
}

TEST_F(WindowProgramTest, AnUnreadableExecFileEndsTheWindowWithItsMessage) {
    const std::vector<std::string> arguments = {"--no-config", "--exec", folder_.file("missing")};
    const ProcessResult console = runHost(arguments, "", kExitBound);
    std::vector<std::string> windowedArguments = arguments;
    windowedArguments.push_back("--gui");
    const ProcessResult result = runWindowedHost(windowedArguments, "");
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("cannot read --exec file"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, console.out);
}

}  // namespace
}  // namespace quiplark_test
