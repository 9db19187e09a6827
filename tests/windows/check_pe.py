"""Checks Quiplark.dll from the file itself: a 64-bit DLL whose export table
holds exactly getPlugin, deleteMe and exports (and, built on Microsoft's
ABI, BakkesModPlugin's members, which the plugin exports there), which needs
no mingw runtime DLL and takes nothing from pluginsdk.dll but the SDK's
classes, and whose version resource carries 1.0.0.243 and the file's name.

    /usr/bin/python3 tests/windows/check_pe.py build/windows/Quiplark.dll

Prints one line per failed check; exits 1 when one failed.
"""
import re
import sys

import pefile

VERSION = "1.0.0.243"
FILE_NAME = "Quiplark.dll"
EXPORTS = {"getPlugin", "deleteMe", "exports"}
PLUGIN = "BakkesModPlugin@Plugin@BakkesMod@@"
MSVC_PLUGIN_MEMBERS = {
    f"??0{PLUGIN}QEAA@XZ", f"??0{PLUGIN}QEAA@AEBV012@@Z", f"??0{PLUGIN}QEAA@$$QEAV012@@Z", f"??1{PLUGIN}QEAA@XZ",
    f"??4{PLUGIN}QEAAAEAV012@AEBV012@@Z", f"??4{PLUGIN}QEAAAEAV012@$$QEAV012@@Z",
    f"?onLoad@{PLUGIN}UEAAXXZ", f"?onUnload@{PLUGIN}UEAAXXZ", f"??_7{PLUGIN}6B@",
}
# The class of an MSVC-decorated member: "?name@Class@@", "??0Class@@" (a
# special member), "??$template@...@Class@@", or a class template "?$Class@".
MSVC_MEMBER_CLASS = re.compile(r"^\?(?:\?[0-9A-Z_]|\?\$\w+@.*?@@|\w+@)(?:\?\$)?(\w+)@")
# DLLs that a build without -static would need; none is on a player's machine.
MINGW_RUNTIME = {"libwinpthread-1.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll"}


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


def sdk_imports(pe):
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        if entry.dll.decode().lower() == "pluginsdk.dll":
            yield from (symbol.name.decode() for symbol in entry.imports if symbol.name)


def imports_sdk_member(mangled):
    """Whether a mangled name is a member of a class whose name ends in Wrapper
    (the SDK's classes); anything else, the C++ runtime's above all, must come
    from the module's own copy."""
    if mangled.startswith("?"):
        match = MSVC_MEMBER_CLASS.match(mangled)
        return bool(match) and match.group(1).endswith("Wrapper")
    match = re.match(r"_ZNK?(\d+)", mangled)
    if not match:
        return False
    length, start = int(match.group(1)), match.end()
    return mangled[start:start + length].endswith("Wrapper")


def problems(path):
    pe = pefile.PE(path)
    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
        yield "not a 64-bit x86 image"
    if not pe.is_dll():
        yield "not a DLL"
    if pe.FILE_HEADER.TimeDateStamp != 0:
        yield "the header carries a time stamp, so builds differ"

    exported = pe.DIRECTORY_ENTRY_EXPORT.symbols if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else []
    names = sorted(symbol.name.decode() for symbol in exported if symbol.name)
    expected = EXPORTS | MSVC_PLUGIN_MEMBERS if any(name.startswith("?") for name in names) else EXPORTS
    if set(names) != expected or len(exported) != len(expected):
        yield f"exports are {names} ({len(exported)} entries), not {sorted(expected)}"

    imported = {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    if imported & MINGW_RUNTIME:
        yield f"imports mingw runtime DLLs: {sorted(imported & MINGW_RUNTIME)}"
    if "pluginsdk.dll" not in imported:
        yield f"does not import pluginsdk.dll: {sorted(imported)}"
    for name in sdk_imports(pe):
        if not imports_sdk_member(name):
            yield f"imports {name} from pluginsdk.dll, which is not a member of an SDK class"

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
