// Round-start names: the owners of cars 0 and 1 become the human's and the
// bot's chat-box names.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/recorded_plugin.h"

namespace {

using quiplark_test::kRoundStartFunction;
using quiplark_test::RecordedPlugin;
using Lines = std::vector<std::string>;

// Changes the match on the game thread, fires the round-start function and reads the plugin's two
// names back. names() copies them on the game thread too, so the test thread does not read them
// directly. A match in the world does not change the names by itself: the round-start function has
// to run after it.
class RoundStart : public ::testing::Test {
protected:
    std::pair<std::string, std::string> names() {
        std::pair<std::string, std::string> current;
        fixture.hosted.onGameThread([&] { current = {fixture.plugin().humanName, fixture.plugin().botName}; });
        return current;
    }
    RecordedPlugin fixture;
};

TEST_F(RoundStart, NamesAreMeAndAiUntilTheFirstRoundStart) {
    fixture.hosted.onGameThread([&] { fixture.world().startMatch("Alice", "Zed"); });
    EXPECT_EQ(names(), (std::pair<std::string, std::string>{"ME", "AI"}));
    fixture.hosted.clearOutput();
    fixture.runGameFunction(kRoundStartFunction, {});
    EXPECT_EQ(names(), (std::pair<std::string, std::string>{"Alice", "Zed"}));
    EXPECT_TRUE(fixture.hosted.console().empty());
    EXPECT_TRUE(fixture.http.requests().empty());
}

TEST_F(RoundStart, OwnerNamesAreTakenAsGiven) {
    fixture.hosted.onGameThread([&] { fixture.world().startMatch(" Alice ", ""); });
    fixture.runGameFunction(kRoundStartFunction, {});
    // Spaces are kept, and an empty owner name replaces the default "AI" instead of leaving it.
    EXPECT_EQ(names(), (std::pair<std::string, std::string>{" Alice ", ""}));
}

TEST_F(RoundStart, AbsentObjectsKeepTheNames) {
    fixture.startMatch("Alice", "Zed");
    fixture.hosted.onGameThread([&] {
        // The new name would show a partial update: if car 0's owner were stored before the cars
        // are counted, the last check would find "Other" instead of "Alice".
        fixture.world().human()->playerName = "Other";
        fixture.world().gameEvent()->cars.pop_back();
    });
    fixture.hosted.clearOutput();
    fixture.runGameFunction(kRoundStartFunction, {});
    EXPECT_EQ(fixture.hosted.console(), (Lines{"Fewer than two cars"}));
    fixture.hosted.onGameThread([&] { fixture.world().endMatch(); });
    fixture.hosted.clearOutput();
    fixture.runGameFunction(kRoundStartFunction, {});
    EXPECT_EQ(fixture.hosted.console(), (Lines{"Null game event"}));
    EXPECT_EQ(names(), (std::pair<std::string, std::string>{"Alice", "Zed"}));
}

}  // namespace
