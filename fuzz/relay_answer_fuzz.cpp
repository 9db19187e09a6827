// Fuzz target: what an upstream answers a completion with, through the
// relay's readers of it: its reply line (--log-requests), the reply text the
// plugin would read, and the trouble the chat would be told.
//
// The first byte picks the status and the content type, the rest is the
// body. Nothing throws. The reply line is one line of valid UTF-8. When the
// plugin could read a reply, the line shows its start, as a JSON string: no
// more than the bound, cut where a character ends, and marked when cut; the
// diagnosis's reader finds the same text. A 200 answer with a readable reply
// is no trouble.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/utf8.h"
#include "properties.h"
#include "relay/json.h"
#include "relay/request/completion_line.h"
#include "relay/trouble/answer_trouble.h"
#include "relay/upstream/upstream_answer.h"

namespace {

using quiplark_fuzz::printable;

const int kStatuses[] = {200, 400, 404, 500};
const char* const kContentTypes[] = {"application/json", "text/event-stream", "text/html", ""};

// The text the line quotes after "replied ", read back; the line is checked
// to hold exactly one JSON string there, then the cut's note or nothing.
std::string quotedText(const std::string& line, const std::string& body) {
    const std::string prefix = "replied \"";
    FUZZ_REQUIRE(line.rfind(prefix, 0) == 0, "a readable reply's line quotes it", printable(line));
    const std::string rest = line.substr(prefix.size() - 1);
    std::size_t end = 1;
    while (end < rest.size() && rest[end] != '"') end += rest[end] == '\\' ? 2 : 1;
    FUZZ_REQUIRE(end < rest.size(), "the quoted reply is closed", printable(line));
    const std::string tail = rest.substr(end + 1);
    FUZZ_REQUIRE(tail.empty() || tail.rfind(" (cut: the first ", 0) == 0, "after the quote only the cut's note",
                 printable(line));
    relay::Json text = relay::Json::parse(rest.substr(0, end + 1), nullptr, false);
    FUZZ_REQUIRE(text.is_string(), "the quoted reply is a JSON string", printable(line) + " for " + printable(body));
    return text.get<std::string>();
}

void checkReplyLine(const std::string& line, const std::string& reply, const std::string& body) {
    const std::string shown = quotedText(line, body);
    FUZZ_REQUIRE(shown.size() <= relay::kReplyShownBytes, "no more of the reply than the bound", printable(line));
    FUZZ_REQUIRE(reply.compare(0, shown.size(), shown) == 0, "the line shows the reply's start", printable(line));
    const bool cut = shown.size() < reply.size();
    FUZZ_REQUIRE(cut == (line.find(" (cut: the first ") != std::string::npos), "a cut reply is marked, a whole one not",
                 printable(line));
    if (cut) FUZZ_REQUIRE(reply.size() > relay::kReplyShownBytes, "only a reply past the bound is cut", printable(line));
    if (cut)
        FUZZ_REQUIRE(shown.size() + 4 > relay::kReplyShownBytes, "the cut keeps all but a character's part",
                     printable(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int status = kStatuses[data[0] & 3];
    const std::string contentType = kContentTypes[(data[0] >> 2) & 3];
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string line = relay::repliedLine({200, contentType, body, false});
    FUZZ_REQUIRE(line.find_first_of("\r\n") == std::string::npos, "the reply line is one line", printable(line));
    FUZZ_REQUIRE(common::isValidUtf8(line), "the reply line is UTF-8", printable(line));

    const auto reply = relay::readReplyText(body);
    if (reply) {
        const auto diagnosed = relay::readCompletionReply(body);
        FUZZ_REQUIRE(diagnosed && *diagnosed == *reply, "the diagnosis reads the same reply", printable(body));
        if (!relay::isStreamed(contentType)) checkReplyLine(line, *reply, body);
    }

    common::HttpAnswer answer;
    answer.status = status;
    answer.contentType = contentType;
    answer.body = body;
    const auto trouble = relay::troubleIn(answer);
    if (status == 200 && reply && !relay::isStreamed(contentType))
        FUZZ_REQUIRE(!trouble, "a readable reply is no trouble", printable(body));
    return 0;
}
