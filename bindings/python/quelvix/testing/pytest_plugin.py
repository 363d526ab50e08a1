"""pytest fixtures for an application's tests on simulated devices.

Enable them in a conftest.py:

    pytest_plugins = ["quelvix.testing.pytest_plugin"]

then ask for ``quelvix_kit`` in a test: the kit with a fresh device list,
whose leftovers are checked after the test.
"""

from __future__ import annotations

from typing import Iterator

import pytest

from ..library import Library, load
from .kit import Kit
from .session import simulated


@pytest.fixture(scope="session")
def quelvix_library() -> Library:
    """The library the tests use: quelvix.load(), so QUELVIX_LIBRARY or the
    package's copy. Override this fixture to load another."""
    return load()


@pytest.fixture
def quelvix_kit(quelvix_library: Library) -> Iterator[Kit]:
    """Simulated devices from a fresh device list; after the test, what it
    left in use fails it (set ``quelvix_kit.check_leftovers = False`` for a
    test that leaves something on purpose)."""
    with simulated(quelvix_library) as kit:
        yield kit
