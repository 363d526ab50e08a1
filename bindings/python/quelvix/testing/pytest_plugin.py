"""pytest fixtures for an application's tests on simulated devices.

Enable them in a conftest.py:

    pytest_plugins = ["quelvix.testing.pytest_plugin"]

then ask for ``quelvix_kit`` in a test: the kit with a fresh device list,
whose leftovers are checked after the test. ``quelvix_replay`` gives the
devices of a recording (docs/recording.md), named by the test's mark,
relative to the test's file:

    @pytest.mark.quelvix_replay("station.qvrec")
    def test_reads_the_greeting(quelvix_replay): ...

The mark takes ``strict`` (default True), ``match`` (the comparisons to
make, default all: ``match={"write_length"}``) and ``time_factor``
(default 0) as quelvix.testing.replay does. A replay's first difference
fails the test itself, with ReplayDifferenceError naming the recording's
line, right after its body passed; what else a passing test left in use
fails it in its teardown.
"""

from __future__ import annotations

from pathlib import Path
from typing import Iterator, Optional

import pytest

from ..library import Library, load
from .kit import Kit
from .session import replay, simulated, verdict

# The fixtures whose kit a test's call is checked on.
_FIXTURES = ("quelvix_replay", "quelvix_kit")
# Set on a test whose body passed and whose replay found no difference:
# only then does its teardown check what it left in use.
_PASSED = "_quelvix_call_passed"


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line("markers", "quelvix_replay(path, strict=True, match=None, time_factor=0.0): the "
                                       "recording that the quelvix_replay fixture replays")


def pytest_runtest_call(item: pytest.Item) -> None:
    """After the test's body passed (pytest's own call ran first, and a
    failure there ends the hook): a replay's difference fails the test in
    this phase, so that it is reported as the test's failure."""
    __tracebackhide__ = True
    kit = _kit_of(item)
    if kit is None:
        return
    error = verdict(kit.replay_differences(), []) if kit.check_leftovers else None
    if error is not None:
        raise error
    setattr(item, _PASSED, True)


# After pytest's own call, which runs the body.
pytest.hookimpl(trylast=True)(pytest_runtest_call)


def _kit_of(item: pytest.Item) -> Optional[Kit]:
    values = getattr(item, "funcargs", {})
    for name in _FIXTURES:
        kit = values.get(name)
        if isinstance(kit, Kit):
            return kit
    return None


def _check_at_the_end_if_passed(request: pytest.FixtureRequest, kit: Kit) -> None:
    # A failed test has its failure: what it left behind mostly follows
    # from it, and is released all the same.
    if not getattr(request.node, _PASSED, False):
        kit.check_leftovers = False


@pytest.fixture(scope="session")
def quelvix_library() -> Library:
    """The library the tests use: quelvix.load(), so QUELVIX_LIBRARY or the
    package's copy. Override this fixture to load another."""
    return load()


@pytest.fixture
def quelvix_kit(request: pytest.FixtureRequest, quelvix_library: Library) -> Iterator[Kit]:
    """Simulated devices from a fresh device list; after a test that
    passed, what it left in use fails it (set ``quelvix_kit.check_leftovers
    = False`` for a test that leaves something on purpose)."""
    with simulated(quelvix_library) as kit:
        yield kit
        _check_at_the_end_if_passed(request, kit)


@pytest.fixture
def quelvix_replay(request: pytest.FixtureRequest, quelvix_library: Library) -> Iterator[Kit]:
    """The devices of the recording that the test's ``quelvix_replay`` mark
    names (relative to the test's file). A difference from the recording
    fails the test as soon as its body has passed; what else it left in
    use fails it in its teardown."""
    mark = request.node.get_closest_marker("quelvix_replay")
    if mark is None or not mark.args:
        raise pytest.UsageError("quelvix_replay needs the mark @pytest.mark.quelvix_replay(\"FILE\")")
    path = Path(mark.args[0])
    if not path.is_absolute():
        path = Path(request.path).parent / path
    with replay(path, mark.kwargs.get("strict", True), mark.kwargs.get("time_factor", 0.0), quelvix_library,
                match=mark.kwargs.get("match")) as kit:
        yield kit
        _check_at_the_end_if_passed(request, kit)
