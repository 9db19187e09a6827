// The host's own troubles all reach the user one way, as the console's
// notices: on standard error and in the window's console alike.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/host/probe_plugin.h"
#include "standin/http/server_rewrite.h"
#include "tests/server/completion_server.h"

namespace quiplark_test {
namespace {

using standin::ConsoleLine;

std::vector<std::string> noticesOf(standin::Host& host) {
    std::vector<std::string> notices;
    for (const ConsoleLine& line : host.console().linesWithNotices())
        if (line.kind == ConsoleLine::Kind::kNotice) notices.push_back(line.text);
    return notices;
}

TEST(HostNoticesTest, AnHttpFailureIsANoticeTheWindowShows) {
    standin::HostOptions options = quietHostOptions();
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(CompletionServer::unusedPort());
    options.server = unreachable;
    ProbeHost hosted(options);
    CurlRequest request;
    request.url = std::string(standin::kLocalCompletionOrigin) + "/v1/chat/completions";
    request.body = "{}";
    // Nothing listens there, as when the relay is not started: one notice for all the requests.
    for (int i = 0; i < 3; ++i) {
        std::promise<int> answered;
        hosted.host->sendPluginRequest(request, [&](int status, std::string) { answered.set_value(status); });
        ASSERT_EQ(answered.get_future().get(), 0);
    }

    const std::vector<std::string> notices = noticesOf(*hosted.host);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("nothing answers at " + unreachable + " (ECONNREFUSED), so the bot stays silent: start the relay", 0), 0u)
        << notices[0];
}

TEST(HostNoticesTest, AFailedGameThreadTaskIsANotice) {
    ProbeHost hosted;
    hosted.host->loop().post([] { throw std::runtime_error("the task broke"); });
    hosted.host->loop().runAndWait([] {});
    EXPECT_EQ(noticesOf(*hosted.host), std::vector<std::string>{"a task failed on the game thread: the task broke"});
}

}  // namespace
}  // namespace quiplark_test
