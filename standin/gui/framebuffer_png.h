// Writes what the current OpenGL context has drawn to a PNG file.
#pragma once

#include <string>

namespace standin::gui {

// Reads the back buffer's `width` x `height` pixels (call after drawing,
// before the swap) and writes them top row first as an RGB PNG. Returns an
// error text, empty on success.
std::string writeFramebufferPng(const std::string& path, int width, int height);

}  // namespace standin::gui
