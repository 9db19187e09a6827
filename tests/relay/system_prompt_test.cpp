// The persona file behind --system-prompt: what stops the start, and how a
// file the player edits, breaks and mends while the relay runs is followed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "relay/request/system_prompt.h"

namespace relay {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class SystemPromptFileTest : public ::testing::Test {
protected:
    // The fixture is built while its test is already the current one, so the test's name can be
    // read here. The process ID keeps runs at the same time apart.
    fs::path folder = fs::temp_directory_path() / ("quiplark-persona-" + std::to_string(getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string path = (folder / "persona.txt").string();

    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }

    // Replaces the whole content and closes the file before returning, so a read that follows sees
    // all of it. Binary mode leaves line breaks as given.
    void write(const std::string& text) const {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    // Gives null after a failed open, so callers assert on the pointer before they use it.
    std::unique_ptr<SystemPromptFile> opened() const {
        auto file = SystemPromptFile::open(path);
        EXPECT_TRUE(file) << file.error();
        return file ? std::move(*file) : nullptr;
    }
};

TEST_F(SystemPromptFileTest, AFileItCannotUseStopsTheStartWithOneLine) {
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string error;
    };
    // The byte named is the first one that cannot be read, counted from 0: "Sei h" fills bytes 0
    // to 4, so \xF6 is at 5, and "ok " puts the surrogate at 3. Literals are split after \xF6
    // because the "f" would count as another hex digit, and the UTF-16 text gives its length of 6
    // because it contains zero bytes. The last file is one byte over the limit.
    const std::vector<Case> cases = {
        {"missing", [] {}, "is missing"},
        {"a folder", [&] { fs::create_directory(path); }, "is a folder, not a file"},
        {"Latin-1, not UTF-8", [&] { write("Sei h\xF6" "flich."); }, "is not UTF-8 text (at byte 5)"},
        {"UTF-16 from Notepad", [&] { write(std::string("\xFF\xFE" "B\0e\0", 6)); }, "is not UTF-8 text (at byte 0)"},
        {"a lone surrogate", [&] { write("ok \xED\xA0\x80"); }, "is not UTF-8 text (at byte 3)"},
        {"a model file by mistake", [&] { write(std::string(1024 * 1024 + 1, 'x')); }, "is over 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears a file or a folder alike, since one case leaves a folder at this path, and does
        // not mind when nothing is there.
        fs::remove_all(path);
        c.make();
        const auto file = SystemPromptFile::open(path);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), "--system-prompt " + path + ": the file " + c.error);
    }
}

TEST_F(SystemPromptFileTest, TheTextIsTheFilesAsItStandsWithoutAByteOrderMark) {
    // Only the three bytes of the mark are dropped; "\r\n" stays as written. An empty file is
    // accepted and gives an empty text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Be smug.\nKeep it short.\n", "Be smug.\nKeep it short.\n"},  // line breaks kept
        {"\xEF\xBB\xBF" "Sei höflich.\r\n", "Sei höflich.\r\n"},         // Notepad's "UTF-8 with BOM"
        {"", ""},
    };
    for (const auto& [written, text] : cases) {
        write(written);
        const auto file = opened();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->current().text, text);
    }
}

TEST_F(SystemPromptFileTest, AnEditReachesTheNextCompletionWithoutANotice) {
    write("Be smug.");
    // The same object is kept through all the edits, so each new text has to come from current()
    // and not from another open.
    const auto file = opened();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->current().text, "Be smug.");
    write("Be very smug.");  // a new size
    SystemPromptFile::Current now = file->current();
    EXPECT_EQ(now.text, "Be very smug.");
    EXPECT_EQ(now.notice, "");
    // The same size, a later time: an editor that changed one word.
    const auto before = fs::last_write_time(path);
    // Both texts are 13 bytes long, so the size cannot give this edit away.
    write("Be very kind.");
    // Two quick writes can get the same time stamp, so the time is moved 2 s on to make the change
    // certain to show.
    fs::last_write_time(path, before + std::chrono::seconds(2));
    EXPECT_EQ(file->current().text, "Be very kind.");
}

TEST_F(SystemPromptFileTest, AFileThatBreaksKeepsItsLastTextAndSaysSoOncePerBreak) {
    write("Be smug.");
    const auto file = opened();
    ASSERT_TRUE(file);
    const std::string kept = "; the relay keeps sending the text it last read from it";
    const std::string mended = "the system prompt file " + path + " can be used again; its text is sent from now on";
    struct Step {
        std::string name;
        std::function<void()> change;
        std::string text;
        std::string notice;
    };
    // The steps share one file and one SystemPromptFile, so their order matters: each starts from
    // the state the last one left. A broken file keeps the last good text, which is "Be smug." at
    // first and "Be kind." later. The second Latin-1 text breaks at byte 10 instead of 5, and even
    // so it is the same break and gives no new notice.
    const std::vector<Step> steps = {
        {"removed", [&] { fs::remove(path); }, "Be smug.", "the system prompt file " + path + " is missing now" + kept},
        {"still removed: no second notice", [] {}, "Be smug.", ""},
        {"back with new text", [&] { write("Be kind."); }, "Be kind.", mended},
        {"saved in Latin-1", [&] { write("Sei h\xF6" "flich, bitte."); }, "Be kind.",
         "the system prompt file " + path + " is not UTF-8 text (at byte 5) now" + kept},
        {"edited, still Latin-1: no second notice", [&] { write("Sei sehr h\xF6" "flich."); }, "Be kind.", ""},
        {"saved as UTF-8", [&] { write("Sei höflich."); }, "Sei höflich.", mended},
        {"unchanged", [] {}, "Sei höflich.", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // Called once per step, because a notice is given by one call only: a second call here
        // would get an empty one.
        const SystemPromptFile::Current now = file->current();
        EXPECT_EQ(now.text, step.text);
        EXPECT_EQ(now.notice, step.notice);
    }
}

}  // namespace
}  // namespace relay
