"""What of the Windows path can be checked on Linux: the loader's choices
for a Windows Python, and the DLLs in the Windows wheels, whose export
tables must hold every name the package looks up (ctypes.WinDLL finds
functions by their plain names, as GetProcAddress does)."""

from __future__ import annotations

import os
import struct
import zipfile
from pathlib import Path
from typing import List, Tuple

import pytest

from quelvix import _bare, _loader
from quelvix.testing import _declarations

WHEELS = os.environ.get("QUELVIX_WHEELS")


def exported_names(image: bytes) -> Tuple[int, List[str]]:
    """The bitness and the exported names of a PE file, from its export
    directory."""
    (pe,) = struct.unpack_from("<I", image, 0x3C)
    assert image[pe:pe + 4] == b"PE\0\0"
    machine, sections, _, _, _, optional_size = struct.unpack_from("<HHIIIH", image, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    export_rva = struct.unpack_from("<I", image, directories)[0]
    table = optional + optional_size

    def offset(rva: int) -> int:
        for i in range(sections):
            size, address, _, raw = struct.unpack_from("<IIII", image, table + 40 * i + 8)
            if address <= rva < address + max(size, 1):
                return rva - address + raw
        raise AssertionError(f"RVA {rva:#x} in no section")

    names, name_table = struct.unpack_from("<II", image, offset(export_rva) + 24)[0], \
        struct.unpack_from("<I", image, offset(export_rva) + 32)[0]
    result = []
    for i in range(names):
        at = offset(struct.unpack_from("<I", image, offset(name_table) + 4 * i)[0])
        result.append(image[at:image.index(b"\0", at)].decode())
    return {0x14C: 32, 0x8664: 64}[machine], result


@pytest.mark.skipif(not WHEELS, reason="QUELVIX_WHEELS names no directory of built wheels")
@pytest.mark.parametrize("platform, bits", [("win32", 32), ("win_amd64", 64)])
def test_the_windows_wheels_dlls_export_what_the_package_calls(platform: str, bits: int) -> None:
    found = sorted(Path(WHEELS or ".").glob(f"quelvix-*-py3-none-{platform}.whl"))
    if not found:
        pytest.skip(f"no {platform} wheel: its DLLs are not built")
    with zipfile.ZipFile(found[0]) as wheel:
        library = exported_names(wheel.read(f"quelvix/_native/{platform}/Quelvix.dll"))
        kit = exported_names(wheel.read(f"quelvix/_native/{platform}/QuelvixTestkit.dll"))
    assert library == (bits, sorted(_bare.PROTOTYPES))  # the ten, and nothing else
    assert kit[0] == bits
    wanted = set(_declarations.PROTOTYPES) | set(_declarations.WINDOWS_PROTOTYPES)
    assert wanted <= set(kit[1]), f"QuelvixTestkit.dll lacks {sorted(wanted - set(kit[1]))}"


@pytest.mark.parametrize("bits, platform", [(32, "win32"), (64, "win_amd64")])
def test_a_windows_python_looks_in_the_directory_of_its_bitness(monkeypatch: pytest.MonkeyPatch, bits: int,
                                                                 platform: str) -> None:
    monkeypatch.setattr(_loader, "WINDOWS", True)
    monkeypatch.setattr(_loader, "interpreter_bits", lambda: bits)
    assert _loader.native_platform() == platform
