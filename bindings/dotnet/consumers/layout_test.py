#!/usr/bin/python3
"""layout.py's rules on made-up output folders: each case a folder of files
(path: machine) and the rule, and whether the rule holds. Closes with
"N passed, N failed"."""
import json
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def image(machine):
    """The first bytes of a file of that machine, as far as layout.py reads them."""
    if machine == "linux-x64":
        return b"\x7fELF" + bytes(14) + struct.pack("<H", 0x3E)
    field = {"win-x86": 0x14C, "win-x64": 0x8664}[machine]
    return b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40) + b"PE\0\0" + struct.pack("<H", field)


WIN86 = {"Quelvix.dll": "win-x86", "QuelvixTestkit.dll": "win-x86"}
WIN64 = {"Quelvix.dll": "win-x64", "QuelvixTestkit.dll": "win-x64"}
LINUX = {"libQuelvix.so": "linux-x64", "libQuelvixTestkit.so": "linux-x64"}
SUBFOLDERS = {"x86/" + k: v for k, v in WIN86.items()}
SUBFOLDERS.update({"x64/" + k: v for k, v in WIN64.items()})
RUNTIMES = {"runtimes/%s/native/%s" % (machine, name): machine
            for files in (WIN86, WIN64, LINUX) for name, machine in files.items()}

# (what it shows, files, rule, holds)
CASES = [
    ("both DLLs of the machine beside the program", WIN86, ["beside", "win-x86"], True),
    ("a DLL of the other machine", {"Quelvix.dll": "win-x64", "QuelvixTestkit.dll": "win-x86"}, ["beside", "win-x86"], False),
    ("the kit without the library", {"QuelvixTestkit.dll": "win-x86"}, ["beside", "win-x86"], False),
    ("a second copy in a subfolder", dict(WIN64, **{"x64/Quelvix.dll": "win-x64"}), ["beside", "win-x64"], False),
    ("the Linux pair beside a Windows build made outside Windows", dict(WIN64, **LINUX), ["beside", "win-x64", "mono"], True),
    ("the Linux pair missing where it is due", WIN64, ["beside", "win-x64", "mono"], False),
    ("the Linux libraries beside the program", LINUX, ["beside", "linux-x64"], True),
    ("x86 and x64 each of its machine", SUBFOLDERS, ["bitness"], True),
    ("x86 and x64 swapped", {k.replace("x86/", "t/").replace("x64/", "x86/").replace("t/", "x64/"): v
                             for k, v in SUBFOLDERS.items()}, ["bitness"], False),
    ("a DLL beside the program besides the subfolders", dict(SUBFOLDERS, **{"Quelvix.dll": "win-x86"}), ["bitness"], False),
    ("every runtime identifier's folder, named by the deps.json", RUNTIMES, ["deps"], True),
    ("a runtime folder of the wrong machine", dict(RUNTIMES, **{"runtimes/win-x86/native/Quelvix.dll": "win-x64"}), ["deps"], False),
    ("a copy beside the program besides the runtime folders", dict(RUNTIMES, **{"Quelvix.dll": "win-x64"}), ["deps"], False),
]


def deps_json(files):
    """A deps.json naming each runtimes/ file for its runtime identifier."""
    targets = {path: {"rid": path.split("/")[1], "assetType": "native"} for path in files if path.startswith("runtimes/")}
    return {"targets": {".NETCoreApp,Version=v8.0": {"Quelvix.Net/1.0.0": {"runtimeTargets": targets}}}}


def holds(files, rule):
    with tempfile.TemporaryDirectory() as folder:
        for path, machine in files.items():
            os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
            with open(os.path.join(folder, path), "wb") as f:
                f.write(image(machine))
        if rule[0] == "deps":
            with open(os.path.join(folder, "Program.deps.json"), "w") as f:
                json.dump(deps_json(files), f)
        run = subprocess.run([sys.executable, os.path.join(HERE, "layout.py"), folder] + rule,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        if run.returncode not in (0, 1):
            raise RuntimeError(run.stdout)
        return run.returncode == 0


def main():
    passed = failed = 0
    for what, files, rule, expected in CASES:
        got = holds(files, rule)
        if got == expected:
            passed += 1
            print("ok   %s: %s" % (" ".join(rule), what))
        else:
            failed += 1
            print("FAIL %s: %s: the rule %s" % (" ".join(rule), what, "holds" if got else "fails"))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
