// Socket I/O and HTTP/1.1 framing for the completion test server: just what
// a chat-completion client sends (Content-Length bodies, keep-alive, Expect).
#include "http_wire.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <string>

namespace quiplark_test::wire {
namespace {

using sockets::Wait;
using sockets::Want;

// Turns a byte stream into requests and replies into bytes. readRequest() collects bytes in the
// caller's buffer until a head is complete, parses it, then collects the announced body and leaves
// any surplus for the next call. Sending loops until all data is gone, and the waits also watch
// the stop signal, so a blocked connection thread can be ended. The caller must pass the same
// buffer for the whole life of a connection.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// The limit itself is still accepted: 67108864 bytes pass, one more is refused from the announced
// length, before the rest of the body is read.
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;
constexpr std::size_t kReceiveChunk = 64 * 1024;

std::string lowerCase(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    // For two spaces, "close" and a tab, first is 2 and last is 6, so 5 characters are kept.
    return std::string(text.substr(first, last - first + 1));
}

// Appends what the socket has; false at end of stream, on error or on stop.
bool receiveSome(Socket fd, const StopSignal& stop, std::string& buffer) {
    for (;;) {
        const Wait wait = sockets::waitFor(fd, Want::kRead, stop, -1);
        if (wait == Wait::kStopped) return false;
        char chunk[kReceiveChunk];
        // Read even when the wait reported a hang-up, since bytes sent before the peer left may
        // still be there.
        const long received = sockets::receiveSome(fd, chunk, sizeof chunk);
        if (received > 0) {
            buffer.append(chunk, static_cast<std::size_t>(received));
            return true;
        }
        if (received == 0) return false;
        if (!sockets::lastCallMayRetry()) return false;
        // After a hang-up another wait could return at once each time, so retrying would spin.
        if (wait == Wait::kHungUp) return false;
    }
}

bool parseHead(std::string_view head, Request& request) {
    const auto lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    // If there was no first space, npos + 1 wraps to 0 and this search fails too; the test below
    // then refuses the line.
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return false;
    request.method = std::string(requestLine.substr(0, firstSpace));
    // In "POST /v1/chat/completions HTTP/1.1" the spaces are at 4 and 25, so the target is the 20
    // characters from 5.
    request.target = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));

    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return false;
        request.headers[lowerCase(std::string(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
    }
    return true;
}

// The announced body length; nullopt when it is not a plain decimal number.
std::optional<std::size_t> contentLength(const Request& request) {
    const auto it = request.headers.find("content-length");
    if (it == request.headers.end()) return 0;
    const std::string& text = it->second;
    // Eighteen digits stay below the 64-bit limit of about 1.8e19, so stoull cannot throw for
    // range; signs and inner spaces fail the digit test.
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
    return static_cast<std::size_t>(std::stoull(text));
}

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 413: return "Payload Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

}  // namespace

bool sleepUnlessLeft(Socket fd, const StopSignal& stop, long long delayMs) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(delayMs);
    for (;;) {
        // Worked out afresh each round from a fixed end time, so several waits do not add up to a
        // longer delay.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return true;
        // The wait takes an int, so a delay above INT_MAX milliseconds is slept in more than one
        // round.
        const Wait wait = sockets::waitFor(fd, Want::kHangUp, stop, static_cast<int>(std::min<long long>(left, INT_MAX)));
        // Either a hang-up or a stop ends the sleep early, and the caller then sends nothing.
        if (wait != Wait::kTimedOut) return false;
    }
}

Read readRequest(Socket fd, const StopSignal& stop, std::string& buffer, Request& request) {
    std::size_t headEnd = 0;
    // The buffer is searched before the socket is touched, so a request that arrived along with
    // the previous one is served without waiting for more bytes.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHeadBytes) return Read::kTooLarge;
        // A stop, an error and a client leaving halfway through a head all end as kClosed, which
        // gets no answer.
        if (!receiveSome(fd, stop, buffer)) return Read::kClosed;
    }
    request = Request{};
    if (!parseHead(std::string_view(buffer).substr(0, headEnd), request)) return Read::kMalformed;
    // Erased after parsing, because the parsed view points into this buffer; the 4 is the blank
    // line's "\r\n\r\n".
    buffer.erase(0, headEnd + 4);

    if (request.headers.count("transfer-encoding") != 0) return Read::kMalformed;  // chunked bodies: not needed
    const auto length = contentLength(request);
    if (!length) return Read::kMalformed;
    if (*length > kMaxBodyBytes) return Read::kTooLarge;

    const auto expect = request.headers.find("expect");
    // The client may be holding its body back until it sees this interim answer; if the body is
    // already here, none is needed.
    if (expect != request.headers.end() && lowerCase(expect->second) == "100-continue" && buffer.size() < *length) {
        if (!sendAll(fd, stop, "HTTP/1.1 100 Continue\r\n\r\n")) return Read::kClosed;
    }
    while (buffer.size() < *length) {
        if (!receiveSome(fd, stop, buffer)) return Read::kClosed;
    }
    request.body = buffer.substr(0, *length);
    // What remains is the start of the next request.
    buffer.erase(0, *length);
    return Read::kRequest;
}

bool wantsKeepAlive(const Request& request) {
    const auto it = request.headers.find("connection");
    // Connections persist unless the client says otherwise, as in HTTP/1.1. The search finds
    // "close" inside a list such as "foo, Close" too.
    return it == request.headers.end() || lowerCase(it->second).find("close") == std::string::npos;
}

bool sendAll(Socket fd, const StopSignal& stop, std::string_view data) {
    while (!data.empty()) {
        const long sent = sockets::sendSome(fd, data.data(), data.size());
        if (sent > 0) {
            data.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && sockets::lastCallMayRetry()) {
            // Waits just when the socket cannot take more now; a hang-up or a stop gives up with
            // part of the data sent.
            if (sockets::waitFor(fd, Want::kWrite, stop, -1) != Wait::kReady) return false;
            continue;
        }
        return false;
    }
    return true;
}

std::string responseHead(int status, std::string_view contentType, std::optional<std::size_t> contentLength,
                         bool keepAlive) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    head += "Content-Type: " + std::string(contentType) + "\r\n";
    if (contentLength) head += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
    // Without a length the client finds the body's end by the close, so keep-alive is not offered
    // even if asked for.
    head += keepAlive && contentLength ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
}

}  // namespace quiplark_test::wire
