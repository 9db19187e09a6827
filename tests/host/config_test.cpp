// The saved configuration: written when the host stops, read back at the next
// start and applied at registration; replaced atomically; a hand-written file
// may hold numbers and booleans; entries of other kinds are reported and left
// out; a file that is no JSON object is reported and ignored.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "standin/console/config_file.h"
#include "tests/host/probe_plugin.h"
#include "tests/support/temp_folder.h"

namespace quiplark_test {
namespace {

// Runs short-lived hosts and direct calls to readConfig, writeConfig and parseConfig against files
// in a temporary folder. Host tests put the ProbeHost in an inner scope: its start reads the file,
// registerCvar hands out the saved values, and the closing brace stops it and writes the file, so
// checks of the file or of captured stderr come after that brace. The parser tests need no host
// and compare the values, the left-out names or the error text that parseConfig gives.
standin::HostOptions withConfig(const std::string& path) {
    standin::HostOptions options = quietHostOptions();
    options.configPath = path;
    return options;
}

// The marker keeps a name that was never registered apart from a variable that holds an empty
// string.
std::string valueOf(standin::Host& host, const std::string& name) {
    standin::Variable* variable = host.variables().find(name);
    return variable ? host.variables().get(*variable) : "<unregistered>";
}

TEST(ConfigTest, SavedVariablesSurviveARestartAndApplyAtRegistration) {
    TempFolder folder;
    const std::string config = folder.file("host.cfg");
    {
        ProbeHost first(withConfig(config));
        first.cvars->registerCvar("kept", "default").setValue("from the first run");
        // The final false is what keeps this variable out of the file; the arguments before it are
        // spelled out only to reach it.
        first.cvars->registerCvar("transient", "default", "", true, false, 0, false, 0, false).setValue("lost");
    }
    const nlohmann::json saved = nlohmann::json::parse(readFile(config));
    // Compares the whole object, so a saved "transient" would fail here as surely as a missing
    // "kept".
    EXPECT_EQ(saved, nlohmann::json({{"kept", "from the first run"}}));

    {
        ProbeHost second(withConfig(config));
        EXPECT_EQ(second.host->variables().find("kept"), nullptr) << "a saved value is no variable until registered";
        EXPECT_EQ(second.cvars->registerCvar("kept", "default").getStringValue(), "from the first run");
        EXPECT_EQ(second.cvars->registerCvar("transient", "default", "", true, false, 0, false, 0, false).getStringValue(),
                  "default");
        second.cvars->registerCvar("other", "x");
    }
    // A saved value that nobody registered in a run is kept for the next.
    {
        ProbeHost third(withConfig(config));
        // This run never registers "kept", so it can reach the file again only from what the host
        // read at its start. A save made from registered variables alone would lose it.
        third.cvars->registerCvar("other", "x").setValue("y");
    }
    EXPECT_EQ(nlohmann::json::parse(readFile(config)), nlohmann::json({{"kept", "from the first run"}, {"other", "y"}}));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"host.cfg"});
}

TEST(ConfigTest, MissingFileGivesDefaultsQuietly) {
    TempFolder folder;
    ::testing::internal::CaptureStderr();
    {
        ProbeHost hosted(withConfig(folder.file("none-yet.cfg")));
        EXPECT_EQ(hosted.cvars->registerCvar("seed", "1").getStringValue(), "1");
    }
    // Read after the host has stopped, so a message printed at exit would count too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(std::filesystem::exists(folder.file("none-yet.cfg")));
}

// Readers racing the writer always find the old text or the new, whole.
TEST(ConfigTest, ReplacementIsAtomicAndLeavesNoTemporaryFile) {
    TempFolder folder;
    const std::string config = folder.file("host.cfg");
    // The two versions differ in length, in every shared value and in the number of keys, so a
    // mixture or a shortened text equals neither of them.
    const std::map<std::string, std::string> versions[2] = {
        {{"system_prompt", std::string(4000, 'a')}, {"seed", "1"}},
        {{"system_prompt", std::string(9000, 'b')}, {"seed", "2"}, {"temperature", "3"}},
    };
    // The first version is in place before the reader starts, so the reader has no moment at which
    // the file may rightly be missing.
    ASSERT_TRUE(standin::writeConfig(config, versions[0]));

    std::atomic<bool> writing{true};
    std::atomic<int> reads{0}, torn{0};
    std::thread reader([&] {
        // The second condition forces at least one read even if all the writes finish before this
        // thread runs; without it the check on torn could pass with nothing read.
        while (writing || reads == 0) {
            const standin::SavedConfig saved = standin::readConfig(config);
            // Text that does not parse shows up as a notice, and text that parses but belongs to
            // neither version shows up in the values.
            if (!saved.notice.empty() || (saved.values != versions[0] && saved.values != versions[1])) ++torn;
            ++reads;
        }
    });
    // Failures are gathered, not asserted here: the reader must be joined first.
    std::vector<std::string> writeErrors;
    // Odd rounds write versions[1] and even rounds versions[0], so round 40 leaves versions[0],
    // which the check after the join expects. An odd number of rounds would turn that around.
    for (int i = 1; i <= 40; ++i)
        if (const common::Done written = standin::writeConfig(config, versions[i % 2]); !written)
            writeErrors.push_back(written.error());
    // Cleared before the join, since the reader loops for as long as it is set.
    writing = false;
    reader.join();

    EXPECT_EQ(writeErrors, std::vector<std::string>{});
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(standin::readConfig(config).values, versions[0]);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"host.cfg"});
}

TEST(ConfigTest, FailedReplacementKeepsTheOldFileAndRemovesItsTemporary) {
    TempFolder folder;
    // The target is a folder, so the final rename fails.
    const std::string target = folder.file("taken");
    std::filesystem::create_directory(target);
    const common::Done written = standin::writeConfig(target, {{"seed", "1"}});
    const std::string& error = written.error();
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("cannot save configuration " + target), std::string::npos) << error;
    // Only the folder itself may be left, so a temporary file that stayed behind after the failed
    // rename would appear here as a second entry.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"taken"});
    EXPECT_TRUE(std::filesystem::is_directory(target));
}

class DamagedConfigTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DamagedConfigTest, IsReportedAndIgnored) {
    TempFolder folder;
    const std::string config = folder.file("host.cfg");
    writeFile(config, GetParam());

    ::testing::internal::CaptureStderr();
    std::string seed;
    {
        ProbeHost hosted(withConfig(config));
        // Some of the damaged texts hold a 7 for seed, so getting "1" shows that nothing was
        // salvaged from a file that is damaged as a whole.
        seed = hosted.cvars->registerCvar("seed", "1").getStringValue();
        EXPECT_EQ(valueOf(*hosted.host, "seed"), "1");
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seed, "1");
    EXPECT_NE(errors.find("ignoring damaged configuration " + config + " (a copy is kept in " + config + ".damaged)"),
              std::string::npos)
        << errors;
    // The host still saves its own values at exit, in a good file; the
    // damaged text is kept aside, byte for byte.
    const standin::SavedConfig saved = standin::readConfig(config);
    // The file was rewritten when the host stopped, so it now holds the default that was
    // registered during the run.
    EXPECT_EQ(saved.values, (std::map<std::string, std::string>{{"seed", "1"}}));
    EXPECT_EQ(saved.notice, "");
    EXPECT_EQ(readFile(config + ".damaged"), GetParam());
}

// The texts cover broken JSON, valid JSON of another kind than an object, an empty file, and bytes
// that are not UTF-8. The one with zero bytes passes its length, 10, because a std::string made
// from the bare literal would end at the first zero.
INSTANTIATE_TEST_SUITE_P(Files, DamagedConfigTest,
                         ::testing::Values(std::string("{\"seed\": \"7\""), std::string("[\"seed\", \"7\"]"),
                                           std::string("7"), std::string("null"),
                                           std::string(""), std::string("\"seed\""),
                                           std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10),
                                           std::string("{\"seed\": \"\xff\xfe\"}")));

TEST(ConfigTest, DamagedFileIsDescribedWithoutTheLibrarysWords) {
    struct Case {
        std::string text;
        std::string problem;
    };
    const Case cases[] = {
        {"{\n  \"seed\": \"7\",\n  \"temperature\": 0.5,,\n}", "not JSON: line 3, column 22"},
        {"{\"seed\": \"7\"", "not JSON: line 1, column 13"},
        {" \n ", "empty"},
        {"{\"seed\": 1e400}", "not JSON: a number too large"},
        {"[\"seed\", \"7\"]", "not a JSON object"},
    };
    for (const Case& c : cases) {
        const auto config = standin::parseConfig(c.text);
        EXPECT_FALSE(config) << c.text;
        EXPECT_EQ(config.error(), c.problem) << c.text;
    }
}

// The name also becomes GoogleTest's name for the case, so it must be unique and made of letters
// and digits.
struct HandWritten {
    std::string name;
    std::string text;
    std::map<std::string, std::string> values;
    std::vector<std::string> leftOut;
};

std::ostream& operator<<(std::ostream& out, const HandWritten& c) { return out << c.name; }

class HandWrittenConfigTest : public ::testing::TestWithParam<HandWritten> {};

TEST_P(HandWrittenConfigTest, TakesStringsNumbersAndBooleansAndLeavesOutTheRest) {
    const auto config = standin::parseConfig(GetParam().text);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->values, GetParam().values);
    EXPECT_EQ(config->leftOut, GetParam().leftOut);
}

// Values are kept as text, and a number is written anew from its parsed value rather than copied:
// 1e2 comes back as "100.0", while the integer 7 stays "7". An empty string is a value like any
// other and is taken; null is left out.
INSTANTIATE_TEST_SUITE_P(
    Files, HandWrittenConfigTest,
    ::testing::Values(
        HandWritten{"Strings", R"({"seed": "7", "system_prompt": "Be brief."})", {{"seed", "7"}, {"system_prompt", "Be brief."}}, {}},
        HandWritten{"Integer", R"({"seed": 7})", {{"seed", "7"}}, {}},
        HandWritten{"Negative", R"({"seed": -3})", {{"seed", "-3"}}, {}},
        HandWritten{"Fraction", R"({"temperature": 0.5})", {{"temperature", "0.5"}}, {}},
        HandWritten{"Exponent", R"({"temperature": 1e2})", {{"temperature", "100.0"}}, {}},
        HandWritten{"Booleans", R"({"on": true, "off": false})", {{"on", "true"}, {"off", "false"}}, {}},
        HandWritten{"Null", R"({"seed": null, "temperature": 0.5})", {{"temperature", "0.5"}}, {"seed"}},
        HandWritten{"ArrayAndObject", R"({"a": [1], "b": {"c": "d"}, "e": ""})", {{"e", ""}}, {"a", "b"}},
        HandWritten{"EmptyObject", "{}", {}, {}}),
    [](const ::testing::TestParamInfo<HandWritten>& test) { return test.param.name; });

// The host takes the good entries, names the others, and keeps the file's
// text aside before its save drops them.
TEST(ConfigTest, EntriesOfAnotherKindAreReportedByNameAndTheRestIsTaken) {
    TempFolder folder;
    const std::string config = folder.file("host.cfg");
    const std::string text = R"({"seed": 7, "temperature": 0.5, "history": [], "system_prompt": null})";
    writeFile(config, text);

    ::testing::internal::CaptureStderr();
    {
        ProbeHost hosted(withConfig(config));
        EXPECT_EQ(hosted.cvars->registerCvar("seed", "1").getStringValue(), "7");
        EXPECT_EQ(hosted.cvars->registerCvar("temperature", "1").getStringValue(), "0.5");
        // The array in the file is left out although its text would look the same, so this "[]" is
        // the default given here.
        EXPECT_EQ(hosted.cvars->registerCvar("history", "[]").getStringValue(), "[]");
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // Compares all of stderr, so both names must share one line and the save at exit must add
    // nothing.
    EXPECT_EQ(errors, "quiplark-host: configuration " + config +
                          ": leaving out history, system_prompt (a value must be a string, a number or true or false; "
                          "a copy is kept in " + config + ".damaged)\n");
    EXPECT_EQ(readFile(config + ".damaged"), text);
    const standin::SavedConfig saved = standin::readConfig(config);
    // "history" is back as a string because it was registered in this run; "system_prompt" was
    // neither taken nor registered, so it is gone from the file and remains only in the copy.
    EXPECT_EQ(saved.values,
              (std::map<std::string, std::string>{{"history", "[]"}, {"seed", "7"}, {"temperature", "0.5"}}));
    EXPECT_EQ(saved.notice, "");
}

}  // namespace
}  // namespace quiplark_test
