#!/usr/bin/python3
"""The native files that landed in a consumer's output folder, and the rule
they must keep: the process loads exactly one Quelvix.dll (and, with the
Testing package, one QuelvixTestkit.dll), of its own machine.

    layout.py FOLDER beside MACHINE [mono]
                          both files beside the program, of MACHINE (win-x86,
                          win-x64 or linux-x64), no other copy
    layout.py FOLDER bitness [mono]
                          x86/ and x64/ beside the program, each of its machine
                          (the binding loads the process's one)
    layout.py FOLDER deps none beside the program: runtimes/RID/native/ for
                          win-x86, win-x64 and linux-x64, each of its machine
                          and each named by the deps.json
  mono: the project was built outside Windows, where the package's .targets
  puts the Linux library beside the program as well, for Mono; no Windows
  process loads it.
Prints the layout, one file a line with its machine; exits 1 naming what
breaks the rule."""
import json
import os
import struct
import sys

# The file names of each package's native library, by platform.
NAMES = {"win": ("Quelvix.dll", "QuelvixTestkit.dll"), "linux": ("libQuelvix.so", "libQuelvixTestkit.so")}
ALL_NAMES = NAMES["win"] + NAMES["linux"]
SUBFOLDER_MACHINES = {"x86": "win-x86", "x64": "win-x64"}


def machine(path):
    """win-x86, win-x64 or linux-x64 as the file's header says, else what it says."""
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:4] == b"\x7fELF":
        e_machine = struct.unpack_from("<H", head, 18)[0]
        return "linux-x64" if e_machine == 0x3E else "elf-0x%x" % e_machine
    if head[:2] == b"MZ":
        pe = struct.unpack_from("<I", head, 0x3C)[0]
        if head[pe:pe + 4] == b"PE\0\0":
            field = struct.unpack_from("<H", head, pe + 4)[0]
            return {0x14C: "win-x86", 0x8664: "win-x64"}.get(field, "pe-0x%x" % field)
    return "unknown"


def native_files(folder):
    """Every native file of the packages in the folder: relative path -> machine."""
    found = {}
    for root, _dirs, files in os.walk(folder):
        for name in files:
            if name in ALL_NAMES:
                path = os.path.join(root, name)
                found[os.path.relpath(path, folder)] = machine(path)
    return found


def names_for(platform):
    return NAMES["linux" if platform.startswith("linux") else "win"]


MONO = {name: "linux-x64" for name in NAMES["linux"]}


def expect_beside(found, platform, mono):
    wanted = {name: platform for name in names_for(platform)}
    return expect_exactly(found, {**wanted, **MONO} if mono else wanted)


def expect_bitness(found, mono):
    wanted = {os.path.join(sub, name): platform
              for sub, platform in SUBFOLDER_MACHINES.items() for name in NAMES["win"]}
    return expect_exactly(found, {**wanted, **MONO} if mono else wanted)


def expect_exactly(found, wanted):
    return [] if found == wanted else ["wanted only %s, found %s" % (show(wanted), show(found))]


def expect_deps(folder, found):
    problems = []
    deps_files = [f for f in os.listdir(folder) if f.endswith(".deps.json")]
    if len(deps_files) != 1:
        return ["wanted one .deps.json, found %s" % deps_files]
    with open(os.path.join(folder, deps_files[0])) as f:
        deps = json.load(f)
    named = {}
    for libraries in deps["targets"].values():
        for library in libraries.values():
            for path, asset in library.get("runtimeTargets", {}).items():
                if asset.get("assetType") == "native":
                    named[path] = asset["rid"]
    wanted = {}
    for platform in ("win-x86", "win-x64", "linux-x64"):
        for name in names_for(platform):
            wanted["runtimes/%s/native/%s" % (platform, name)] = platform
    if named != wanted:
        problems.append("the deps.json names %s, wanted %s" % (show(named), show(wanted)))
    if found != wanted:
        problems.append("the folder holds %s, wanted %s" % (show(found), show(wanted)))
    return problems


def show(files):
    return "{" + ", ".join("%s (%s)" % (path, files[path]) for path in sorted(files)) + "}" if files else "nothing"


def main(argv):
    mono = argv[-1] == "mono"
    if mono:
        argv = argv[:-1]
    takes = {"beside": 4, "bitness": 3, "deps": 3}
    if len(argv) < 3 or takes.get(argv[2]) != len(argv) or (mono and argv[2] == "deps"):
        sys.stderr.write(__doc__)
        return 2
    folder, rule = argv[1], argv[2]
    found = native_files(folder)
    for path in sorted(found):
        print("  %s  %s" % (path, found[path]))
    if rule == "beside":
        problems = expect_beside(found, argv[3], mono)
    elif rule == "bitness":
        problems = expect_bitness(found, mono)
    else:
        problems = expect_deps(folder, found)
    for problem in problems:
        print("layout.py: %s: %s" % (folder, problem))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
