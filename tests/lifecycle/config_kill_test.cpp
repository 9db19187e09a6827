// SIGKILL while the configuration is being saved, many times over: the file
// is always the old one or the new one, whole, never torn or missing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "config_versions.h"
#include "standin/console/config_file.h"
#include "tests/support/hosted_plugin.h"
#include "tests/support/programs.h"
#include "tests/support/temp_folder.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Which file is at `path`: its inode and modification time together, since a
// freed inode number comes back for a later file.
std::string identityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return std::to_string(info.st_ino) + "@" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

// Leftovers of a save cut short: temporary files beside the configuration.
std::size_t removeLeftovers(const TempFolder& folder, const std::string& keep) {
    std::size_t removed = 0;
    for (const std::string& name : folder.entries()) {
        if (name == keep || name == "input") continue;
        std::filesystem::remove(folder.file(name));
        ++removed;
    }
    return removed;
}

// Waits until another file stands at `path`, at most 30 s.
bool waitForReplacement(const std::string& path) {
    const std::string before = identityOf(path);
    const auto deadline = Clock::now() + 30s;
    while (identityOf(path) == before) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// How long the saver takes for one save, from two saves in a row.
std::chrono::microseconds timeOneSave(const std::string& path) {
    const pid_t saver = spawnProgram(CONFIG_SAVER_PATH, {path});
    waitForReplacement(path);
    const auto first = Clock::now();
    waitForReplacement(path);
    waitForReplacement(path);
    const auto third = Clock::now();
    killAndReap(saver);
    return std::chrono::duration_cast<std::chrono::microseconds>(third - first) / 2;
}

// A program that saves version B, then A, then B... in a loop, killed at a
// random moment within its next two saves once it has saved at least once.
TEST(ConfigKillTest, SaverKilledAtRandomMomentsLeavesOneWholeVersion) {
    constexpr int kRounds = 50;
    TempFolder folder;
    const std::string path = folder.file("host.cfg");
    const auto a = configVersion('A');
    const auto b = configVersion('B');
    ASSERT_TRUE(standin::writeConfig(path, a));
    const std::chrono::microseconds oneSave = timeOneSave(path);
    removeLeftovers(folder, "host.cfg");
    std::mt19937 random(20240611);  // fixed: a failure can be run again
    std::uniform_int_distribution<std::int64_t> delayUs(0, 2 * oneSave.count());
    int sawA = 0, sawB = 0, cutShort = 0;

    for (int round = 0; round < kRounds; ++round) {
        const std::string before = identityOf(path);
        const pid_t saver = spawnProgram(CONFIG_SAVER_PATH, {path});
        waitForReplacement(path);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ASSERT_TRUE(killAndReap(saver)) << "the saver ended by itself in round " << round;
        ASSERT_NE(identityOf(path), before) << "the saver never saved in round " << round;

        const standin::SavedConfig read = standin::readConfig(path);
        ASSERT_EQ(read.notice, "") << "round " << round;
        const auto& saved = read.values;
        const bool isA = saved == a, isB = saved == b;
        ASSERT_TRUE(isA || isB) << "round " << round << ": a mixed configuration";
        sawA += isA ? 1 : 0;
        sawB += isB ? 1 : 0;
        cutShort += removeLeftovers(folder, "host.cfg") > 0 ? 1 : 0;
    }
    std::cout << "one save: " << oneSave.count() << " us; kills: " << kRounds << ", A " << sawA << ", B " << sawB
              << ", kills during a write (temporary file left) " << cutShort << "\n";
    RecordProperty("killsDuringAWrite", cutShort);
}

// quiplark-host itself, which saves its configuration as it stops: killed
// anywhere from its start to its end, the file is the old text or exactly the
// text a run that was not killed writes.
TEST(ConfigKillTest, HostKilledAnywhereLeavesTheOldOrTheNewFile) {
    constexpr int kRounds = 20;
    TempFolder folder;
    const std::string path = folder.file("host.cfg");
    const std::string input = folder.file("input");
    std::ofstream(input) << "seed 5\n";
    // A large value no variable claims: the host keeps it, so each save is long.
    auto oldValues = configVersion('A');
    oldValues["filler"] = std::string(kConfigValueBytes, 'f');
    ASSERT_TRUE(standin::writeConfig(path, oldValues));
    const std::string oldText = readBytes(path);
    const std::vector<std::string> arguments = {"--config", path};

    const auto started = Clock::now();
    ASSERT_EQ(reap(spawnProgram(builtHostPath(), arguments, input)), 0);
    const auto lifetime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    const std::string newText = readBytes(path);
    ASSERT_NE(newText, oldText);
    ASSERT_NE(newText.find("\"seed\": \"5\""), std::string::npos);

    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> delayUs(0, lifetime.count() * 11 / 10);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_TRUE(standin::writeConfig(path, oldValues));
        const pid_t host = spawnProgram(builtHostPath(), arguments, input);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        killAndReap(host);
        const std::string text = readBytes(path);
        ASSERT_TRUE(text == oldText || text == newText) << "round " << round << ": " << text.size() << " bytes";
        sawOld += text == oldText ? 1 : 0;
        sawNew += text == newText ? 1 : 0;
        removeLeftovers(folder, "host.cfg");
    }
    std::cout << "host kills: " << kRounds << ", old file " << sawOld << ", new file " << sawNew << "\n";
}

}  // namespace
}  // namespace quiplark_test
