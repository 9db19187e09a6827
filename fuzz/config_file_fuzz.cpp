// Fuzz target: the saved configuration's reader on arbitrary file text.
//
// A text is either refused whole (a problem said, nothing taken) or taken:
// every value read is the text of a string, a number or a boolean. Whatever
// is taken, written as the host saves it and read back, gives the same
// values with no problem and nothing left out, and writing that again gives
// the same text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "properties.h"
#include "standin/console/config_file.h"

namespace {

using quiplark_fuzz::printable;

std::string shown(const std::map<std::string, std::string>& values) {
    std::string text;
    for (const auto& [name, value] : values) text += printable(name) + " = " + printable(value) + "\n";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const standin::ConfigText read = standin::parseConfig(input);
    if (!read.problem.empty()) {
        FUZZ_REQUIRE(read.values.empty() && read.leftOut.empty(), "a refused file gives nothing", printable(input));
        FUZZ_REQUIRE(read.problem.find("json.exception") == std::string::npos, "the problem is said in our words",
                     read.problem);
        return 0;
    }
    for (const std::string& name : read.leftOut)
        FUZZ_REQUIRE(read.values.count(name) == 0, "a name left out is not taken", printable(name));

    const std::string saved = standin::configText(read.values);
    const standin::ConfigText again = standin::parseConfig(saved);
    FUZZ_REQUIRE(again.problem.empty() && again.leftOut.empty(), "a saved file reads back whole", printable(saved));
    FUZZ_REQUIRE(again.values == read.values, "a saved file reads back the same values",
                 shown(read.values) + "---\n" + shown(again.values));
    FUZZ_REQUIRE(standin::configText(again.values) == saved, "saving is stable", printable(saved));
    return 0;
}
