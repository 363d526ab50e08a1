"""The package's types as mypy --strict sees them in an application: a
buffer of the wrong kind is caught before the program runs."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

from conftest import PACKAGE_ROOT

APPLICATION = '''\
import array
import mmap
import quelvix

device = quelvix.load().device(0)
device.write(1, "text")                          # wrong: a str holds no bytes
device.readinto(1, b"read-only")                 # wrong: bytes cannot be written into
device.write(1, 7)                               # wrong: no buffer at all
device.write(1, b"ok")
device.write(1, bytearray(2), timeout=None)
device.write(1, memoryview(b"x")[0:1], timeout=0.5)
n: int = device.readinto(1, bytearray(2))
n = device.readinto(1, array.array("B", b"x"))
n = device.readinto(1, memoryview(bytearray(4))[1:])
n = device.readinto(1, mmap.mmap(-1, 4))
data: bytes = device.read(1, 4, timeout=1)
'''


def test_mypy_strict_catches_a_buffer_of_the_wrong_kind(tmp_path: Path) -> None:
    source = tmp_path / "application.py"
    source.write_text(APPLICATION)
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"),
                           "--python-version", "3.9", str(source)],
                          env={**os.environ, "MYPYPATH": str(PACKAGE_ROOT)}, capture_output=True, text=True,
                          timeout=300)
    lines = sorted({int(n) for n in re.findall(r"application\.py:(\d+): error", done.stdout)})
    wrong = [number for number, line in enumerate(APPLICATION.splitlines(), 1) if "# wrong" in line]
    assert lines == wrong, done.stdout + done.stderr
