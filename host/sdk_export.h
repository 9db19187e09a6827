// Marks the functions and classes that the SDK library exports to plugins.
#pragma once

#if defined(_WIN32)
#  if defined(PLUGINSDK_BUILDING)
#    define SDK_API __declspec(dllexport)
#  else
#    define SDK_API __declspec(dllimport)
#  endif
#else
#  define SDK_API __attribute__((visibility("default")))
#endif
