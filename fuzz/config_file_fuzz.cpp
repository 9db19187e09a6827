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
    const auto checked = standin::parseConfig(input);
    if (!checked) {
        FUZZ_REQUIRE(!checked.error().empty(), "a refused file says why", printable(input));
        FUZZ_REQUIRE(checked.error().find("json.exception") == std::string::npos, "the problem is said in our words",
                     checked.error());
        return 0;
    }
    const standin::ConfigText& read = *checked;
    for (const std::string& name : read.leftOut)
        FUZZ_REQUIRE(read.values.count(name) == 0, "a name left out is not taken", printable(name));

    const std::string saved = standin::configText(read.values);
    const auto checkedAgain = standin::parseConfig(saved);
    FUZZ_REQUIRE(checkedAgain && checkedAgain->leftOut.empty(), "a saved file reads back whole", printable(saved));
    const standin::ConfigText& again = *checkedAgain;
    FUZZ_REQUIRE(again.values == read.values, "a saved file reads back the same values",
                 shown(read.values) + "---\n" + shown(again.values));
    FUZZ_REQUIRE(standin::configText(again.values) == saved, "saving is stable", printable(saved));
    return 0;
}
