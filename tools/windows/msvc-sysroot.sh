#!/usr/bin/env bash
# Makes the sysroot of the MSVC-ABI Windows build (cmake/msvc-x86_64.cmake) in
# build/msvc-sysroot, from Debian's packages and ../shared/third_party/, with
# no Microsoft SDK:
#
#   include/crt, include/windows  wine's C runtime and Windows headers, patched
#                                 copies (tools/windows/msvc/patch_wine_headers.py)
#   include/vcruntime             our vcruntime headers and UCRT additions
#                                 (tools/windows/msvc/include)
#   include/stl                   a link to Microsoft's STL headers
#   include/opengl                mingw-w64's OpenGL headers (GL/gl.h)
#   lib/*.lib                     import libraries of wine's DLLs, without the
#                                 functions wine only stubs (a call to one fails
#                                 at link time); ucrt.lib through the
#                                 api-ms-win-crt-* sets; msvcrt.lib, our start-up
#                                 code (tools/windows/msvc/crt); msvcprt.lib,
#                                 msvcp140's imports and the STL's import-library
#                                 sources
#   bin/clang-cl                  clang 16 under the name that selects its MSVC driver
#
# Does nothing when its inputs (these sources, the STL's commit, the Debian
# packages' versions) are those of the sysroot there; otherwise makes it anew
# in a scratch folder and moves it into place, so an interrupted run leaves
# no half-made sysroot.
#
#   tools/windows/msvc-sysroot.sh [SYSROOT]
#
# Packages (tools/install-deps.sh): clang-16 lld-16 llvm-16 libwine-dev
# mingw-w64-x86-64-dev (libucrt.a for the API sets' names, the OpenGL headers) python3.
# QUIPLARK_MS_STL: Microsoft's STL (default ../shared/third_party/ms-stl).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
sysroot=${1:-$root/build/msvc-sysroot}
sources=$root/tools/windows/msvc
stl=$(cd "${QUIPLARK_MS_STL:-$root/../shared/third_party/ms-stl}" && pwd)
wine_headers=/usr/include/wine/wine
wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
mingw_ucrt=/usr/x86_64-w64-mingw32/lib/libucrt.a
mingw_gl=/usr/share/mingw-w64/include/GL
llvm=/usr/lib/llvm-16/bin

# The runtime's DLLs (wine 8 has no msvcp140_codecvt_ids), and the system DLLs the project links (with the ones
# CMake names for every program, cmake/msvc-x86_64.cmake).
runtime_dlls=(ucrtbase vcruntime140 msvcp140 msvcp140_1 msvcp140_2 msvcp140_atomic_wait)
system_dlls=(kernel32 user32 gdi32 advapi32 shell32 ole32 oleaut32 ntdll ws2_32 mswsock winhttp iphlpapi
             imm32 dwmapi opengl32 version shlwapi uxtheme psapi dbghelp bcrypt)
# The STL's sources that Microsoft builds into msvcprt.lib's static part;
# thread0 supplies std::_Throw_Cpp_error, a stub in wine's msvcp140.
stl_sources=(asan_noop charconv format locale0_implib nothrow sharedmutex syserror_import_lib
             xcharconv_ryu_tables xcharconv_tables_double xcharconv_tables_float xonce2 thread0 filesystem)

fail() { echo "msvc-sysroot: $*" >&2; exit 1; }
for tool in clang lld-link llvm-lib llvm-dlltool llvm-nm; do
    [ -x "$llvm/$tool" ] || fail "no $llvm/$tool: install clang-16, lld-16 and llvm-16 (tools/install-deps.sh)"
done
[ -d "$wine_headers/msvcrt" ] || fail "no $wine_headers/msvcrt: install libwine-dev"
[ -f "$mingw_ucrt" ] || fail "no $mingw_ucrt: install mingw-w64-x86-64-dev"
[ -f "$mingw_gl/gl.h" ] || fail "no $mingw_gl/gl.h: install mingw-w64-x86-64-dev"
[ -f "$stl/stl/inc/yvals_core.h" ] || fail "no Microsoft STL in $stl (QUIPLARK_MS_STL)"

inputs() {
    sha256sum "$0"
    find "$sources" -type f -print0 | sort -z | xargs -0 sha256sum
    echo "stl $stl $(cat "$stl/COMMIT")"
    dpkg-query -W -f='${Package} ${Version}\n' clang-16 lld-16 llvm-16 libwine-dev libwine mingw-w64-x86-64-dev mingw-w64-common
}
stamp=$(inputs | sha256sum | cut -d' ' -f1)
if [ "$(cat "$sysroot/.inputs" 2>/dev/null)" = "$stamp" ]; then
    exit 0
fi

mkdir -p "$(dirname "$sysroot")"
scratch=$(mktemp -d "$sysroot.partial.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch"/{bin,include,lib,def,obj}

step() { echo "msvc-sysroot: $*"; }

step "headers"
cp -r "$wine_headers/msvcrt" "$scratch/include/crt"
cp -r "$wine_headers/windows" "$scratch/include/windows"
python3 "$sources/patch_wine_headers.py" "$scratch/include/crt" "$scratch/include/windows"
cp -r "$sources/include" "$scratch/include/vcruntime"
# OpenGL's headers, which wine has not: mingw-w64's, C declarations of
# opengl32.dll's functions, the same on either ABI.
mkdir -p "$scratch/include/opengl"
cp -r "$mingw_gl" "$scratch/include/opengl/GL"
ln -s "$stl/stl/inc" "$scratch/include/stl"
ln -s "$llvm/clang" "$scratch/bin/clang-cl"

mapfile -t abi_flags < <(grep -v '^#' "$sources/abi-flags.txt")
include_flags=(-imsvc "$scratch/include/vcruntime" -imsvc "$scratch/include/stl"
               -imsvc "$scratch/include/crt" -imsvc "$scratch/include/windows" -imsvc "$scratch/include/opengl")
# The source after "--": clang-cl would take a path such as /work/... for an option.
compile() {  # compile SOURCE OBJECT [FLAG...]
    "$scratch/bin/clang-cl" "${abi_flags[@]}" "${include_flags[@]}" /nologo /MD /O2 /EHsc /std:c++17 \
        "${@:3}" /c /Fo"$2" -- "$1"
}
# Compiles in the background, at most four at once; finish waits for them all.
pids=()
spawn() {
    "$@" &
    pids+=($!)
    while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || true; done
}
finish() {
    local pid
    for pid in "${pids[@]}"; do wait "$pid" || fail "a compile failed (above)"; done
    pids=()
}

step "import libraries of wine's DLLs"
import_library() {  # import_library DLL LIB
    python3 "$sources/pe_exports_def.py" "$wine_dlls/$1.dll" "$scratch/def/$1.def"
    "$llvm/llvm-dlltool" -m i386:x86-64 -d "$scratch/def/$1.def" -l "$scratch/lib/$2"
}
for dll in "${runtime_dlls[@]}"; do
    import_library "$dll" "$dll.imp.lib"
done
for dll in "${system_dlls[@]}"; do
    import_library "$dll" "$dll.lib"
done
cp "$scratch/lib/vcruntime140.imp.lib" "$scratch/lib/vcruntime.lib"

# ucrt.lib imports the C runtime through the api-ms-win-crt-*-l1-1-0 sets,
# as Microsoft's does (wine maps them to ucrtbase.dll).
mkdir -p "$scratch/def/apiset"
"$llvm/llvm-nm" -A "$mingw_ucrt" >"$scratch/def/apiset/names.txt" 2>/dev/null || true
python3 "$sources/apiset_defs.py" "$scratch/def/apiset/names.txt" "$scratch/def/apiset" "$scratch/def/ucrtbase.def.stubs"
apiset_libs=()
for def in "$scratch"/def/apiset/*.def; do
    "$llvm/llvm-dlltool" -m i386:x86-64 -d "$def" -l "${def%.def}.lib"
    apiset_libs+=("${def%.def}.lib")
done
"$llvm/llvm-lib" /nologo /out:"$scratch/lib/ucrt.lib" "${apiset_libs[@]}"

step "msvcrt.lib: the start-up code"
crt_objects=()
for source in "$sources"/crt/crt_*.cpp "$sources"/crt/*_entry.cpp; do
    object=$scratch/obj/$(basename "${source%.cpp}").obj
    spawn compile "$source" "$object"
    crt_objects+=("$object")
done
spawn compile "$sources/crt/exe_entry.cpp" "$scratch/obj/exe_entry_wide.obj" -DCRT_WIDE
crt_objects+=("$scratch/obj/exe_entry_wide.obj")
finish
"$llvm/llvm-lib" /nologo /out:"$scratch/lib/msvcrt.lib" "${crt_objects[@]}"
# The STL's headers ask for oldnames.lib (POSIX names); the UCRT's are enough.
: >"$scratch/obj/empty.cpp"
compile "$scratch/obj/empty.cpp" "$scratch/obj/empty.obj"
"$llvm/llvm-lib" /nologo /out:"$scratch/lib/oldnames.lib" "$scratch/obj/empty.obj"

step "msvcprt.lib: msvcp140's imports and the STL's import-library sources"
stl_objects=("$scratch/obj/stl_throw.obj")
spawn compile "$sources/crt/stl_throw.cpp" "$scratch/obj/stl_throw.obj"
for name in "${stl_sources[@]}"; do
    extra=()
    # filesystem.cpp takes a few declarations from a newer SDK and the UCRT's insides.
    [ "$name" = filesystem ] && extra=(/FIfs_compat.h)
    spawn compile "$stl/stl/src/$name.cpp" "$scratch/obj/stl_$name.obj" /std:c++latest -D_CRTBLD \
        -I"$sources/stl-build" -I"$stl/stl/src" "${extra[@]}"
    stl_objects+=("$scratch/obj/stl_$name.obj")
done
finish
msvcp_imports=()
for dll in "${runtime_dlls[@]}"; do
    [[ $dll == msvcp140* ]] && msvcp_imports+=("$scratch/lib/$dll.imp.lib")
done
"$llvm/llvm-lib" /nologo /out:"$scratch/lib/msvcprt.lib" "${msvcp_imports[@]}" "${stl_objects[@]}"

# The import libraries and start-up code name the sysroot only through lib/.
rm -rf "$scratch/obj" "$scratch/def/apiset"
echo "$stamp" >"$scratch/.inputs"
rm -rf "$sysroot"
mv "$scratch" "$sysroot"
trap - EXIT
step "done: $sysroot"
