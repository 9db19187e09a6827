// Which addresses the host's --server option sends elsewhere: only the fixed
// local completion origin, in either spelling, with path and query kept.
#include <gtest/gtest.h>

#include <string>

#include "common/http/http_service.h"

namespace {

struct RewriteCase {
    const char* url;
    const char* serverOverride;
    const char* expected;
};

constexpr RewriteCase kRewriteCases[] = {
    // The plugin's own address goes to the override.
    {"http://127.0.0.1:5001/v1/chat/completions", "http://127.0.0.1:40123", "http://127.0.0.1:40123/v1/chat/completions"},
    {"http://localhost:5001/v1/chat/completions", "http://127.0.0.1:40123", "http://127.0.0.1:40123/v1/chat/completions"},
    {"HTTP://LocalHost:5001/v1/chat/completions", "http://h:1", "http://h:1/v1/chat/completions"},
    {"http://127.0.0.1:5001/v1/chat/completions?stream=false", "http://h:1", "http://h:1/v1/chat/completions?stream=false"},
    {"http://127.0.0.1:5001", "http://h:1", "http://h:1"},
    {"http://127.0.0.1:5001/", "http://h:1/", "http://h:1/"},
    // No override: nothing changes.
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
        EXPECT_EQ(common::rewriteCompletionUrl(c.url, c.serverOverride), c.expected)
            << "url " << c.url << " override " << c.serverOverride;
    }
}

TEST(HttpRewrite, ThePluginsAddressIsTheLocalOrigin) {
    const std::string pluginUrl = std::string(common::kLocalCompletionOrigin) + "/v1/chat/completions";
    EXPECT_EQ(common::rewriteCompletionUrl(pluginUrl, "http://127.0.0.1:9"), "http://127.0.0.1:9/v1/chat/completions");
}

}  // namespace
