// A small soak: narrated events with real replies over HTTP, each delivered
// once, the history held at six messages; then the host stops. Under the asan
// preset LeakSanitizer checks, once everything is gone, that nothing the
// host, the plugin or the HTTP service allocated on the way is left behind.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "completion_server.h"
#include "tests/faults/stored_form.h"
#include "tests/support/hosted_plugin.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QUIPLARK_HAS_LSAN 1
#endif

namespace quiplark_test {
namespace {

using namespace std::chrono_literals;

TEST(SoakLeakTest, EventsWithRepliesLeaveNothingBehind) {
    constexpr int kBatches = 20;
    constexpr int kBatch = 10;
    {
        CompletionServer server;
        server.start();
        auto hosted = std::make_unique<HostedPlugin>(common::makeHttpService({}), server.url());
        hosted->runLine("match_start Ada Zephyr");
        std::size_t delivered = 0;
        for (int batch = 0; batch < kBatches; ++batch) {
            hosted->clearOutput();
            hosted->onGameThread([&] {
                for (int i = 0; i < kBatch; ++i) hosted->host().runLineHere("ticker Demolish bot human");
            });
            ASSERT_TRUE(hosted->host().waitIdle(60s)) << "batch " << batch;
            std::size_t botLines = 0;
            for (const auto& [sender, text] : hosted->chat()) botLines += sender == "Zephyr" ? 1 : 0;
            ASSERT_EQ(botLines, static_cast<std::size_t>(kBatch)) << "batch " << batch;
            delivered += botLines;
        }
        EXPECT_EQ(delivered, static_cast<std::size_t>(kBatches * kBatch));
        EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(kBatches * kBatch));
        const std::string history = hosted->value("message_json_string");
        ASSERT_TRUE(isStoredHistory(history));
        EXPECT_EQ(nlohmann::json::parse(history).size(), 6u);
    }
#ifdef QUIPLARK_HAS_LSAN
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found leaks (see above)";
#endif
}

}  // namespace
}  // namespace quiplark_test
