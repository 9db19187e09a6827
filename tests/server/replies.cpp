// The replies the completion test server can give: well-formed completion
// bodies, and the bodies and statuses that show each fault.
#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <utility>

#include "completion_server.h"

namespace quiplark_test {
namespace {

constexpr std::size_t kHugeBodyBytes = 10 * 1024 * 1024;
constexpr std::chrono::milliseconds kLongDelay{60000};

constexpr const char* kHtmlErrorPage =
    "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>\n"
    "<body><h1>Internal Server Error</h1><p>The model crashed.</p></body></html>\n";

constexpr const char* kErrorObject =
    R"({"error":{"code":503,"message":"The model is loading, try again later.","type":"server_error"}})";

struct NamedFault {
    Reply::Fault fault;
    const char* name;
};

constexpr std::array<NamedFault, 11> kFaultNames{{
    {Reply::Fault::kNone, "none"},
    {Reply::Fault::kRefuse, "refuse"},
    {Reply::Fault::kNeverAnswer, "never-answer"},
    {Reply::Fault::kLongDelay, "long-delay"},
    {Reply::Fault::kTruncatedBody, "truncated-body"},
    {Reply::Fault::kCloseMidBody, "close-mid-body"},
    {Reply::Fault::kHugeBody, "huge-body"},
    {Reply::Fault::kHtml500, "html-500"},
    {Reply::Fault::kErrorBody200, "error-body-200"},
    {Reply::Fault::kNonUtf8, "non-utf8"},
    {Reply::Fault::kNoLength, "no-length"},
}};

// The default reply with `marker` in its content replaced by `raw`, bytes
// that go into the JSON text as they are.
std::string replyBodyWithRawContent(const std::string& raw) {
    const std::string marker = "@CONTENT@";
    std::string body = CompletionServer::replyBody(marker);
    body.replace(body.find(marker), marker.size(), raw);
    return body;
}

// A well-formed reply whose content is "word word ..." of about 10 MB.
std::string hugeReplyBody() {
    std::string content = "word ";
    while (content.size() < kHugeBodyBytes) content += content;  // doubling: fast in sanitizer builds too
    return replyBodyWithRawContent(content);
}

// A reply body whose content holds a lone continuation byte, a truncated
// sequence and bytes that never occur in UTF-8.
std::string nonUtf8ReplyBody() { return replyBodyWithRawContent("caf\xE9 \x80 \xC3 \xFF\xFE!"); }

}  // namespace

Reply Reply::ok(const std::string& content) { return raw(CompletionServer::replyBody(content)); }

Reply Reply::raw(std::string body, int status, std::string contentType) {
    Reply reply;
    reply.body = std::move(body);
    reply.status = status;
    reply.contentType = std::move(contentType);
    return reply;
}

Reply Reply::withFault(Fault fault) {
    Reply reply = ok(CompletionServer::kDefaultContent);
    reply.fault = fault;
    switch (fault) {
        case Fault::kNone:
        case Fault::kRefuse:
        case Fault::kNeverAnswer:
        case Fault::kCloseMidBody:
        case Fault::kNoLength:
            break;
        case Fault::kLongDelay:
            reply.delay = kLongDelay;
            break;
        case Fault::kTruncatedBody:
            reply.body.resize(reply.body.size() / 2);
            break;
        case Fault::kHugeBody:
            reply.body = hugeReplyBody();
            break;
        case Fault::kHtml500:
            reply.body = kHtmlErrorPage;
            reply.status = 500;
            reply.contentType = "text/html";
            break;
        case Fault::kErrorBody200:
            reply.body = kErrorObject;
            break;
        case Fault::kNonUtf8:
            reply.body = nonUtf8ReplyBody();
            break;
    }
    return reply;
}

const char* faultName(Reply::Fault fault) {
    for (const auto& named : kFaultNames)
        if (named.fault == fault) return named.name;
    return "unknown";
}

std::optional<Reply::Fault> faultFromName(std::string_view name) {
    for (const auto& named : kFaultNames)
        if (name == named.name) return named.fault;
    return std::nullopt;
}

void PrintTo(Reply::Fault fault, std::ostream* out) { *out << faultName(fault); }

std::string CompletionServer::replyBody(const std::string& content) {
    const nlohmann::json reply = {
        {"id", "chatcmpl-quiplark-test"},
        {"object", "chat.completion"},
        {"created", 1700000000},
        {"model", "code-llama"},
        {"choices",
         {{{"index", 0},
           {"message", {{"role", "assistant"}, {"content", content}}},
           {"finish_reason", "stop"}}}},
        {"usage", {{"prompt_tokens", 0}, {"completion_tokens", 0}, {"total_tokens", 0}}},
    };
    return reply.dump();
}

}  // namespace quiplark_test
