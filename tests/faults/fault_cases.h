// The fault table shared by the in-process and the program fault tests: for
// each way the completion server can misbehave, whether the reply still
// reaches the chat box and how long the host's HTTP timeout is.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "completion_server.h"

namespace quiplark_test {

struct FaultCase {
    Reply::Fault fault;
    bool delivered;                     // a well-formed reply after all (the 10 MB one, the one without a length)
    bool stalls;                        // the request stays open until the HTTP timeout
    std::chrono::milliseconds timeout;  // the host's HTTP timeout for this case
};

using namespace std::chrono_literals;

// Stalls end at a short timeout; a 10 MB reply has time to come in full.
inline constexpr FaultCase kFaultCases[] = {
    {Reply::Fault::kRefuse, false, false, 2s},
    {Reply::Fault::kNeverAnswer, false, true, 2s},
    {Reply::Fault::kLongDelay, false, true, 2s},
    {Reply::Fault::kTruncatedBody, false, false, 2s},
    {Reply::Fault::kCloseMidBody, false, false, 2s},
    {Reply::Fault::kHugeBody, true, false, 60s},
    {Reply::Fault::kHtml500, false, false, 2s},
    {Reply::Fault::kErrorBody200, false, false, 2s},
    {Reply::Fault::kNonUtf8, false, false, 2s},
    {Reply::Fault::kNoLength, true, false, 2s},
};

// GoogleTest's name for a case: the fault's name with underscores.
inline std::string caseName(const ::testing::TestParamInfo<FaultCase>& faultCase) {
    std::string name = faultName(faultCase.param.fault);
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

// A failed reply leaves one console line with the JSON library's message.
inline bool isFailureLine(const std::string& text) { return text.rfind("[json.exception.", 0) == 0; }

}  // namespace quiplark_test
