"""pytest fixtures for an application's tests on simulated devices.

Enable them in a conftest.py:

    pytest_plugins = ["quelvix.testing.pytest_plugin"]

then ask for ``quelvix_kit`` in a test: the kit with a fresh device list,
whose leftovers are checked after the test. ``quelvix_replay`` gives the
devices of a recording (docs/recording.md), named by the test's mark,
relative to the test's file:

    @pytest.mark.quelvix_replay("station.qvrec")
    def test_reads_the_greeting(quelvix_replay): ...

The mark takes ``strict`` (default True) and ``time_factor`` (default 0)
as quelvix.testing.replay does; a strict replay's first difference fails
the test with the recording's line.
"""

from __future__ import annotations

from pathlib import Path
from typing import Iterator

import pytest

from ..library import Library, load
from .kit import Kit
from .session import replay, simulated


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line("markers", "quelvix_replay(path, strict=True, time_factor=0.0): the recording that "
                                       "the quelvix_replay fixture replays")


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


@pytest.fixture
def quelvix_replay(request: pytest.FixtureRequest, quelvix_library: Library) -> Iterator[Kit]:
    """The devices of the recording that the test's ``quelvix_replay`` mark
    names (relative to the test's file); after the test, a strict replay's
    difference, or anything left in use, fails it."""
    mark = request.node.get_closest_marker("quelvix_replay")
    if mark is None or not mark.args:
        raise pytest.UsageError("quelvix_replay needs the mark @pytest.mark.quelvix_replay(\"FILE\")")
    path = Path(mark.args[0])
    if not path.is_absolute():
        path = Path(request.path).parent / path
    with replay(path, mark.kwargs.get("strict", True), mark.kwargs.get("time_factor", 0.0), quelvix_library) as kit:
        yield kit
