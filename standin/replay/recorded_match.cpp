// Reading a recorded match: the file's sections, then the match they describe.
#include "standin/replay/recorded_match.h"

#include "standin/replay/file_layout.h"
#include "standin/replay/match_facts.h"

namespace standin::replay {

bool looksLikeRecordedMatch(std::string_view bytes) {
    return bytes.substr(0, 4).find('\0') != std::string_view::npos;
}

common::Checked<RecordedMatch> readRecordedMatch(std::string_view bytes) {
    try {
        return matchFrom(readFileContents(bytes));
    } catch (const ReadFault& fault) {
        return common::Failure{fault.what()};
    }
}

}  // namespace standin::replay
