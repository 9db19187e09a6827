// Console variables through the SDK's handles: reading text as an integer,
// and change handlers after every stored change.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/probe_plugin.h"

namespace quiplark_test {
namespace {

// Registers console variables on a fresh ProbeHost in each test and checks what their handles read
// back and what their change handlers are given. The parameterised cases pair a text with the
// integer it must read as, while the stored text must come back unaltered. The handler tests
// append each call to local lists and compare these right after the changes, so they rely on
// handlers having run by the time the changing call returns.
struct IntCase {
    std::string text;
    int expected;
};

// GoogleTest prints the parameter through this operator; the quotes make the empty text and the
// leading blank of " 5" visible.
std::ostream& operator<<(std::ostream& out, const IntCase& c) { return out << '"' << c.text << '"'; }

class IntValueTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntValueTest, ReadsTheLeadingInteger) {
    ProbeHost hosted;
    CVarWrapper variable = hosted.cvars->registerCvar("number", "0");
    variable.setValue(GetParam().text);
    EXPECT_EQ(variable.getStringValue(), GetParam().text);
    EXPECT_EQ(variable.getIntValue(), GetParam().expected);
}

// A leading blank and a sign are accepted and reading stops at the first character that doesn't
// fit, so "3.9" gives 3, and text without a leading number gives 0. Values out of range clamp
// instead of wrapping: 2147483648, one above INT_MAX, gives INT_MAX.
INSTANTIATE_TEST_SUITE_P(Texts, IntValueTest,
                         ::testing::Values(IntCase{"42", 42}, IntCase{"-7", -7}, IntCase{"+3", 3},
                                           IntCase{"12abc", 12}, IntCase{"3.9", 3}, IntCase{"abc", 0},
                                           IntCase{"", 0}, IntCase{"-", 0}, IntCase{" 5", 5},
                                           IntCase{"2147483647", INT_MAX}, IntCase{"-2147483648", INT_MIN},
                                           IntCase{"2147483648", INT_MAX}, IntCase{"-2147483649", INT_MIN},
                                           IntCase{"99999999999999999999999", INT_MAX},
                                           IntCase{"-99999999999999999999999", INT_MIN}));

TEST(VariablesTest, SetValueWithAnIntegerStoresItsText) {
    ProbeHost hosted;
    CVarWrapper variable = hosted.cvars->registerCvar("number", "0");
    variable.setValue(-12);
    EXPECT_EQ(variable.getStringValue(), "-12");
    EXPECT_EQ(variable.getIntValue(), -12);
}

TEST(VariablesTest, UnregisteredNameGivesAnInvalidHandle) {
    ProbeHost hosted;
    CVarWrapper missing = hosted.cvars->getCvar("never_registered");
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.getStringValue(), "");
    EXPECT_EQ(missing.getIntValue(), 0);
    // Writing through an invalid handle must neither fail nor register the name, which the fresh
    // lookup below confirms.
    missing.setValue("ignored");
    EXPECT_FALSE(static_cast<bool>(hosted.cvars->getCvar("never_registered")));
    EXPECT_TRUE(static_cast<bool>(hosted.cvars->registerCvar("now_registered", "x")));
    EXPECT_TRUE(static_cast<bool>(hosted.cvars->getCvar("now_registered")));
}

// Each call the handlers saw: (previous value, value when called).
using Calls = std::vector<std::pair<std::string, std::string>>;

TEST(VariablesTest, HandlersSeeEveryStoredChangeWithThePreviousValue) {
    ProbeHost hosted;
    Calls first, second;
    CVarWrapper variable = hosted.cvars->registerCvar("watched", "start");
    variable.addOnValueChanged([&](std::string previous, CVarWrapper now) {
        first.emplace_back(previous, now.getStringValue());
    });
    // This handler is added through a second handle to the same variable: handlers belong to the
    // variable, not to the handle they were added with.
    hosted.cvars->getCvar("watched").addOnValueChanged([&](std::string previous, CVarWrapper now) {
        second.emplace_back(previous, now.getStringValue());
    });

    variable.setValue("text");
    hosted.cvars->getCvar("watched").setValue(7);
    // A console line is the third way to change the value; everything after the name is stored,
    // blanks included.
    hosted.host->runLine("watched typed by the player");

    const Calls expected = {{"start", "text"}, {"text", "7"}, {"7", "typed by the player"}};
    EXPECT_EQ(first, expected);
    EXPECT_EQ(second, expected);
}

TEST(VariablesTest, ChangesMadeInsideAHandlerCallTheHandlersAgain) {
    ProbeHost hosted;
    Calls calls;
    CVarWrapper variable = hosted.cvars->registerCvar("normalised", "");
    variable.addOnValueChanged([&](std::string previous, CVarWrapper now) {
        calls.emplace_back(previous, now.getStringValue());
        // The condition ends the recursion: "dirty" makes the handler store "clean", which calls
        // it again with ("dirty", "clean"), and that inner call changes nothing. Recording before
        // setting keeps the outer call first in the list.
        if (now.getStringValue() != "clean") now.setValue("clean");
    });

    variable.setValue("dirty");

    const Calls expected = {{"", "dirty"}, {"dirty", "clean"}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(variable.getStringValue(), "clean");
}

}  // namespace
}  // namespace quiplark_test
