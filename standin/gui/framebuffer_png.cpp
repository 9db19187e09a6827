// Framebuffer to PNG, with stb_image_write from the system's stb library
// (on Windows its header-only form, compiled here).
#include "standin/gui/framebuffer_png.h"

#include <stb_image_write.h>

#include <cstring>
#include <vector>

#include "standin/gui/opengl.h"

namespace standin::gui {

namespace {

constexpr int kChannels = 3;

// OpenGL's rows run bottom to top; PNG's top to bottom.
void flipRows(std::vector<unsigned char>& pixels, std::size_t rowBytes, int height) {
    // One spare row is enough because rows swap in pairs: at height 5, rows 0 and 4 swap, then 1
    // and 3, and row 2 stays put.
    std::vector<unsigned char> row(rowBytes);
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        unsigned char* a = pixels.data() + static_cast<std::size_t>(top) * rowBytes;
        unsigned char* b = pixels.data() + static_cast<std::size_t>(bottom) * rowBytes;
        std::memcpy(row.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, row.data(), rowBytes);
    }
}

}  // namespace

std::string writeFramebufferPng(const std::string& path, int width, int height) {
    if (width <= 0 || height <= 0) return "the window has no pixels to write";
    const std::size_t rowBytes = static_cast<std::size_t>(width) * kChannels;
    std::vector<unsigned char> pixels(rowBytes * static_cast<std::size_t>(height));
    // Drains errors left by earlier drawing, so the check after glReadPixels reports only the
    // calls made here.
    while (glGetError() != GL_NO_ERROR) {
    }
    glReadBuffer(GL_BACK);
    // The default alignment of 4 would pad rows: at width 5 a row is 15 bytes but would start
    // every 16, overrunning this tightly packed buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    if (glGetError() != GL_NO_ERROR) return "reading the window's pixels failed";
    flipRows(pixels, rowBytes, height);
    // The stride equals rowBytes since the rows have no padding; a zero result means the file was
    // not written.
    if (!stbi_write_png(path.c_str(), width, height, kChannels, pixels.data(), static_cast<int>(rowBytes)))
        return "cannot write " + path;
    return {};
}

}  // namespace standin::gui
