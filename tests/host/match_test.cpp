// The minimal match behind match_start and match_end, as a plugin sees it
// through the SDK's handles.
#include <gtest/gtest.h>

#include <string>

#include "tests/host/probe_plugin.h"

namespace quiplark_test {
namespace {

// Runs console lines such as match_start, goal and match_end on a hosted probe plugin, then checks
// the resulting cars, teams and player through the wrappers. The fixture's plugin hooks the round
// start function while it is being set up, so the hook is in place before a test's first line
// runs. Tests alternate between runLine, which changes the match, and onGameThread, which inspects
// it. The hook's counters are compared only after such an inspection has returned.
const char* const kRoundStart = "Function TAGame.GameMetrics_TA.StartRound";

class MatchTest : public ::testing::Test {
protected:
    MatchTest()
        : hosted_(quietHostOptions(), [this](ProbePlugin& plugin) {
              plugin.gameWrapper->HookEventWithCallerPost<ServerWrapper>(
                  kRoundStart, [this](ServerWrapper caller, void*, std::string) {
                      ++roundStarts_;
                      // Overwritten on every call, so it describes the latest round only; the
                      // wrappers are compared by the address they hold.
                      roundCallerIsMatch_ = caller.memory_address == game().GetGameEventAsServer().memory_address;
                  });
          }) {}

    GameWrapper& game() { return *hosted_.game; }
    // SDK handles are read on the game thread, as a plugin reads them.
    template <typename Work>
    void onGameThread(Work work) {
        // Blocks until the work has run, which lets the tests' lambdas capture locals by
        // reference. A failed ASSERT inside such a lambda leaves only the lambda, and the test
        // goes on after it.
        hosted_.host->loop().runAndWait(work);
    }

    ProbeHost hosted_;
    int roundStarts_ = 0;
    bool roundCallerIsMatch_ = false;
};

TEST_F(MatchTest, MatchStartMakesAOneAgainstOneMatch) {
    onGameThread([&] { EXPECT_FALSE(game().IsInGame()); });
    hosted_.host->runLine("match_start Ada Zephyr");
    onGameThread([&] {
        EXPECT_TRUE(game().IsInGame());
        ServerWrapper server = game().GetGameEventAsServer();
        ASSERT_TRUE(server);
        ArrayWrapper<CarWrapper> cars = server.GetCars();
        ASSERT_EQ(cars.Count(), 2);
        EXPECT_EQ(cars.Get(0).GetOwnerName(), "Ada");
        EXPECT_EQ(cars.Get(1).GetOwnerName(), "Zephyr");
        // One past the last car: the index yields a false handle instead of failing.
        EXPECT_FALSE(cars.Get(2));
        ArrayWrapper<TeamWrapper> teams = server.GetTeams();
        ASSERT_EQ(teams.Count(), 2);
        EXPECT_EQ(teams.Get(0).GetScore(), 0);
        EXPECT_EQ(teams.Get(1).GetScore(), 0);
        PriWrapper human = game().GetPlayerController().GetPRI();
        ASSERT_TRUE(human);
        EXPECT_EQ(human.GetPlayerName(), "Ada");
    });
    EXPECT_EQ(roundStarts_, 1) << "a match starts with its first round";
    EXPECT_TRUE(roundCallerIsMatch_);
}

TEST_F(MatchTest, DefaultNamesAreTwoDistinctPlayers) {
    hosted_.host->runLine("match_start");
    onGameThread([&] {
        ArrayWrapper<CarWrapper> cars = game().GetGameEventAsServer().GetCars();
        ASSERT_EQ(cars.Count(), 2);
        EXPECT_NE(cars.Get(0).GetOwnerName(), "");
        EXPECT_NE(cars.Get(1).GetOwnerName(), "");
        EXPECT_NE(cars.Get(0).GetOwnerName(), cars.Get(1).GetOwnerName());
        // The local player is the owner of car 0, also when no names are given.
        EXPECT_EQ(game().GetPlayerController().GetPRI().GetPlayerName(), cars.Get(0).GetOwnerName());
    });
}

TEST_F(MatchTest, GoalsCountOnTheScorersTeam) {
    hosted_.host->runLine("match_start Ada Zephyr");
    hosted_.host->runLine("goal bot");
    hosted_.host->runLine("goal bot");
    hosted_.host->runLine("goal human");
    onGameThread([&] {
        ArrayWrapper<TeamWrapper> teams = game().GetGameEventAsServer().GetTeams();
        // Index 0 is the human's team and 1 the bot's: one human goal and two bot goals give 1 and
        // 2.
        EXPECT_EQ(teams.Get(0).GetScore(), 1);
        EXPECT_EQ(teams.Get(1).GetScore(), 2);
    });
}

// Handles taken during the match become invalid when it ends, and a new
// match starts from nothing.
TEST_F(MatchTest, MatchEndInvalidatesTheMatchObjects) {
    hosted_.host->runLine("match_start Ada Zephyr");
    hosted_.host->runLine("goal human");
    // Declared outside the lambdas, so the same handles can be tested again after match_end.
    ServerWrapper server(0);
    CarWrapper car(0);
    PriWrapper pri(0);
    onGameThread([&] {
        server = game().GetGameEventAsServer();
        car = server.GetCars().Get(0);
        pri = game().GetPlayerController().GetPRI();
    });
    hosted_.host->runLine("match_end");
    onGameThread([&] {
        EXPECT_FALSE(game().IsInGame());
        EXPECT_FALSE(game().GetGameEventAsServer());
        EXPECT_FALSE(game().GetPlayerController());
        EXPECT_FALSE(game().GetPlayerController().GetPRI());
        // The variables were not reassigned since the match; reading through them now gives an
        // empty list or empty name.
        EXPECT_FALSE(server);
        EXPECT_EQ(server.GetCars().Count(), 0);
        EXPECT_FALSE(car);
        EXPECT_EQ(car.GetOwnerName(), "");
        EXPECT_FALSE(pri);
        EXPECT_EQ(pri.GetPlayerName(), "");
    });

    hosted_.host->runLine("match_start Bea Quill");
    onGameThread([&] {
        EXPECT_TRUE(game().IsInGame());
        // The first match's goal would show here as 1 if the score carried over.
        EXPECT_EQ(game().GetGameEventAsServer().GetTeams().Get(0).GetScore(), 0);
        EXPECT_EQ(game().GetPlayerController().GetPRI().GetPlayerName(), "Bea");
    });
    // One for each match_start; the goal and match_end add none.
    EXPECT_EQ(roundStarts_, 2);
}

}  // namespace
}  // namespace quiplark_test
