// Kinds and reasons of failed libcurl transfers (see curl_failure.h).
#include "common/http/curl_failure.h"

#include <cerrno>

namespace common {
namespace {

const char* errnoName(long code) {
    switch (code) {
    case ECONNREFUSED: return "ECONNREFUSED";
    case ECONNRESET: return "ECONNRESET";
    case ETIMEDOUT: return "ETIMEDOUT";
    case EHOSTUNREACH: return "EHOSTUNREACH";
    case ENETUNREACH: return "ENETUNREACH";
    case EPIPE: return "EPIPE";
    default: return nullptr;
    }
}

}  // namespace

HttpFailure curlFailureKind(CURLcode result, bool answerBegun) {
    switch (result) {
    case CURLE_OK: return HttpFailure::kNone;
    case CURLE_WRITE_ERROR:  // the write callback refused a body over the bound
    case CURLE_FILESIZE_EXCEEDED: return HttpFailure::kTooLarge;
    case CURLE_OPERATION_TIMEDOUT: return answerBegun ? HttpFailure::kBrokenOff : HttpFailure::kTimedOut;
    default: return answerBegun ? HttpFailure::kBrokenOff : HttpFailure::kUnreachable;
    }
}

std::string curlFailureReason(CURL* easy, CURLcode result) {
    if (result == CURLE_COULDNT_RESOLVE_HOST) return "ENOTFOUND";
    // The socket's error tells only for a failed connection, send or receive.
    const bool onSocket = result == CURLE_COULDNT_CONNECT || result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR;
    long osError = 0;
    if (onSocket && easy != nullptr && curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError) == CURLE_OK) {
        if (const char* name = errnoName(osError)) return name;
    }
    return curl_easy_strerror(result);
}

}  // namespace common
