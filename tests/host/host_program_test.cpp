// quiplark-host as a process: what it prints on its two output streams and
// how it ends, for good input and for bad.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "completion_server.h"
#include "tests/support/programs.h"
#include "tests/support/temp_folder.h"
#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

// Runs the built host as a child process and checks its exit status and both output streams, often
// to the last character. runHost hands over the arguments and the whole standard input, and
// linesOf splits what comes back. Ordinary sessions end with status 0, even after bad commands; a
// start that is refused ends with 2 and one message. The refused starts come from two tables,
// BadStart for options and files and BadScript for the contents of match scripts. Tests that need
// an answer over HTTP start a CompletionServer in the test process and point --server at it.
const std::regex kLoadLine(R"(\[console\] Quiplark debug mode enabled \[onLoad \(plugin/Quiplark\.cpp:[0-9]+\)\])");

// The HTTP figures the host prints at exit when the plugin sent nothing.
const char* const kNoRequestsLine = "http: 0 requests, 0 answered, 0 failed, no answer to time\n";

ProgramResult runHost(std::vector<std::string> arguments, const std::string& input) {
    return runProgram(builtHostPath(), arguments, input);
}

// Lets [match] lines through as well as the two kinds in its name. A line with none of the three
// prefixes, such as a stray debug print, fails and is shown.
void expectOnlyConsoleAndChatLines(const std::string& out) {
    for (const std::string& line : linesOf(out))
        EXPECT_TRUE(line.rfind("[console] ", 0) == 0 || line.rfind("[chat] ", 0) == 0 || line.rfind("[match] ", 0) == 0)
            << line;
}

TEST(HostProgramTest, EmptyInputPrintsTheLoadLineAndExitsZero) {
    ProgramResult result = runHost({"--no-config"}, "");
    // A host killed by a signal has no exit status to speak of, so this comes before the status
    // check and shows the signal.
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = linesOf(result.out);
    // Stops the test here on a wrong count, because the next check indexes lines[0].
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_TRUE(std::regex_match(lines[0], kLoadLine)) << lines[0];
    // Compared whole: without requests the figures are the one thing on standard error, and any
    // warning at start or exit would show up here.
    EXPECT_EQ(result.err, kNoRequestsLine);
}

TEST(HostProgramTest, VariableAloneIsPrintedAndItsValueIsSavedForTheNextRun) {
    TempFolder folder;
    const std::string config = folder.file("host.cfg");
    // The first line prints the default, the second stores 7 and prints nothing, the third prints
    // 7. With the load line that makes three lines of output, the values at index 1 and 2.
    ProgramResult first = runHost({"--config", config}, "seed\nseed 7\nseed\n");
    ASSERT_TRUE(first.exited) << first.err;
    EXPECT_EQ(first.status, 0) << first.err;
    std::vector<std::string> lines = linesOf(first.out);
    ASSERT_EQ(lines.size(), 3u) << first.out;
    EXPECT_EQ(lines[1], "[console] seed = 1");
    EXPECT_EQ(lines[2], "[console] seed = 7");

    // A new process with the same file: it is given no value, so the 7 can only come from what the
    // first run saved when it ended.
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
    // The load line and the answer to seed; the unknown name before it left nothing on standard
    // output.
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_EQ(lines[1], "[console] seed = 1");
}

// A session of host and plugin commands, good and bad, that sends no request.
TEST(HostProgramTest, StandardOutputHoldsOnlyConsoleAndChatLines) {
    // "match_end extra" is refused for its argument, so the match is still on for the commands
    // that follow, until the plain match_end. The line after quit is there to prove that reading
    // stops at quit.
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
    // The line break right after the word matters: had the closing quote been kept, the text would
    // read words" and not match.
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
    // Keeps the last word of a chat line, which is where each command put its mark: a line ending
    // in " one" gives "one". The sender's name and the rest of the line do not matter here.
    for (const std::string& line : linesOf(result.out))
        if (line.rfind("[chat] ", 0) == 0) chat.push_back(line.substr(line.rfind(' ') + 1));
    // Checks three orders at once: lines within a file, the files as given on the command line,
    // and standard input after both.
    EXPECT_EQ(chat, (std::vector<std::string>{"one", "two", "three", "four"})) << result.out;
}

// One faulty start of the host. The arguments follow --no-config, which the test puts first, and
// the plugin's load line is expected on standard output only if pluginLoads is set.
struct BadStart {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    std::string name;
    std::vector<std::string> arguments;  // "@FOLDER" stands for the test's temporary folder
    // Looked for right after "quiplark-host: " but not to the end of the line, so a row may stop
    // early, as those ending in "; try" do.
    std::string message;                 // "@FOLDER" likewise
    bool pluginLoads = false;            // the failure comes after the load line
};

std::ostream& operator<<(std::ostream& out, const BadStart& c) { return out << c.name; }

// Puts the folder in place of each "@FOLDER": with "/tmp/x/", "@FOLDERnotes.txt" becomes
// "/tmp/x/notes.txt". Text without the mark comes back unchanged.
std::string withFolder(std::string text, const std::string& folder) {
    // 7 is the length of "@FOLDER". The search starts over after each replacement, so the folder's
    // own path must not contain the mark, or the loop would not end.
    for (std::size_t at; (at = text.find("@FOLDER")) != std::string::npos;) text.replace(at, 7, folder);
    return text;
}

class BadStartTest : public ::testing::TestWithParam<BadStart> {};

TEST_P(BadStartTest, GivesAClearMessageAndExitStatusTwo) {
    TempFolder folder;
    // The rows write "@FOLDERnotes.txt" with nothing in between, so this path has to end with a
    // slash.
    const std::string base = folder.file("");
    // Used in three ways by the table: as a module that is none, as a readable --exec file, and as
    // a match that is neither script nor recording.
    std::ofstream(folder.file("notes.txt")) << "These are notes, not a module.\n";
    std::ofstream(folder.file("broken.json")) << "{\"players\": \n";
    std::vector<std::string> arguments = {"--no-config"};
    for (const std::string& argument : GetParam().arguments) arguments.push_back(withFolder(argument, base));

    // Both lines would leave something on standard output if they were run, so its emptiness shows
    // that the host gave up before reading input.
    ProgramResult result = runHost(arguments, "seed\nSendAI never\n");
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("quiplark-host: " + withFolder(GetParam().message, base)), std::string::npos)
        << result.err;
    // This also rules out the HTTP figures, which a run that gets as far as its normal end prints
    // on standard error.
    EXPECT_EQ(linesOf(result.err).size(), 1u) << "one message, not the usage:\n" << result.err;
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), GetParam().pluginLoads ? 1u : 0u) << result.out;
    if (GetParam().pluginLoads) {
        EXPECT_TRUE(std::regex_match(lines[0], kLoadLine)) << lines[0];
    }
}

// Rows with two faults or two files fix the order of the checks. MissingExecFile gives a readable
// file first, yet the one error line is about the second, so no file is run before both are read.
// ChecksComeBeforeTheModule has a bad module and a bad script, and the script is reported. The
// ports 0 and 65536 lie just outside 1 to 65535, and 99999999999 does not fit in 32 bits. The two
// QUIPLARK_ macros are paths of modules supplied by the build.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BadStartTest,
    ::testing::Values(
        BadStart{"MissingModule", {"--module", "@FOLDERmissing.so"}, "no plugin module at @FOLDERmissing.so (no such file)"},
        BadStart{"TextFile", {"--module", "@FOLDERnotes.txt"}, "cannot load @FOLDERnotes.txt as a plugin module: "},
        BadStart{"Folder", {"--module", "@FOLDER"}, "cannot load @FOLDER as a plugin module: it is a folder"},
        BadStart{"NoExports",
                 {"--module", QUIPLARK_NO_EXPORTS_MODULE},
                 std::string(QUIPLARK_NO_EXPORTS_MODULE) + " is not a plugin module: it does not export exports"},
        BadStart{"OtherInterfaceVersion",
                 {"--module", QUIPLARK_WRONG_VERSION_MODULE},
                 std::string(QUIPLARK_WRONG_VERSION_MODULE) + " is built for plugin interface 94; this host speaks 95"},
        BadStart{"MissingExecFile",
                 {"--exec", "@FOLDERnotes.txt", "--exec", "@FOLDERnone.txt"},
                 "cannot read --exec file @FOLDERnone.txt: No such file or directory"},
        BadStart{"ExecFolder", {"--exec", "@FOLDER"}, "cannot read --exec file @FOLDER: it is a folder"},
        BadStart{"MissingMatchScript",
                 {"--match", "@FOLDERnone.json"},
                 "cannot read match script @FOLDERnone.json: No such file or directory"},
        // A text file dropped on the replay starter: neither kind of match, and it says what each is.
        BadStart{"MatchTextFile", {"--match", "@FOLDERnotes.txt"},
                 "@FOLDERnotes.txt is neither a match script (JSON text, such as demo-match.json) nor a recorded match: a "
                 "recorded match is a .replay file the game saves in its Demos folder"},
        BadStart{"MatchScriptNotJson", {"--match", "@FOLDERbroken.json"}, "match script @FOLDERbroken.json: not JSON: line 2, column 1"},
        BadStart{"ChecksComeBeforeTheModule",
                 {"--module", "@FOLDERmissing.so", "--match", "@FOLDERbroken.json"},
                 "match script @FOLDERbroken.json: not JSON"},
        BadStart{"UnknownOption", {"--frobnicate"}, "unknown option --frobnicate; try 'quiplark-host --help'"},
        BadStart{"OptionWithoutValue", {"--module"}, "--module needs a value; try 'quiplark-host --help'"},
        BadStart{"EmptyValue", {"--match", ""}, "--match needs a value, not an empty one; try"},
        BadStart{"BadMilliseconds", {"--idle-wait", "soon"}, "--idle-wait needs a number of milliseconds, not soon; try"},
        BadStart{"ScreenshotWithoutGui", {"--screenshot", "@FOLDERshot.png"}, "--screenshot needs --gui; try"},
        BadStart{"ServerWithoutScheme", {"--server", "127.0.0.1:9"}, "--server needs http://HOST:PORT, not 127.0.0.1:9"},
        BadStart{"ServerHttps", {"--server", "https://127.0.0.1:9"}, "--server speaks plain http only (http://HOST:PORT), not https"},
        BadStart{"ServerOtherScheme", {"--server", "ftp://127.0.0.1:9"}, "--server speaks plain http only"},
        BadStart{"ServerWithoutPort", {"--server", "http://127.0.0.1"}, "--server needs a host and a port, http://HOST:PORT, not http://127.0.0.1"},
        BadStart{"ServerWithoutHost", {"--server", "http://:9"}, "--server needs a host and a port"},
        BadStart{"ServerPortZero", {"--server", "http://127.0.0.1:0"}, "--server's port must be 1 to 65535, not 0"},
        BadStart{"ServerPortTooHigh", {"--server", "http://127.0.0.1:65536"}, "--server's port must be 1 to 65535, not 65536"},
        BadStart{"ServerPortHuge", {"--server", "http://127.0.0.1:99999999999"}, "--server's port must be 1 to 65535"},
        BadStart{"ServerOtherPath",
                 {"--server", "http://127.0.0.1:9/v1/chat/completions"},
                 "--server takes an origin, http://HOST:PORT (optionally ending in /v1), not the path /v1/chat/completions"},
        BadStart{"ServerV2",
                 {"--server", "http://127.0.0.1:9/v2"},
                 "--server takes an origin, http://HOST:PORT (optionally ending in /v1), not the path /v2"},
        BadStart{"ServerQuery",
                 {"--server", "http://127.0.0.1:9?x=1"},
                 "--server takes an origin, http://HOST:PORT (optionally ending in /v1), not the path ?x=1"}),
    [](const ::testing::TestParamInfo<BadStart>& test) { return test.param.name; });

// quiplark-host run from `folder` as its working folder.
ProgramResult runHostIn(const std::string& folder, std::vector<std::string> arguments, const std::string& input) {
    // After -c and its script, sh takes the next argument as $0, here the folder, and the rest as
    // "$@", here the host and its arguments. Passing them this way needs no quoting of spaces or
    // special characters. exec puts the host in the shell's place, so status and signal are the
    // host's own, and && keeps it from running in the wrong folder when cd fails.
    std::vector<std::string> shell = {"-c", "cd \"$0\" && exec \"$@\"", folder, builtHostPath()};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return runProgram("/bin/sh", shell, input);
}

TEST(HostProgramTest, BareModuleNameIsAFileInTheWorkingFolder) {
    const std::filesystem::path module = builtModulePath();
    // The name has no slash in it. A dynamic loader such as dlopen searches its library path for
    // such a name and not the working folder, so the host has to make a path of it first.
    ProgramResult beside = runHostIn(module.parent_path(), {"--no-config", "--module", module.filename()}, "");
    ASSERT_TRUE(beside.exited) << beside.err;
    EXPECT_EQ(beside.status, 0) << beside.err;
    const std::vector<std::string> lines = linesOf(beside.out);
    ASSERT_EQ(lines.size(), 1u) << beside.out;
    EXPECT_TRUE(std::regex_match(lines[0], kLoadLine)) << lines[0];

    TempFolder elsewhere;
    // The message holds the full path of the working folder, which can differ from the temporary
    // folder's name when a symbolic link leads there. canonical resolves the links, so that the
    // two texts can be compared.
    const std::string folder = std::filesystem::canonical(elsewhere.file("")).string();
    ProgramResult away = runHostIn(folder, {"--no-config", "--module", module.filename()}, "");
    ASSERT_TRUE(away.exited) << away.err;
    EXPECT_EQ(away.status, 2);
    // The same bare name in a folder without the module: the error names the place that was looked
    // at, which proves that no other folder was tried with success.
    EXPECT_EQ(away.err, "quiplark-host: no plugin module at " + folder + "/" + module.filename().string() +
                            " (no such file)\n");
    EXPECT_EQ(away.out, "");
}

// One script the host must refuse. The name ends up in the test's name, under the same rules as in
// BadStart.
struct BadScript {
    std::string name;
    // Written to the file as it stands, so it may be empty, cut short or not UTF-8.
    std::string text;
    // Unlike the message in BadStart this is the whole rest of the line; a changed word in the
    // host's text fails the row.
    std::string message;  // after "match script FILE: "
};

std::ostream& operator<<(std::ostream& out, const BadScript& c) { return out << c.name; }

class BadScriptTest : public ::testing::TestWithParam<BadScript> {};

// The whole script is checked before the plugin loads: one message naming
// the file and the place, status 2, nothing on standard output.
TEST_P(BadScriptTest, IsRefusedBeforeLoading) {
    TempFolder folder;
    const std::string script = folder.file("match.json");
    writeFile(script, GetParam().text);
    ProgramResult result = runHost({"--no-config", "--match", script}, "SendAI never\n");
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.status, 2);
    // Equality leaves no room for a second error or for the HTTP figures after the message.
    EXPECT_EQ(result.err, "quiplark-host: match script " + script + ": " + GetParam().message + "\n");
    EXPECT_EQ(result.out, "");
}

// A script's entries around the one under test.
std::string withEntries(const std::string& entries) {
    // The players here are valid, so a complaint can only be about the entries. They are joined as
    // plain text, and a row with several has to supply its own commas.
    return R"({ "players": { "human": "Ada", "bot": "Zephyr" }, "entries": [ )" + entries + " ] }";
}
// Put ahead of a faulty entry to show that the message counts from 1 and names the right one:
// after one good entry the fault is in entry 2, after two in entry 3.
const std::string kGoodEntry = R"({ "at_ms": 10, "event": "goal", "player": "human" })";

INSTANTIATE_TEST_SUITE_P(
    Scripts, BadScriptTest,
    ::testing::Values(
        BadScript{"Empty", "", "empty"},
        BadScript{"NotJson", "{ \"entries\": [\n  { \"at_ms\": 0, }\n] }", "not JSON: line 2, column 17"},
        BadScript{"CutShort", "{ \"entries\": [", "not JSON: line 1, column 15"},
        BadScript{"NotUtf8", "{ \"entries\": [], \"players\": { \"human\": \"\xff\" } }", "not JSON: line 1, column 41"},
        BadScript{"NumberTooLarge", withEntries(R"({ "at_ms": 1e400, "event": "round_start" })"), "not JSON: a number too large"},
        BadScript{"Array", "[]", "not a JSON object"},
        BadScript{"NoEntries", R"({ "players": {} })", "\"entries\" is missing"},
        BadScript{"EntriesNotArray", R"({ "entries": {} })", "\"entries\" must be an array, not {}"},
        BadScript{"UnknownTopField", R"({ "entries": [], "extra": 1 })",
                  "the script: unknown field \"extra\" (known here: players, entries)"},
        BadScript{"PlayersNotObject", R"({ "players": "Ada", "entries": [] })", "players: must be an object, not \"Ada\""},
        BadScript{"EmptyName", R"({ "players": { "human": "" }, "entries": [] })", "players, \"human\": must not be empty"},
        BadScript{"NameNotText", R"({ "players": { "bot": 7 }, "entries": [] })", "players, \"bot\": must be a string, not 7"},
        BadScript{"UnknownPlayerField", R"({ "players": { "robot": "R" }, "entries": [] })",
                  "players: unknown field \"robot\" (known here: human, bot)"},
        BadScript{"EntryNotObject", withEntries(kGoodEntry + ", 5"), "entry 2: must be an object, not 5"},
        BadScript{"NoTime", withEntries(R"({ "event": "round_start" })"), "entry 1, \"at_ms\": missing"},
        BadScript{"NegativeTime", withEntries(R"({ "at_ms": -1, "event": "round_start" })"),
                  "entry 1, \"at_ms\": must be a whole number of milliseconds, 0 to 2147483647, not -1"},
        BadScript{"FractionalTime", withEntries(R"({ "at_ms": 1.5, "event": "round_start" })"),
                  "entry 1, \"at_ms\": must be a whole number of milliseconds, 0 to 2147483647, not 1.5"},
        BadScript{"TimeAsText", withEntries(R"({ "at_ms": "10", "event": "round_start" })"),
                  "entry 1, \"at_ms\": must be a whole number of milliseconds, 0 to 2147483647, not \"10\""},
        BadScript{"TimeTooLate", withEntries(R"({ "at_ms": 2147483648, "event": "round_start" })"),
                  "entry 1, \"at_ms\": must be a whole number of milliseconds, 0 to 2147483647, not 2147483648"},
        BadScript{"NeitherEventNorType", withEntries(R"({ "at_ms": 0 })"), "entry 1, \"event\": missing"},
        BadScript{"EventAndType", withEntries(R"({ "at_ms": 0, "event": "round_start", "type": "help" })"),
                  "entry 1: an entry has \"event\" or \"type\", not both"},
        BadScript{"TypeNotText", withEntries(R"({ "at_ms": 0, "type": ["help"] })"),
                  "entry 1, \"type\": must be a string, not [\"help\"]"},
        BadScript{"UnknownEvent", withEntries(kGoodEntry + R"(, { "at_ms": 0, "event": "kickoff" })"),
                  "entry 2, \"event\": unknown event \"kickoff\" (match_end, round_start, goal, ticker, stat)"},
        BadScript{"GoalWithoutPlayer", withEntries(R"({ "at_ms": 0, "event": "goal" })"), "entry 1, \"player\": missing"},
        BadScript{"GoalByNone", withEntries(kGoodEntry + "," + kGoodEntry + R"(, { "at_ms": 0, "event": "goal", "player": "none" })"),
                  "entry 3, \"player\": must be human or bot, not \"none\""},
        BadScript{"TickerWithoutName", withEntries(R"({ "at_ms": 0, "event": "ticker", "receiver": "bot" })"),
                  "entry 1, \"name\": missing"},
        BadScript{"TickerEmptyName", withEntries(R"({ "at_ms": 0, "event": "ticker", "name": "", "receiver": "bot" })"),
                  "entry 1, \"name\": must not be empty"},
        BadScript{"TickerWithoutReceiver", withEntries(R"({ "at_ms": 0, "event": "ticker", "name": "Demolish" })"),
                  "entry 1, \"receiver\": missing"},
        BadScript{"TickerOddVictim",
                  withEntries(R"({ "at_ms": 0, "event": "ticker", "name": "Demolish", "receiver": "bot", "victim": "alien" })"),
                  "entry 1, \"victim\": must be human, bot or none, not \"alien\""},
        BadScript{"StatPlayerNotText", withEntries(R"({ "at_ms": 0, "event": "stat", "name": "Save", "player": 1 })"),
                  "entry 1, \"player\": must be a string, not 1"},
        BadScript{"MisspeltField", withEntries(R"({ "at_ms": 0, "event": "stat", "name": "Save", "plyer": "bot" })"),
                  "entry 1: unknown field \"plyer\" (known here: at_ms, event, name, player)"},
        BadScript{"RoundStartWithPlayer", withEntries(R"({ "at_ms": 0, "event": "round_start", "player": "bot" })"),
                  "entry 1: unknown field \"player\" (known here: at_ms, event)"}),
    [](const ::testing::TestParamInfo<BadScript>& test) { return test.param.name; });

// Each accepted --server form sends the plugin's request to the test
// server's origin with the plugin's own path, and the reply comes back.
TEST(HostProgramTest, ServerFormsThatNameAnOriginAreAccepted) {
    CompletionServer server;
    // Set before the server starts, so that the first request already finds it.
    server.setDefaultReply(Reply::ok("Nice shot!"));
    server.start();
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    // The last form has the scheme in capitals and a 0 before the port: port 40123 is written
    // 040123 and must still be read as decimal 40123.
    for (const std::string& form : {origin, origin + "/", origin + "/v1", origin + "/v1/", "HTTP://127.0.0.1:0" +
                                    std::to_string(server.port())}) {
        // One server takes the requests of all the forms, so each round compares with the count at
        // its start.
        const std::size_t before = server.requestCount();
        // Input ends right after the message, so the answer has to come in while the host waits at
        // the end. 10000 ms is a limit for slow machines, not a fixed delay.
        ProgramResult result = runHost({"--no-config", "--server", form, "--http-timeout", "10000", "--idle-wait", "10000"},
                                       "match_start\nSendMessage hello\n");
        ASSERT_TRUE(result.exited) << form << "\n" << result.err;
        EXPECT_EQ(result.status, 0) << form << "\n" << result.err;
        // match_start gave no names, so the bot speaks under its default name.
        EXPECT_NE(result.out.find("[chat] Bot: Nice shot!"), std::string::npos) << form << "\n" << result.out << result.err;
        // Exactly one request per message. It also stops the test before back() is called on a
        // list that could be empty.
        ASSERT_EQ(server.requestCount(), before + 1) << form;
        // Shows that a /v1 in the option is not added to the one in the plugin's path, which would
        // give /v1/v1/chat/completions.
        EXPECT_EQ(server.requests().back().target, "/v1/chat/completions") << form;
    }
}

}  // namespace
}  // namespace quiplark_test

namespace quiplark_test {
namespace {

// An answer that is not a completion reaches the player: one notice in the
// server's words on standard error (the window's console shows the same
// notices), beside the plugin's own line, and the figures count it failed.
TEST(HostProgramTest, AnErrorAnswerIsOneNoticeAndCountsAsFailed) {
    CompletionServer server;
    // The body is valid JSON but has an error object where a completion would have its choices, so
    // the host finds a message to quote and the plugin finds no reply text.
    server.setDefaultReply(
        Reply::raw(R"({"error":{"message":"model \"mistral\" not found, try pulling it first","type":"api_error"}})", 404));
    server.start();
    ProgramResult result = runHost({"--no-config", "--server", server.url(), "--http-timeout", "10000", "--idle-wait", "10000"},
                                   "match_start\nSendMessage hello\n");
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    // The plugin's own line: the JSON library throws type error 302 when a null is read as a
    // string, and its text goes to the console.
    EXPECT_NE(result.out.find("[console] [json.exception.type_error.302] type must be string, but is null"),
              std::string::npos)
        << result.out;
    // Checks text and order: the notice quotes the server's message without its JSON escapes, and
    // the figures follow at exit. An HTTP answer did arrive, but with status 404 it counts as
    // failed, so there is no answer to time.
    EXPECT_EQ(result.err,
              "quiplark-host: the completion server answered 404 instead of a reply: model \"mistral\" not found, try "
              "pulling it first\n"
              "http: 1 request, 0 answered, 1 failed, no answer to time\n");
}

}  // namespace
}  // namespace quiplark_test
