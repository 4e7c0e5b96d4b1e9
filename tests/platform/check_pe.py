#!/usr/bin/env python3
"""Checks the Windows binaries' tables with objdump -p:
  - dk_engine.dll exports exactly the functions declared DK_API in
    engine/dk_engine.h and its two tables, and has an import library;
  - drumkit_libretro.dll exports exactly the RETRO_API entry points of
    core/libretro_api.h and font8x8_basic;
  - each plugin module given as PATH=EXPORT[,EXPORT...] exports those names
    and nothing else but DllMain (which DPF's Windows code marks for
    export);
  - all of them and drumkit.exe import nothing but DLLs every Windows has
    (drumkit.exe also the engine DLL): the compiler's runtime is linked in.
usage: check_pe.py OBJDUMP SOURCE_DIR ENGINE_DLL ENGINE_IMPLIB CORE_DLL EXE
                   [PLUGIN=EXPORT[,EXPORT...]...]"""
import os
import re
import subprocess
import sys

SYSTEM_DLLS = re.compile(r"^(kernel32|msvcrt|ucrtbase|advapi32|user32|ntdll|ws2_32|bcrypt|"
                         r"api-ms-win-[a-z0-9-]+)\.dll$", re.I)


def tables(objdump, path):
    out = subprocess.run([objdump, "-p", path], check=True, capture_output=True,
                         text=True).stdout
    imports = re.findall(r"^\s*DLL Name: (\S+)", out, re.M)
    exports = []
    m = re.search(r"\[Ordinal/Name Pointer\] Table\n(.*?)(\n\s*\n|\Z)", out, re.S)
    if m:
        exports = re.findall(r"\]\s+(\S+)\s*$", m.group(1), re.M)
    return set(exports), imports


def declared(header, macro, prefix):
    text = open(header, encoding="utf-8").read()
    names = set(re.findall(r"^%s\b[^(;]*?\b(%s\w*)\s*\(" % (macro, prefix), text, re.M))
    names |= set(re.findall(r"^%s\s+extern\b[^;]*?\b(%s\w*)\s*\[" % (macro, prefix), text, re.M))
    return names


def main():
    objdump, src, engine_dll, implib, core_dll, exe = sys.argv[1:7]
    plugins = []
    for arg in sys.argv[7:]:
        path, _, names = arg.rpartition("=")
        plugins.append((path, set(names.split(","))))
    failures = []

    want_engine = declared(os.path.join(src, "engine", "dk_engine.h"), "DK_API", "dk_")
    want_core = declared(os.path.join(src, "core", "libretro_api.h"), "RETRO_API", "retro_")
    want_core.add("font8x8_basic")
    # The header's lists must not be empty or short (a broken pattern would
    # otherwise compare two empty sets).
    if len(want_engine) < 30 or not {"dk_inst_name", "dk_inst_color", "dk_create"} <= want_engine:
        failures.append("cannot read the engine's declarations: %s" % sorted(want_engine))
    if len(want_core) < 20 or not {"retro_run", "retro_init"} <= want_core:
        failures.append("cannot read the core's declarations: %s" % sorted(want_core))

    for path, want in ((engine_dll, want_engine), (core_dll, want_core)):
        got, _ = tables(objdump, path)
        name = os.path.basename(path)
        if got != want:
            failures.append("%s: missing exports %s, unexpected exports %s"
                            % (name, sorted(want - got), sorted(got - want)))
        else:
            print("%s: exports exactly %d names" % (name, len(got)))

    for path, want in plugins:
        got, _ = tables(objdump, path)
        name = os.path.basename(path)
        extra = got - want - {"DllMain"}
        if not want <= got or extra:
            failures.append("%s: exports %s; missing %s, unexpected %s"
                            % (name, sorted(got), sorted(want - got), sorted(extra)))
        else:
            print("%s exports %s" % (name, ", ".join(sorted(got))))

    if not os.path.isfile(implib) or os.path.getsize(implib) == 0:
        failures.append("no import library at %s" % implib)

    engine_name = os.path.basename(engine_dll).lower()
    for path in [engine_dll, core_dll, exe] + [p for p, _ in plugins]:
        _, imports = tables(objdump, path)
        allowed = [d for d in imports if SYSTEM_DLLS.match(d) or
                   (path == exe and d.lower() == engine_name)]
        extra = sorted(set(imports) - set(allowed))
        if extra or not imports:
            failures.append("%s imports %s (only system DLLs allowed)"
                            % (os.path.basename(path), extra or "nothing readable"))
        else:
            print("%s imports %s" % (os.path.basename(path), ", ".join(sorted(set(imports)))))

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
