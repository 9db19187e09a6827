// OpenGL 3 through gl3w, the loader the renderer back end uses: its
// functions can be called once gl3wInit() has loaded them with a context
// current. A file includes this or opengl.h (OpenGL 1.1 straight from the
// system's library), never both.
#pragma once

#if defined(_WIN32) && !defined(NOMINMAX)
#define NOMINMAX  // gl3w's header includes <windows.h>
#endif
#include <GL/gl3w.h>
