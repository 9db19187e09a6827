// The host's HTTP figures, for the line it prints at exit:
//
//   http: 15 requests, 14 answered, 1 failed, answer time median 162 ms, max 655 ms
//
// An answer is a completion (answer_trouble.h); a failure is no answer
// (status 0: refused, timed out, cut) or one that is not a completion (an
// error status or body). Requests dropped at stop are neither and are told
// as "N dropped"; requests the relay superseded (--latest-only) are neither
// and are told as "N superseded". Counted by answer_checking_service.h.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace standin {

struct HttpFigures {
    std::size_t sent = 0;
    std::size_t answered = 0;
    std::size_t failed = 0;
    std::size_t inFlight = 0;               // sent, no callback yet: dropped when the host stops
    std::vector<long long> answerMs;        // time from sending to each answer
    std::size_t superseded = 0;             // answered by the relay's --latest-only as replaced by a newer one
};

// "http: N requests, N answered, N failed[, N superseded][, N dropped], answer time median X ms, max Y ms";
// the median of an even count is the lower of the two middle times.
std::string formatHttpFigures(const HttpFigures& figures);

}  // namespace standin
