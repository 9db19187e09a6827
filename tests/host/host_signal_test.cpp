// quiplark-host asked to stop from outside, as a player does with Ctrl+C or
// a system with a terminate request: it ends the orderly way, so the
// configuration is saved as at the end of input, the figures are printed,
// and the exit status tells the signal (128 + its number).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/hosted_plugin.h"
#include "tests/support/programs.h"
#include "tests/support/temp_folder.h"

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;

// Waits until `path` holds `text`, at most `bound`.
bool waitForText(const std::string& path, const std::string& text, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (readFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct StopSignal {
    const char* name;
    int signal;
};

class HostSignalTest : public ::testing::TestWithParam<StopSignal> {};

// The host waits on standard input (a pipe no one writes to) after an
// --exec file changed a saved variable; the signal ends it.
TEST_P(HostSignalTest, EndsTheOrderlyWayAndSavesTheConfiguration) {
    TempFolder folder;
    const std::string fifo = folder.file("input");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing, so the host's reads wait instead of ending.
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    writeFile(folder.file("lines.txt"), "seed 7\nseed\n");
    const std::string config = folder.file("host.cfg");
    const pid_t pid = spawnProgram(builtHostPath(), {"--config", config, "--exec", folder.file("lines.txt")}, fifo,
                                   folder.file("out"), folder.file("err"));
    const bool ready = waitForText(folder.file("out"), "[console] seed = 7\n", 20s);
    if (!ready) {
        killAndReap(pid);
        close(writer);
        FAIL() << "the --exec file did not run: " << readFile(folder.file("err"));
    }
    ASSERT_FALSE(std::filesystem::exists(config)) << "nothing is saved before the end";

    kill(pid, GetParam().signal);
    const int status = reap(pid);
    close(writer);
    EXPECT_EQ(status, 128 + GetParam().signal) << readFile(folder.file("err"));
    ASSERT_TRUE(std::filesystem::exists(config)) << readFile(folder.file("err"));
    const nlohmann::json saved = nlohmann::json::parse(readFile(config));
    EXPECT_EQ(saved.value("seed", ""), "7") << saved.dump();
    EXPECT_EQ(readFile(folder.file("err")), "http: 0 requests, 0 answered, 0 failed, no answer to time\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, HostSignalTest,
                         ::testing::Values(StopSignal{"interrupt", SIGINT}, StopSignal{"terminate", SIGTERM}),
                         [](const ::testing::TestParamInfo<StopSignal>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quiplark_test
