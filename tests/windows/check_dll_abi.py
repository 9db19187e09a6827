#!/usr/bin/env python3
"""Checks a plugin DLL's import and export tables against the game host's
binary interface, as llvm-objdump -p reads them:

- every name it imports from pluginsdk.dll is one the host library exports
  (EXPORTS_TSV, the decorated names in its first column);
- it imports Microsoft's C++ runtime (msvcp140.dll, vcruntime140.dll) and the
  C runtime through the api-ms-win-crt-* sets, and nothing of MinGW's (its
  runtime DLLs, msvcrt.dll or ucrtbase.dll by name, Itanium-decorated names);
- it exports getPlugin, deleteMe, the record exports and BakkesModPlugin's
  members, and nothing else.

Prints one line per fault and a summary; exit status 1 when any fault.

    check_dll_abi.py DLL EXPORTS_TSV

QUIPLARK_LLVM_OBJDUMP: the llvm-objdump to run (default llvm-16's).
"""
import os
import re
import subprocess
import sys

OBJDUMP = os.environ.get("QUIPLARK_LLVM_OBJDUMP", "/usr/lib/llvm-16/bin/llvm-objdump")
SDK_DLL = "pluginsdk.dll"
RUNTIME_DLLS = ("msvcp140.dll", "vcruntime140.dll")
MINGW_DLL = re.compile(r"^(libstdc\+\+.*|libgcc.*|libwinpthread.*|msvcrt|ucrtbase)\.dll$", re.IGNORECASE)

PLUGIN = "BakkesModPlugin@Plugin@BakkesMod@@"
REQUIRED_EXPORTS = {
    "getPlugin": "getPlugin",
    "deleteMe": "deleteMe",
    "exports": "the registration record exports",
    f"??0{PLUGIN}QEAA@XZ": "BakkesModPlugin's default constructor",
    f"??0{PLUGIN}QEAA@AEBV012@@Z": "BakkesModPlugin's copy constructor",
    f"??0{PLUGIN}QEAA@$$QEAV012@@Z": "BakkesModPlugin's move constructor",
    f"??1{PLUGIN}QEAA@XZ": "BakkesModPlugin's destructor",
    f"??4{PLUGIN}QEAAAEAV012@AEBV012@@Z": "BakkesModPlugin's copy assignment",
    f"??4{PLUGIN}QEAAAEAV012@$$QEAV012@@Z": "BakkesModPlugin's move assignment",
    f"?onLoad@{PLUGIN}UEAAXXZ": "BakkesModPlugin::onLoad",
    f"?onUnload@{PLUGIN}UEAAXXZ": "BakkesModPlugin::onUnload",
    f"??_7{PLUGIN}6B@": "BakkesModPlugin's virtual table",
}


def read_tables(dll):
    """(imports: {dll name in lower case: [names]}, exports: set of names)."""
    text = subprocess.run([OBJDUMP, "-p", dll], check=True, capture_output=True, text=True).stdout
    imports, exports = {}, set()
    current, in_exports = None, False
    for line in text.splitlines():
        if line.startswith("Export Table:"):
            in_exports, current = True, None
        elif line.startswith("The Import Tables:"):
            in_exports = False
        elif match := re.match(r"^\s+DLL Name: (\S+)$", line):
            current = imports.setdefault(match.group(1).lower(), [])
        elif in_exports and (match := re.match(r"^\s+\d+\s+(?:0x[0-9a-f]+\s+)?(\S+)", line)):
            exports.add(match.group(1))
        elif current is not None and (match := re.match(r"^\s+\d+\s+(\S+)$", line)):
            current.append(match.group(1))
    return imports, exports


def host_exports(tsv):
    with open(tsv, encoding="utf-8") as table:
        next(table)  # the heading
        return {line.split("\t")[0] for line in table if line.strip()}


def faults(imports, exports, allowed):
    for name in sorted(set(imports.get(SDK_DLL, [])) - allowed):
        yield f"imports {name} from {SDK_DLL}, which the host library does not export"
    for dll in RUNTIME_DLLS:
        if dll not in imports:
            yield f"does not import {dll}"
    if not any(dll.startswith("api-ms-win-crt-") for dll in imports):
        yield "does not import the C runtime through the api-ms-win-crt-* sets"
    for dll in sorted(imports):
        if MINGW_DLL.match(dll):
            yield f"imports {dll}, a MinGW build's runtime"
        itanium = [name for name in imports[dll] if name.startswith("_Z")]
        if itanium:
            yield f"imports {len(itanium)} Itanium-decorated names from {dll}, such as {itanium[0]}"
    for name, what in REQUIRED_EXPORTS.items():
        if name not in exports:
            yield f"does not export {what} ({name})"
    for name in sorted(exports - set(REQUIRED_EXPORTS)):
        yield f"exports {name}, which a plugin does not"


def main(dll, tsv):
    imports, exports = read_tables(dll)
    found = list(faults(imports, exports, host_exports(tsv)))
    name = os.path.basename(dll)
    for fault in found:
        print(f"{name}: {fault}")
    others = ", ".join(sorted(d for d in imports if d != SDK_DLL))
    print(f"{name}: {len(set(imports.get(SDK_DLL, [])))} names imported from {SDK_DLL}; other DLLs: {others}")
    return 1 if found else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    sys.exit(main(*sys.argv[1:]))
