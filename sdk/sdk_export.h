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

// The template instantiations the library holds: their declarations in the
// headers import them (SDK_TEMPLATE_IMPORT), their definitions in the
// library export them (SDK_TEMPLATE_EXPORT), as Microsoft's ABI wants.
#if defined(PLUGINSDK_BUILDING)
#  define SDK_TEMPLATE_IMPORT
#  if defined(_MSC_VER)
#    define SDK_TEMPLATE_EXPORT __declspec(dllexport)
#  else
#    define SDK_TEMPLATE_EXPORT  // the library exports all its symbols
#  endif
#else
#  define SDK_TEMPLATE_IMPORT SDK_API
#  define SDK_TEMPLATE_EXPORT
#endif

// Marks the plugin base class, which every plugin module compiles from its
// declaration and exports with all its members (SDK_PLUGIN_MODULE is set
// when a module is built). Elsewhere, the host among them, it is a plain class.
#if !defined(SDK_PLUGIN_MODULE)
#  define SDK_PLUGIN_API
#  define SDK_PLUGIN_MEMBER
#elif defined(_WIN32)
#  define SDK_PLUGIN_API __declspec(dllexport)
#  define SDK_PLUGIN_MEMBER
#else
// Inline members are emitted and exported only when marked one by one.
#  define SDK_PLUGIN_API __attribute__((visibility("default")))
#  define SDK_PLUGIN_MEMBER __attribute__((used, visibility("default")))
#endif
