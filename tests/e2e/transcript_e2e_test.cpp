// What a match leaves for a reader: the "[match]" lines quiplark-host prints
// for a script's events and typed lines, the HTTP figures it prints at exit,
// and the transcript tools/play-match.sh makes of them, run against the
// completion test server with the binaries of this build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "completion_server.h"
#include "tests/e2e/host_process.h"
#include "tests/support/hosted_plugin.h"
#include "tests/support/temp_folder.h"

namespace quiplark_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The script's entries and how each is told, at its time.
struct Told {
    int atMs;
    json entry;
    const char* text;
};

const std::vector<Told>& toldScript() {
    static const std::vector<Told> table = {
        {300, {{"event", "stat"}, {"name", "FirstTouch"}, {"player", "bot"}}, "first touch by Zephyr"},
        {700, {{"type", "SendMessage good luck"}}, "Ada types: SendMessage good luck"},
        {1100, {{"event", "ticker"}, {"name", "Demolish"}, {"receiver", "bot"}, {"victim", "human"}},
         "Zephyr demolishes Ada"},
        {1500, {{"event", "goal"}, {"player", "human"}}, "goal by Ada, 1 - 0"},
        {1900, {{"event", "round_start"}}, "round starts"},
        {2300, {{"event", "ticker"}, {"name", "Save"}, {"receiver", "human"}}, "save by Ada"},
        {2700, {{"event", "goal"}, {"player", "bot"}}, "goal by Zephyr, 1 - 1"},
        {3100, {{"event", "match_end"}}, "match ends: Ada 1 - 1 Zephyr"},
    };
    return table;
}

std::string writeScript(const TempFolder& folder) {
    json entries = json::array();
    for (const Told& told : toldScript()) {
        json entry = told.entry;
        entry["at_ms"] = told.atMs;
        entries.push_back(entry);
    }
    const std::string path = folder.file("match.json");
    writeFile(path, json{{"players", {{"human", "Ada"}, {"bot", "Zephyr"}}}, {"entries", entries}}.dump(2));
    return path;
}

// "M:SS.s TEXT" split into tenths of a second and text; -1 when not timed.
std::pair<int, std::string> splitTimed(const std::string& line) {
    static const std::regex kTimed(R"((\d+):(\d\d)\.(\d) (.*))");
    std::smatch parts;
    if (!std::regex_match(line, parts, kTimed)) return {-1, line};
    return {(std::stoi(parts[1]) * 60 + std::stoi(parts[2])) * 10 + std::stoi(parts[3]), parts[4]};
}

// The timed lines hold the script's events in order, each at its time or a
// little after (a busy machine may start a frame late).
void expectToldInOrder(const std::vector<std::string>& timed) {
    ASSERT_EQ(timed.size(), toldScript().size() + 1) << testing::PrintToString(timed);
    EXPECT_EQ(timed[0], "0:00.0 match starts: Ada against Zephyr");
    for (std::size_t i = 0; i < toldScript().size(); ++i) {
        const auto [tenths, text] = splitTimed(timed[i + 1]);
        EXPECT_EQ(text, toldScript()[i].text);
        EXPECT_GE(tenths, toldScript()[i].atMs / 100) << timed[i + 1];
        EXPECT_LE(tenths, toldScript()[i].atMs / 100 + 5) << timed[i + 1];
    }
}

const std::regex kFiguresLine(R"(http: (\d+) requests?, (\d+) answered, (\d+) failed, answer time median \d+ ms, max \d+ ms)");

TEST(TranscriptEndToEnd, TheHostTellsEachEntryAtItsTimeAndItsHttpFiguresAtExit) {
    TempFolder folder;
    CompletionServer server;
    server.start();
    server.queue(Reply::withFault(Reply::Fault::kRefuse));  // the first request gets no answer
    const ProcessResult result =
        runHost({"--no-config", "--server", server.url(), "--match", writeScript(folder), "--idle-wait", "10000"}, "",
                45s);
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.status, 0) << result.err;

    std::vector<std::string> timed;
    for (const std::string& line : linesOf(result.out))
        if (line.rfind("[match] ", 0) == 0) timed.push_back(line.substr(8));
    expectToldInOrder(timed);

    const std::size_t requests = server.requestCount();
    ASSERT_GE(requests, 2u) << result.out;
    std::smatch figures;
    const std::vector<std::string> errLines = linesOf(result.err);
    ASSERT_FALSE(errLines.empty());
    ASSERT_TRUE(std::regex_match(errLines.back(), figures, kFiguresLine)) << result.err;
    EXPECT_EQ(std::stoul(figures[1]), requests);
    EXPECT_EQ(std::stoul(figures[2]), requests - 1);
    EXPECT_EQ(figures[3], "1");
}

TEST(TranscriptEndToEnd, PlayMatchPrintsOnlyTheTranscriptOfTheMatch) {
    TempFolder folder;
    CompletionServer server;
    server.start();
    server.setDefaultReply(Reply::ok("Watch and learn."));
    // This build's binaries, so the script neither installs nor builds.
    ::setenv("QUIPLARK_PREBUILT", std::filesystem::path(builtHostPath()).parent_path().c_str(), 1);
    ::unsetenv("QUIPLARK_SERVER");
    ChildProcess script("/bin/bash", {std::string(QUIPLARK_SOURCE_DIR) + "/tools/play-match.sh", "--server",
                                      server.url(), writeScript(folder)});
    const ProcessResult result = script.finish(60s);
    ASSERT_FALSE(result.timedOut) << result.err;
    ASSERT_EQ(result.status, 0) << result.err;

    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_GE(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], "Quiplark: Ada against Zephyr, script match.json, server " + server.url());
    EXPECT_EQ(lines[1], "");
    std::vector<std::string> timed;
    std::size_t replies = 0;
    bool humanLineUnderTypedLine = false;
    for (std::size_t i = 2; i + 2 < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("       ", 0) == 0) {
            ASSERT_FALSE(timed.empty()) << "a chat line before any event: " << line;
            replies += line == "       Zephyr: Watch and learn." ? 1 : 0;
            humanLineUnderTypedLine |= line == "       Ada:  good luck" && timed.back().find("Ada types") != std::string::npos;
            continue;
        }
        EXPECT_NE(splitTimed(line).first, -1) << "neither an event nor a chat line: " << line;
        timed.push_back(line);
    }
    expectToldInOrder(timed);
    EXPECT_TRUE(humanLineUnderTypedLine) << result.out;
    EXPECT_EQ(replies, server.requestCount()) << result.out;

    EXPECT_EQ(lines[lines.size() - 2], "");
    const std::regex kSummary(R"((\d+) events, (\d+) replies \(0 failed\), reply time median \d+ ms, max \d+ ms)");
    std::smatch summary;
    ASSERT_TRUE(std::regex_match(lines.back(), summary, kSummary)) << lines.back();
    EXPECT_EQ(std::stoul(summary[1]), timed.size());
    EXPECT_EQ(std::stoul(summary[2]), server.requestCount());
    EXPECT_EQ(result.err.find("play-match: installing"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace quiplark_test
