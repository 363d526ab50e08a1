"""Finding and loading the library.

The places, in this order; the first that is given decides:
  1. the path passed to quelvix.load();
  2. the path in the environment variable QUELVIX_LIBRARY;
  3. the library shipped in this package for the interpreter's platform and
     bitness (quelvix/_native/<platform>/);
  4. the system's own search, by the library's file name.
A path given by 1 or 2 is the only one tried: a library the caller named
that does not load is an error, not a reason to take another one.
"""

from __future__ import annotations

import ctypes
import os
import platform
import struct
import sysconfig
from pathlib import Path
from typing import List, Optional, Tuple

from .errors import LibraryLoadError

ENVIRONMENT_VARIABLE = "QUELVIX_LIBRARY"
NATIVE_DIR = Path(__file__).resolve().parent / "_native"
WINDOWS = os.name == "nt"

# The library's file name on this system.
LIBRARY_FILE = "Quelvix.dll" if WINDOWS else "libquelvix.so"


def interpreter_bits() -> int:
    return struct.calcsize("P") * 8


def native_platform() -> str:
    """The directory under quelvix/_native/ for this interpreter: the wheel
    platform tags win32, win_amd64, linux_x86_64, ..."""
    if WINDOWS:
        return "win_amd64" if interpreter_bits() == 64 else "win32"
    return sysconfig.get_platform().replace("-", "_").replace(".", "_")


def open_library(path: str) -> ctypes.CDLL:
    """ctypes.WinDLL on Windows (stdcall), ctypes.CDLL elsewhere."""
    if WINDOWS:
        return ctypes.WinDLL(path)  # type: ignore[attr-defined, no-any-return]
    return ctypes.CDLL(path)


def file_format(path: Path) -> Tuple[Optional[str], Optional[int]]:
    """What a library file is: "PE" (Windows) or "ELF" (Linux), or None,
    and its bitness, or None when the file says none."""
    try:
        with path.open("rb") as f:
            head = f.read(4096)
    except OSError:
        return None, None
    if head[:4] == b"\x7fELF" and len(head) > 4:
        return "ELF", {1: 32, 2: 64}.get(head[4])
    if head[:2] == b"MZ" and len(head) >= 0x40:
        (pe,) = struct.unpack_from("<I", head, 0x3C)
        if pe + 6 <= len(head) and head[pe:pe + 4] == b"PE\0\0":
            (machine,) = struct.unpack_from("<H", head, pe + 4)
            return "PE", {0x14C: 32, 0x8664: 64, 0xAA64: 64, 0x1C4: 32}.get(machine)
    return None, None


def file_bits(path: Path) -> Optional[int]:
    """The bitness of a PE or ELF file, or None when the file says none."""
    return file_format(path)[1]


def bitness_note(path: Path) -> str:
    """Why a library file that exists may not load: a library of another
    system, or of the other bitness."""
    kind, bits = file_format(path)
    if kind == "PE" and not WINDOWS:
        return f"; this is a Windows DLL; on {platform.system()} load {LIBRARY_FILE}"
    if kind == "ELF" and WINDOWS:
        return f"; this is a library for Linux, not Windows; on Windows load {LIBRARY_FILE}"
    mine = interpreter_bits()
    if bits is not None and bits != mine:
        return (f"; it is a {bits}-bit library and this Python is {mine}-bit: "
                f"use the {mine}-bit library (or a {bits}-bit Python)")
    return ""


def try_path(path: Path, tried: List[Tuple[str, str]]) -> Optional[ctypes.CDLL]:
    if not path.exists():
        tried.append((str(path), "no such file"))
        return None
    try:
        return open_library(str(path))
    except OSError as error:
        tried.append((str(path), f"{error}{bitness_note(path)}"))
        return None


def shipped_note() -> str:
    """What the package carries when it carries nothing for this interpreter."""
    if not NATIVE_DIR.is_dir():
        return "this installation of the package carries no library"
    others = sorted(p.name for p in NATIVE_DIR.iterdir() if p.is_dir())
    if not others:
        return "this installation of the package carries no library"
    return (f"the package carries the library for {', '.join(others)} only, and this Python "
            f"({interpreter_bits()}-bit) needs {native_platform()}: install the wheel for it")


def try_system(name: str, tried: List[Tuple[str, str]]) -> Optional[ctypes.CDLL]:
    try:
        return open_library(name)
    except OSError as error:
        reason = str(error)
        if getattr(error, "winerror", None) == 193:  # ERROR_BAD_EXE_FORMAT
            reason += (f"; a {name} of the other bitness was found, and this Python is "
                       f"{interpreter_bits()}-bit")
        tried.append((f"{name} by the system's search", reason))
        return None


def find(file_name: str, explicit: Optional[str], environment: str,
         beside: Optional[Path] = None) -> Tuple[ctypes.CDLL, str]:
    """Loads `file_name` from the places above, or raises LibraryLoadError
    naming each place tried. `beside`, when given, is looked at before the
    shipped copy (the test kit's DLL beside the Quelvix.dll in use)."""
    tried: List[Tuple[str, str]] = []
    given = explicit if explicit is not None else os.environ.get(environment) or None
    if given is not None:
        origin = "" if explicit is not None else f" (from {environment})"
        path = Path(given)
        found = try_path(path, tried)
        if found is None:
            named, reason = tried[-1]
            tried[-1] = (named + origin, reason)
            raise LibraryLoadError(file_name, tried)
        return found, str(path)
    places: List[Path] = []
    if beside is not None:
        places.append(beside / file_name)
    shipped = NATIVE_DIR / native_platform() / file_name
    places.append(shipped)
    for place in places:
        found = try_path(place, tried)
        if found is not None:
            return found, str(place)
    if not shipped.exists():
        tried[-1] = (tried[-1][0], f"{tried[-1][1]} ({shipped_note()})")
    found = try_system(file_name, tried)
    if found is not None:
        return found, file_name
    raise LibraryLoadError(file_name, tried)

