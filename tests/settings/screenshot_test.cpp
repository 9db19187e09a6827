// quiplark-host --gui --screenshot under a virtual X display: the program
// opens its window, draws and writes a PNG that is not blank.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "tests/support/hosted_plugin.h"

namespace quiplark_test {
namespace {

// The window's default size in quiplark-host.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;

struct Image {
    int width = 0;
    int height = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels{nullptr, stbi_image_free};

    unsigned rgb(int x, int y) const {
        const unsigned char* p = pixels.get() + (static_cast<std::size_t>(y) * width + x) * 3;
        return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
    }
};

Image load(const std::string& path) {
    Image image;
    int channels = 0;
    image.pixels.reset(stbi_load(path.c_str(), &image.width, &image.height, &channels, 3));
    return image;
}

int runShell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ScreenshotTest, TheWindowedHostWritesAPictureOfItsWindows) {
    const std::string png = ::testing::TempDir() + "quiplark-screenshot-" + std::to_string(::getpid()) + ".png";
    std::filesystem::remove(png);
    // In a sanitizer build the OpenGL driver's own allocations, made in a
    // library already unloaded at exit, would read as leaks of the host.
    const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" xvfb-run -a '" + builtHostPath() +
                                "' --no-config --gui --screenshot '" + png + "' > /dev/null";
    ASSERT_EQ(runShell(command), 0) << command;

    Image image = load(png);
    ASSERT_TRUE(image.pixels) << "not a readable PNG: " << png;
    EXPECT_EQ(image.width, kWidth);
    EXPECT_EQ(image.height, kHeight);

    // The corner is the background between the windows; most of the
    // picture is windows, and their text and widgets make many colours.
    const unsigned background = image.rgb(1, 1);
    std::set<unsigned> colours;
    long covered = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            colours.insert(image.rgb(x, y));
            covered += image.rgb(x, y) != background;
        }
    EXPECT_GE(colours.size(), 16u);
    EXPECT_GT(covered, long(image.width) * image.height / 2);
    std::filesystem::remove(png);
}

}  // namespace
}  // namespace quiplark_test
