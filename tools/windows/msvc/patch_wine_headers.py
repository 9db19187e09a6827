#!/usr/bin/env python3
"""Patches copies of wine's C runtime (CRT) and Windows (WIN) headers where
they differ from the UCRT's and the Windows SDK's in ways that change names or
layouts on the MSVC ABI, or that Microsoft's STL and Dear ImGui cannot take.
Each patch must apply: a header of another wine version fails loudly here.

    patch_wine_headers.py CRT WIN
"""
import sys


def patch(path, old, new):
    text = open(path).read()
    if old not in text:
        raise SystemExit(f"patch_wine_headers: {path} does not hold the text to patch:\n{old}")
    open(path, "w").write(text.replace(old, new))


def append(path, text):
    with open(path, "a") as header:
        header.write(text)


def main(crt, win):
    # The UCRT's mbstate_t is the 8-byte struct _Mbstatet (wine's: int); it is
    # in std::fpos, so in every stream position crossing a module boundary.
    patch(f"{crt}/wchar.h", "typedef int mbstate_t;", "")
    append(f"{crt}/corecrt.h",
           "\n/* The UCRT's mbstate_t */\n#ifndef _MBSTATET_DEFINED_MSVC\n#define _MBSTATET_DEFINED_MSVC\n"
           "typedef struct _Mbstatet { unsigned long _Wchar; unsigned short _Byte, _State; } _Mbstatet;\n"
           "typedef _Mbstatet mbstate_t;\n#endif\n")
    # char16_t and char32_t are keywords in C++.
    patch(f"{crt}/uchar.h", "typedef uint_least16_t char16_t;\ntypedef uint_least32_t char32_t;",
          "#ifndef __cplusplus\ntypedef uint_least16_t char16_t;\ntypedef uint_least32_t char32_t;\n#endif")
    # atexit and _onexit are linked into each module (a DLL has a table of its
    # own), not imported; declared dllimport, the module would export its own.
    patch(f"{crt}/stdlib.h", "_ACRTIMP _onexit_t     __cdecl _onexit(_onexit_t);",
          "_onexit_t     __cdecl _onexit(_onexit_t);")
    patch(f"{crt}/stdlib.h", "_ACRTIMP int           __cdecl atexit(void (__cdecl *)(void));",
          "int           __cdecl atexit(void (__cdecl *)(void));")
    # wine turns the keyword inline into __inline under _MSC_VER, in C++ too,
    # which Microsoft's STL refuses.
    patch(f"{win}/windef.h", "#ifdef _MSC_VER\n# define inline __inline\n#endif",
          "#if defined(_MSC_VER) && !defined(__cplusplus)\n# define inline __inline\n#endif")
    # As the Windows SDK's windef.h: Dear ImGui's Win32 back end tests this.
    patch(f"{win}/windef.h", "DECLARE_HANDLE(DPI_AWARENESS_CONTEXT);",
          "DECLARE_HANDLE(DPI_AWARENESS_CONTEXT);\n#define _DPI_AWARENESS_CONTEXTS_")
    # COM interfaces keep their GUIDs, for __uuidof and IID_PPV_ARGS.
    patch(f"{win}/rpcndr.h", "#define DECLSPEC_UUID(x)\n#define MIDL_INTERFACE(x)   struct",
          "#if defined(__cplusplus) && defined(_MSC_VER)\n#undef DECLSPEC_UUID\n#define DECLSPEC_UUID(x) __declspec(uuid(x))\n"
          "#define MIDL_INTERFACE(x) struct __declspec(uuid(x)) __declspec(novtable)\n#else\n"
          "#define DECLSPEC_UUID(x)\n#define MIDL_INTERFACE(x)   struct\n#endif")
    append(f"{win}/objbase.h",
           "\n/* The Windows SDK's IID_PPV_ARGS (combaseapi.h) */\n#if defined(__cplusplus) && !defined(IID_PPV_ARGS)\n"
           "extern \"C++\" { template <typename T> void** IID_PPV_ARGS_Helper(T** pp) "
           "{ (void)static_cast<IUnknown*>(*pp); return reinterpret_cast<void**>(pp); } }\n"
           "#define IID_PPV_ARGS(ppType) __uuidof(**(ppType)), IID_PPV_ARGS_Helper(ppType)\n#endif\n")
    # open and sopen are functions in the UCRT; as wine's macros they would
    # rename every member called open in the files that include io.h.
    patch(f"{crt}/io.h", "#else\n#define open _open\n#define sopen _sopen\n#endif",
          "#elif defined(__cplusplus)\nextern \"C++\" {\n"
          "inline int open(const char* path, int flags) { return _open(path, flags); }\n"
          "inline int open(const char* path, int flags, int mode) { return _open(path, flags, mode); }\n"
          "inline int sopen(const char* path, int flags, int share) { return _sopen(path, flags, share); }\n"
          "inline int sopen(const char* path, int flags, int share, int mode) { return _sopen(path, flags, share, mode); }\n"
          "}\n#else\n#define open _open\n#define sopen _sopen\n#endif")
    # clang-cl has structured exception handling (__try, __except) and its
    # intrinsics, as MSVC: GetExceptionCode and friends always.
    patch(f"{win}/excpt.h", "#if defined(_MSC_VER) && defined(USE_COMPILER_EXCEPTIONS)\n#define GetExceptionCode",
          "#if defined(_MSC_VER)\n#define GetExceptionCode")
    # clang-cl has _InterlockedCompareExchange128 as a builtin.
    patch(f"{win}/winnt.h", "#if defined(_MSC_VER) && !defined(__clang__)\n\n#pragma intrinsic(_InterlockedCompareExchange128)",
          "#if defined(_MSC_VER)\n\n#pragma intrinsic(_InterlockedCompareExchange128)")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
