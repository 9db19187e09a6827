// OpenGL 1.1's header, which on Windows needs <windows.h> before it. The
// window code calls only 1.1 functions itself (viewport, clear, read
// pixels); the renderer backend loads the rest.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
#include <GL/gl.h>
