// The WinHTTP service's reports in words: a failed exchange names the error's
// number and what it means, also where winhttp.dll has no message table
// (wine's), so a player reading the console learns why no answer came.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "callback_log.h"
#include "completion_server.h"
#include "common/http/http_service.h"

namespace quiplark_test {
namespace {

TEST(WinHttpErrors, AnUnreachableServerIsReportedOnceInWords) {
    std::mutex mutex;
    std::vector<std::string> reports;
    common::HttpOptions options;
    const std::string unanswered = "http://127.0.0.1:" + std::to_string(CompletionServer::unusedPort());
    options.diagnostics = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        reports.push_back(line);
    };
    auto service = common::makeHttpService(options);
    CallbackLog log;
    service->send(completionRequest(unanswered, "{}"), log.callback());
    ASSERT_TRUE(log.waitFor(1));
    service.reset();  // no report can come after this

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("WinHTTP error 12029: A connection with the server could not be established"),
              std::string::npos)
        << reports[0];
}

}  // namespace
}  // namespace quiplark_test
