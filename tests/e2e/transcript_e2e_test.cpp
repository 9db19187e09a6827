// What a match leaves for a reader: the "[match]" lines quiplark-host prints
// for a script's events and typed lines, the HTTP figures it prints at exit,
// and the transcript tools/play-match.sh makes of them, run against the
// completion test server with the binaries of this build; and
// play-match.sh --upstream, through quiplark-relay to the relay tests'
// upstream.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "tests/upstream/test_upstream.h"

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
    const ProcessResult result = runPlayMatch({"--server", server.url(), writeScript(folder)}, 60s);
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

// Whether something accepts connections on 127.0.0.1:`port`.
bool listens(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The relay's port from play-match's progress line, or 0.
int relayPort(const std::string& err) {
    static const std::regex kPlaying(R"(play-match: playing through quiplark-relay \(http://127\.0\.0\.1:(\d+)\) against )");
    std::smatch found;
    return std::regex_search(err, found, kPlaying) ? std::stoi(found[1]) : 0;
}

// --upstream: every request the plugin sends reaches the upstream through the
// relay with the model renamed, the key from the named variable and the
// temperature scaled by 0.02 when no scale is given; each reply is in the transcript, the key in no line, and the relay
// is gone when the script ends.
TEST(PlayMatchThroughTheRelay, EachRequestReachesTheUpstreamRenamedScaledWithTheKeyAndEachReplyIsTold) {
    const std::string key = "sk-play-match-7d1e5a";
    TestUpstream upstream(key);
    TempFolder folder;
    // The player sets the temperature to 70 first: 1.4 upstream.
    const std::string script = folder.file("relayed.json");
    writeFile(script, json{{"players", {{"human", "Ada"}, {"bot", "Zephyr"}}},
                           {"entries", {{{"at_ms", 0}, {"type", "temperature 70"}},
                                        {{"at_ms", 300}, {"event", "goal"}, {"player", "human"}},
                                        {{"at_ms", 900}, {"type", "SendMessage good luck"}},
                                        {{"at_ms", 1500}, {"event", "match_end"}}}}}
                          .dump(2));
    ::setenv("QUIPLARK_PLAY_MATCH_KEY", key.c_str(), 1);
    const ProcessResult result = runPlayMatch({"--upstream", upstream.url() + "/v1", "--model", "llama3.2",
                                               "--api-key-env", "QUIPLARK_PLAY_MATCH_KEY", script},
                                              60s);
    ::unsetenv("QUIPLARK_PLAY_MATCH_KEY");
    ASSERT_FALSE(result.timedOut) << result.err;
    ASSERT_EQ(result.status, 0) << result.err;

    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_GE(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[0], "Quiplark: Ada against Zephyr, script relayed.json, server " + upstream.url() +
                            "/v1 through quiplark-relay, model llama3.2");
    std::size_t replies = 0;
    for (const std::string& line : lines) replies += line == std::string("       Zephyr: ") + kUpstreamReply ? 1 : 0;

    // The completions; the relay's start-up probe of /v1/models is not one.
    std::vector<UpstreamRequest> got = upstream.requests();
    std::erase_if(got, [](const UpstreamRequest& request) { return request.method == "GET" && request.path == "/v1/models"; });
    ASSERT_GE(got.size(), 2u) << result.err;
    EXPECT_EQ(replies, got.size()) << result.out;
    const std::regex kSummary(R"((\d+) events, (\d+) replies \(0 failed\), reply time median \d+ ms, max \d+ ms)");
    std::smatch summary;
    ASSERT_TRUE(std::regex_match(lines.back(), summary, kSummary)) << lines.back();
    EXPECT_EQ(summary[1], "5");  // the match's start, the typed lines, the goal and the end
    EXPECT_EQ(std::stoul(summary[2]), got.size());
    for (const UpstreamRequest& request : got) {
        EXPECT_EQ(request.method + " " + request.path, "POST /v1/chat/completions");
        EXPECT_EQ(request.authorization.value_or("-"), "Bearer " + key);
        const json body = json::parse(request.text);
        EXPECT_EQ(body["model"], "llama3.2");
        EXPECT_EQ(body["temperature"], 1.4) << request.text;
    }
    EXPECT_EQ(result.out.find(key), std::string::npos);
    EXPECT_EQ(result.err.find(key), std::string::npos) << result.err;

    const int port = relayPort(result.err);
    ASSERT_NE(port, 0) << result.err;
    EXPECT_FALSE(listens(port)) << "the relay still runs after the script ended";
}

// What play-match.sh refuses before it plays: a line naming the fault (the
// relay's own for a flag the relay refuses), exit status 2 and no transcript.
TEST(PlayMatchThroughTheRelay, RefusesFlagsThatDoNotFitTogetherOrThatTheRelayRefuses) {
    struct Refusal {
        std::vector<std::string> arguments;
        const char* says;
    };
    const std::vector<Refusal> refusals = {
        {{"--model", "llama3.2"}, "play-match.sh: --model goes with --upstream URL"},
        {{"--temperature-scale=0.5"}, "play-match.sh: --temperature-scale goes with --upstream URL"},
        {{"--upstream", "http://127.0.0.1:9", "--server", "http://127.0.0.1:9"},
         "play-match.sh: --server and --upstream: one server, not both"},
        {{"--upstream", "ftp://127.0.0.1:9"}, "quiplark-relay: --upstream must be an http:// or https:// URL"},
        {{"--upstream", "http://127.0.0.1:9", "--api-key-env", "QUIPLARK_PLAY_MATCH_UNSET"},
         "quiplark-relay: --api-key-env QUIPLARK_PLAY_MATCH_UNSET: the environment variable"},
        {{"--upstream", "http://127.0.0.1:9", "--temperature-scale", "hot"},
         "quiplark-relay: --temperature-scale must be a number above 0"},
    };
    ::unsetenv("QUIPLARK_PLAY_MATCH_UNSET");
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(testing::PrintToString(refusal.arguments));
        const ProcessResult result = runPlayMatch(refusal.arguments, 60s);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(refusal.says), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace quiplark_test
