"""The package's tests, on Linux against libquelvix.so (the library on
simulated devices, with the test kit). The library is the one in
QUELVIX_LIBRARY, else the host build's."""

from __future__ import annotations

import os
import sys
from pathlib import Path
from typing import Callable, Iterator, List

import pytest

PACKAGE_ROOT = Path(__file__).resolve().parents[1]
SOURCE_ROOT = PACKAGE_ROOT.parents[1]
sys.path.insert(0, str(PACKAGE_ROOT))
os.environ.setdefault("QUELVIX_LIBRARY", str(SOURCE_ROOT / "build" / "host" / "libquelvix.so"))

import quelvix  # noqa: E402
from quelvix.testing import Kit  # noqa: E402

pytest_plugins = ["quelvix.testing.pytest_plugin", "pytester"]


def pytest_configure(config: pytest.Config) -> None:
    # A deadlock would hang the run without the time limit of pyproject.toml.
    if not config.pluginmanager.hasplugin("timeout"):
        raise pytest.UsageError("the suite's time limit per test needs pytest-timeout "
                                "(Debian: python3-pytest-timeout; tools/install-deps.sh installs it)")


def device_path(i: int) -> str:
    return f"\\\\?\\usb#vid_1234&pid_5678#{i:04d}#{{77f49320-16ef-11d2-ad51-006097b514dd}}"


@pytest.fixture
def kit(quelvix_kit: Kit) -> Kit:
    return quelvix_kit


@pytest.fixture
def plug(kit: Kit) -> Callable[[int], List[quelvix.Device]]:
    """plug(n): n devices plugged and listed, as Device objects."""
    def plug_and_refresh(n: int) -> List[quelvix.Device]:
        for i in range(n):
            kit.plug(device_path(i))
        devices = list(kit.library.devices())
        assert [d.id for d in devices] == list(range(n))
        return devices
    return plug_and_refresh


@pytest.fixture
def device(plug: Callable[[int], List[quelvix.Device]]) -> quelvix.Device:
    """One device, id 0, at device_path(0)."""
    return plug(1)[0]


@pytest.fixture
def clean_environment(monkeypatch: pytest.MonkeyPatch) -> Iterator[None]:
    """No QUELVIX_LIBRARY, for the loader's own tests."""
    monkeypatch.delenv("QUELVIX_LIBRARY", raising=False)
    yield
