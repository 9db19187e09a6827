"""Checks Quiplark.dll as an image: a 64-bit DLL whose header carries no time
stamp, and whose version resource carries 1.0.0.243 and the file's name. Its
import and export tables are check_dll_abi.py's.

    /usr/bin/python3 tests/windows/check_pe.py build/windows/Quiplark.dll

Prints one line per failed check; exits 1 when one failed.
"""
import sys

import pefile

VERSION = "1.0.0.243"
FILE_NAME = "Quiplark.dll"


def packed(version):
    """The fixed part's two 32-bit halves of a dotted four-part version."""
    major, minor, patch, tweak = (int(part) for part in version.split("."))
    return (major << 16) | minor, (patch << 16) | tweak


def string_table(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode()] = value.decode()
    return strings


def problems(path):
    pe = pefile.PE(path)
    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
        yield "not a 64-bit x86 image"
    if not pe.is_dll():
        yield "not a DLL"
    if pe.FILE_HEADER.TimeDateStamp != 0:
        yield "the header carries a time stamp, so builds differ"

    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        yield "no version resource"
        return
    fixed = pe.VS_FIXEDFILEINFO[0]
    ms, ls = packed(VERSION)
    if (fixed.FileVersionMS, fixed.FileVersionLS) != (ms, ls):
        yield f"fixed FILEVERSION is {fixed.FileVersionMS:#x},{fixed.FileVersionLS:#x}"
    if (fixed.ProductVersionMS, fixed.ProductVersionLS) != (ms, ls):
        yield f"fixed PRODUCTVERSION is {fixed.ProductVersionMS:#x},{fixed.ProductVersionLS:#x}"
    strings = string_table(pe)
    expected = {"FileVersion": VERSION, "ProductVersion": VERSION,
                "InternalName": FILE_NAME, "OriginalFilename": FILE_NAME}
    for key, value in expected.items():
        if strings.get(key) != value:
            yield f"string table {key} is {strings.get(key)!r}, not {value!r}"


def main():
    if len(sys.argv) != 2:
        print("usage: check_pe.py PATH/Quiplark.dll", file=sys.stderr)
        return 2
    found = list(problems(sys.argv[1]))
    for problem in found:
        print(f"    {problem}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
