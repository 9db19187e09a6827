// The host's HTTP figures as its exit line.
#include "standin/http/http_figures.h"

#include <algorithm>
#include <fmt/format.h>

namespace standin {

std::string formatHttpFigures(const HttpFigures& figures) {
    std::string line = fmt::format("http: {} request{}, {} answered, {} failed", figures.sent,
                                   figures.sent == 1 ? "" : "s", figures.answered, figures.failed);
    if (figures.superseded > 0) line += fmt::format(", {} superseded", figures.superseded);
    if (figures.inFlight > 0) line += fmt::format(", {} dropped", figures.inFlight);
    if (figures.answerMs.empty()) return line + ", no answer to time";
    // Sorting needs a copy, as the figures are const and keep their times in the order they were
    // given.
    std::vector<long long> times = figures.answerMs;
    std::sort(times.begin(), times.end());
    // The empty case has returned above, so size() - 1 cannot wrap. Four sorted times give index
    // 1, the lower middle one, and the last is the longest.
    return line + fmt::format(", answer time median {} ms, max {} ms", times[(times.size() - 1) / 2], times.back());
}

}  // namespace standin
