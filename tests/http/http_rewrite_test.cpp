// Which addresses the host's --server option sends elsewhere: only the fixed
// local completion origin, in either spelling, with path and query kept; and
// the plugin's own request, handed over by the host, is one of them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/plugin_completion.h"
#include "standin/http/server_rewrite.h"
#include "tests/support/hosted_plugin.h"
#include "tests/support/recording_http.h"

namespace {

struct RewriteCase {
    const char* url;
    const char* server;
    const char* expected;
};

constexpr RewriteCase kRewriteCases[] = {
    // The plugin's own address goes to the server.
    {"http://127.0.0.1:5001/v1/chat/completions", "http://127.0.0.1:40123", "http://127.0.0.1:40123/v1/chat/completions"},
    {"http://localhost:5001/v1/chat/completions", "http://127.0.0.1:40123", "http://127.0.0.1:40123/v1/chat/completions"},
    {"HTTP://LocalHost:5001/v1/chat/completions", "http://h:1", "http://h:1/v1/chat/completions"},
    {"http://127.0.0.1:5001/v1/chat/completions?stream=false", "http://h:1", "http://h:1/v1/chat/completions?stream=false"},
    {"http://127.0.0.1:5001", "http://h:1", "http://h:1"},
    {"http://127.0.0.1:5001/", "http://h:1/", "http://h:1/"},
    // No server: nothing changes.
    {"http://127.0.0.1:5001/v1/chat/completions", "", "http://127.0.0.1:5001/v1/chat/completions"},
    // Other origins stay, also those that merely start like the local one.
    {"http://127.0.0.1:5002/v1/chat/completions", "http://h:1", "http://127.0.0.1:5002/v1/chat/completions"},
    {"http://127.0.0.1:50011/v1/chat/completions", "http://h:1", "http://127.0.0.1:50011/v1/chat/completions"},
    {"http://127.0.0.1:5001@elsewhere.test/v1", "http://h:1", "http://127.0.0.1:5001@elsewhere.test/v1"},
    {"https://127.0.0.1:5001/v1/chat/completions", "http://h:1", "https://127.0.0.1:5001/v1/chat/completions"},
    {"http://example.test/v1/chat/completions", "http://h:1", "http://example.test/v1/chat/completions"},
    {"http://localhost/v1/chat/completions", "http://h:1", "http://localhost/v1/chat/completions"},
    {"", "http://h:1", ""},
};

TEST(HttpRewrite, OnlyTheLocalCompletionOriginIsRewritten) {
    for (const auto& c : kRewriteCases) {
        EXPECT_EQ(standin::rewriteCompletionUrl(c.url, c.server), c.expected) << "url " << c.url << " server " << c.server;
    }
}

// The URL the plugin itself sends, as the service receives it from the host.
std::string sentUrl(const std::string& server) {
    auto recording = std::make_unique<quiplark_test::RecordingHttp>();
    quiplark_test::RecordingHttp& seen = *recording;
    quiplark_test::HostedPlugin hosted(std::move(recording), server);
    hosted.runLine("match_start Ada Zephyr");
    hosted.onGameThread([&] { hosted.plugin().makeRequest(); });
    const std::vector<common::HttpRequest> sent = seen.requests();
    return sent.size() == 1 ? sent[0].url : "(" + std::to_string(sent.size()) + " requests)";
}

TEST(HttpRewrite, ThePluginsOwnRequestGoesToTheServer) {
    const std::string own = common::kCompletionUrl;
    ASSERT_EQ(own.rfind(std::string(standin::kLocalCompletionOrigin) + "/", 0), 0u)
        << own << " is not on the local origin the rewrite takes";
    EXPECT_EQ(sentUrl(""), own);
    EXPECT_EQ(sentUrl("http://127.0.0.1:9"), "http://127.0.0.1:9/v1/chat/completions");
}

}  // namespace
