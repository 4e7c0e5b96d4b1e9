#!/usr/bin/env python3
"""Checks the Windows zip (cmake --build <dir> --target package): lists its
files, unpacks it into OUT_DIR and checks that
  - every file the README-windows.txt names is there, in its folder;
  - each plugin in it exports its format's entry points: every CLAP\\*.clap
    clap_entry, every VST3\\<name>.vst3 bundle's Contents\\x86_64-win\\<name>.vst3
    GetPluginFactory, InitDll and ExitDll, every LV2\\<name>.lv2 bundle's DLL
    lv2_descriptor, and that DLL is the one its manifest names;
  - the DLLs and drumkit.exe pass tests/platform/check_pe.py (the engine's
    and the core's exact export lists, system DLLs only as imports).
Prints the file list and the export and import tables.
usage: check_zip.py ZIP OBJDUMP SOURCE_DIR OUT_DIR"""
import glob
import os
import re
import shutil
import subprocess
import sys
import zipfile

REQUIRED = [
    "README-windows.txt",
    "cores/drumkit_libretro.dll",
    "info/drumkit_libretro.info",
    "bin/drumkit.exe",
    "bin/dk_engine.dll",
    "include/dk_engine.h",
    "lib/libdk_engine.dll.a",
    "VST3/drumkit.vst3/Contents/x86_64-win/drumkit.vst3",
    "CLAP/drumkit.clap",
    "CLAP/drumkit-multi.clap",
    "LV2/drumkit.lv2/manifest.ttl",
    "LV2/drumkit.lv2/drumkit.ttl",
    "LV2/drumkit.lv2/drumkit_lv2.dll",
]


def main():
    zip_path, objdump, src, out = sys.argv[1:5]
    failures = []
    with zipfile.ZipFile(zip_path) as z:
        names = [n for n in z.namelist() if not n.endswith("/")]
        tops = {n.split("/", 1)[0] for n in names}
        print("%s: %d files" % (os.path.basename(zip_path), len(names)))
        for info in sorted(z.infolist(), key=lambda i: i.filename):
            if not info.filename.endswith("/"):
                print("  %9d  %s" % (info.file_size, info.filename))
        if len(tops) != 1:
            print("FAIL: the files are not in one top folder: %s" % sorted(tops))
            return 1
        shutil.rmtree(out, ignore_errors=True)
        z.extractall(out)
    root = os.path.join(out, tops.pop())

    for rel in REQUIRED:
        if not os.path.isfile(os.path.join(root, rel)):
            failures.append("missing %s" % rel)

    plugins = []
    for path in sorted(glob.glob(os.path.join(root, "CLAP", "*.clap"))):
        plugins.append("%s=clap_entry" % path)
    for bundle in sorted(glob.glob(os.path.join(root, "VST3", "*.vst3"))):
        name = os.path.basename(bundle)
        binary = os.path.join(bundle, "Contents", "x86_64-win", name)
        if os.path.isfile(binary):
            plugins.append("%s=GetPluginFactory,InitDll,ExitDll" % binary)
        else:
            failures.append("%s has no Contents/x86_64-win/%s" % (name, name))
    for bundle in sorted(glob.glob(os.path.join(root, "LV2", "*.lv2"))):
        manifest = open(os.path.join(bundle, "manifest.ttl"), encoding="utf-8").read()
        binaries = set(re.findall(r"lv2:binary\s*<([^>]+)>", manifest))
        dlls = {os.path.basename(p) for p in glob.glob(os.path.join(bundle, "*.dll"))}
        if not binaries or binaries != dlls:
            failures.append("%s: the manifest names %s, the bundle holds %s"
                            % (os.path.basename(bundle), sorted(binaries), sorted(dlls)))
        for dll in sorted(dlls):
            plugins.append("%s=lv2_descriptor" % os.path.join(bundle, dll))

    pe = subprocess.run(
        [sys.executable, os.path.join(src, "tests", "platform", "check_pe.py"), objdump, src,
         os.path.join(root, "bin", "dk_engine.dll"), os.path.join(root, "lib", "libdk_engine.dll.a"),
         os.path.join(root, "cores", "drumkit_libretro.dll"), os.path.join(root, "bin", "drumkit.exe")]
        + plugins, capture_output=True, text=True)
    print(pe.stdout, end="")
    if pe.returncode != 0:
        failures.append("check_pe.py failed:\n%s" % pe.stderr)

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
