"""The wheels as pip and PyPI read them: each one's metadata (the project's
licence and addresses from cmake/version.cmake, the classifiers, the
Python versions, the readme: the user's guide) and licence file; the Linux
wheel's manylinux tag, from the C library versions its library needs; and
tools/python-wheels.sh,
which makes no wheel while a library is not built, and with --host-only
makes the Linux one alone."""

from __future__ import annotations

import email.parser
import os
import re
import shutil
import struct
import subprocess
import zipfile
from pathlib import Path
from typing import Dict, List, Tuple

import pytest

import quelvix

SOURCE_ROOT = Path(__file__).resolve().parents[3]
WHEELS = os.environ.get("QUELVIX_WHEELS")
LICENSE_CLASSIFIERS = {"MIT": "License :: OSI Approved :: MIT License"}
GUIDE = SOURCE_ROOT / "docs" / "python.md"
PYTHONS = {f"Programming Language :: Python :: 3.{minor}" for minor in range(9, 14)}


def fact(name: str) -> str:
    text = (SOURCE_ROOT / "cmake" / "version.cmake").read_text()
    found = re.search(rf'^set\({name} "([^"]*)"\)$', text, re.M)
    assert found, f"cmake/version.cmake sets {name}"
    return found.group(1)


def built_wheels() -> List[Path]:
    return sorted(Path(WHEELS or ".").glob("quelvix-*.whl"))


@pytest.mark.skipif(not WHEELS, reason="QUELVIX_WHEELS names no directory of built wheels")
@pytest.mark.parametrize("wheel", built_wheels() or ["none built"], ids=lambda w: Path(w).name)
def test_a_wheel_says_its_licence_addresses_pythons_and_readme(wheel: Path) -> None:
    assert isinstance(wheel, Path), "no wheel was built"
    with zipfile.ZipFile(wheel) as archive:
        info = f"quelvix-{quelvix.__version__}.dist-info/"
        metadata = email.parser.Parser().parsestr(archive.read(info + "METADATA").decode())
        licence = archive.read(info + "LICENSE")
    assert metadata["Name"] == "quelvix" and metadata["Version"] == quelvix.__version__
    assert metadata["License"] == fact("QUELVIX_LICENSE")
    assert LICENSE_CLASSIFIERS[fact("QUELVIX_LICENSE")] in metadata.get_all("Classifier")
    assert {"Operating System :: Microsoft :: Windows", "Operating System :: POSIX :: Linux",
            "Typing :: Typed"} <= set(metadata.get_all("Classifier"))
    assert metadata["Requires-Python"] == ">=3.9"
    urls: Dict[str, str] = dict(u.split(", ", 1) for u in metadata.get_all("Project-URL"))
    assert urls == {"Homepage": fact("QUELVIX_PROJECT_URL"), "Repository": fact("QUELVIX_REPOSITORY_URL")}
    assert PYTHONS <= set(metadata.get_all("Classifier"))
    assert metadata["Description-Content-Type"] == "text/markdown"
    readme = metadata.get_payload()
    guide = GUIDE.read_text()
    assert readme.startswith(guide.splitlines()[0] + "\n"), "the readme is not the guide"
    headings = [line for line in guide.splitlines() if line.startswith("## ")]
    assert headings and [line for line in readme.splitlines() if line.startswith("## ")] == headings
    assert not re.search(r"\]\((?!https?://|#)", readme), "a link that works only in the source tree"
    assert licence == (SOURCE_ROOT / "LICENSE").read_bytes()


def glibc_needed(library: bytes) -> Tuple[int, int]:
    """The highest GLIBC_x.y version a 64-bit little-endian ELF library
    needs, from its version-needs section (SHT_GNU_verneed)."""
    assert library[:4] == b"\x7fELF" and library[4:6] == b"\x02\x01", "not a 64-bit little-endian ELF file"
    (section_offset,) = struct.unpack_from("<Q", library, 0x28)
    entry_size, count = struct.unpack_from("<HH", library, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", library, section_offset + i * entry_size) for i in range(count)]
    found: List[Tuple[int, int]] = []
    for _, kind, _, _, offset, _, link, entries, _, _ in sections:
        if kind != 0x6FFFFFFE:
            continue
        strings = sections[link][4]
        need = offset
        for _ in range(entries):
            _, auxiliaries, _, first, following = struct.unpack_from("<HHIII", library, need)
            aux = need + first
            for _ in range(auxiliaries):
                _, _, _, name, next_aux = struct.unpack_from("<IHHII", library, aux)
                text = library[strings + name:library.index(b"\0", strings + name)].decode()
                version = re.fullmatch(r"GLIBC_(\d+)\.(\d+)(\.\d+)?", text)
                if version:
                    found.append((int(version.group(1)), int(version.group(2))))
                aux += next_aux
            need += following
    assert found, "the library needs no GLIBC version"
    return max(found)


@pytest.mark.skipif(not WHEELS, reason="QUELVIX_WHEELS names no directory of built wheels")
def test_the_linux_wheel_is_tagged_manylinux_for_the_c_library_its_library_needs() -> None:
    (wheel,) = [w for w in built_wheels() if "linux" in w.name]
    with zipfile.ZipFile(wheel) as archive:
        major, minor = glibc_needed(archive.read("quelvix/_native/linux_x86_64/libquelvix.so"))
        tags = [line for line in archive.read(f"quelvix-{quelvix.__version__}.dist-info/WHEEL").decode().splitlines()
                if line.startswith("Tag: ")]
    tag = f"manylinux_{major}_{minor}_x86_64"
    assert wheel.name == f"quelvix-{quelvix.__version__}-py3-none-{tag}.whl"
    assert tags == [f"Tag: py3-none-{tag}"]


def test_the_glibc_reading_finds_what_the_host_library_needs() -> None:
    # The host build, unstripped, as the wheel's check reads it.
    needed = glibc_needed(Path(os.environ.get("QUELVIX_LIBRARY", SOURCE_ROOT / "build/host/libquelvix.so")).read_bytes())
    listed = subprocess.run(["objdump", "-T", os.environ.get("QUELVIX_LIBRARY", str(SOURCE_ROOT / "build/host/libquelvix.so"))],
                            capture_output=True, text=True, check=True).stdout
    assert needed == max((int(a), int(b)) for a, b in re.findall(r"GLIBC_(\d+)\.(\d+)", listed))


def wheels_script(tmp_path: Path, *arguments: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([str(SOURCE_ROOT / "tools" / "python-wheels.sh"), "--out", str(tmp_path / "out"), *arguments],
                          capture_output=True, text=True, timeout=600)


WINDOWS_BUILDS = {"win32": ("--win32", "windows"), "win_amd64": ("--win-amd64", "windows-x64")}


# A Windows wheel carries the library and the kit: each missing one stops
# the script before any wheel. The other Windows build is given, complete
# as far as the check looks, so that only the one tried is missing.
@pytest.mark.parametrize("platform, present, missing", [
    ("win32", [], "Quelvix.dll"),
    ("win32", ["Quelvix.dll"], "QuelvixTestkit.dll"),
    ("win_amd64", [], "Quelvix.dll"),
    ("win_amd64", ["Quelvix.dll"], "QuelvixTestkit.dll"),
])
def test_no_wheel_is_made_while_a_windows_build_is_missing(tmp_path: Path, platform: str, present: List[str],
                                                           missing: str) -> None:
    arguments: List[str] = []
    for name, (option, _) in WINDOWS_BUILDS.items():
        folder = tmp_path / name
        folder.mkdir()
        for file in present if name == platform else ["Quelvix.dll", "QuelvixTestkit.dll"]:
            (folder / file).write_bytes(b"MZ")
        arguments += [option, str(folder)]
    run = wheels_script(tmp_path, *arguments)
    assert run.returncode == 1, run.stdout + run.stderr
    preset, needed = WINDOWS_BUILDS[platform][1], tmp_path / platform / missing
    assert run.stderr == (f"python-wheels: the {platform} wheel needs {needed}, which is not built: "
                          f"cmake --preset {preset} && cmake --build --preset {preset}\n")
    assert not list((tmp_path / "out").glob("*.whl"))


def pe_header(machine: int) -> bytes:
    """The start of a PE file of `machine`, as far as the bitness check reads."""
    return b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40) + b"PE\0\0" + struct.pack("<H", machine)


# A DLL of the other bitness stops the script before any wheel, the Linux
# one included: a run that fails leaves no wheel of its own behind.
@pytest.mark.parametrize("platform, machine, found, needed", [
    ("win32", 0x8664, 64, 32),
    ("win_amd64", 0x14C, 32, 64),
])
def test_no_wheel_is_made_while_a_windows_dll_is_of_the_other_bitness(tmp_path: Path, platform: str, machine: int,
                                                                     found: int, needed: int) -> None:
    arguments: List[str] = []
    for name, (option, _) in WINDOWS_BUILDS.items():
        folder = tmp_path / name
        folder.mkdir()
        right = 0x14C if name == "win32" else 0x8664
        for file in ["Quelvix.dll", "QuelvixTestkit.dll"]:
            (folder / file).write_bytes(pe_header(machine if name == platform else right))
        arguments += [option, str(folder)]
    run = wheels_script(tmp_path, *arguments)
    assert run.returncode == 1, run.stdout + run.stderr
    assert run.stderr == (f"python-wheels: {tmp_path / platform / 'Quelvix.dll'} is {found}-bit, "
                          f"the {platform} wheel needs {needed}-bit\n")
    assert not list((tmp_path / "out").glob("*.whl"))


def test_a_host_only_run_makes_the_linux_wheel_alone_and_says_so(tmp_path: Path) -> None:
    (tmp_path / "out").mkdir()
    for platform in WINDOWS_BUILDS:
        (tmp_path / "out" / f"quelvix-0.9.0-py3-none-{platform}.whl").write_bytes(b"an earlier run's")
    run = wheels_script(tmp_path, "--host-only", "--win32", str(tmp_path / "not-built"))
    assert run.returncode == 0, run.stdout + run.stderr
    made = re.search(r"^python-wheels: host only: the (manylinux_2_\d+_x86_64) wheel alone, no Windows wheels$",
                     run.stdout, re.M)
    assert made, run.stdout
    assert [w.name for w in (tmp_path / "out").glob("*.whl")] == [f"quelvix-{quelvix.__version__}-py3-none-{made.group(1)}.whl"]


def test_pip_install_from_the_sources_says_first_why_it_stops(tmp_path: Path) -> None:
    # pip puts a build's output after its own lines; the reason must lead it.
    sources = tmp_path / "python"
    shutil.copytree(SOURCE_ROOT / "bindings" / "python", sources,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", ".mypy_cache"))
    environment = {k: v for k, v in os.environ.items() if k != "QUELVIX_WHEEL_PLATFORM"}
    run = subprocess.run(["/usr/bin/python3", "-m", "pip", "install", "--no-index", "--no-build-isolation",
                          "--no-cache-dir", "--target", str(tmp_path / "target"), str(sources)],
                         capture_output=True, text=True, timeout=300, env=environment)
    assert run.returncode != 0
    lines = (run.stdout + run.stderr).splitlines()
    output = next(i for i, line in enumerate(lines) if "lines of output]" in line)
    assert lines[output + 1].strip().startswith("quelvix is built from its sources by tools/python-wheels.sh"), \
        "\n".join(lines[:output + 5])
    assert output < 12, "\n".join(lines[:output + 5])
