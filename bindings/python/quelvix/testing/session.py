"""A fresh device list for each test, and the check that the code under
test left nothing open."""

from __future__ import annotations

from contextlib import contextmanager
from typing import Iterator, List, Optional

from ..library import DEFAULT_CLASS, Library, load
from .kit import Kit


class LeftoversError(AssertionError):
    """The code under test left handles, requests or memory in use."""


@contextmanager
def simulated(library: Optional[Library] = None, check_leftovers: bool = True) -> Iterator[Kit]:
    """Simulated devices behind `library` (default: quelvix.load()), from a
    fresh device list: no device plugged, the default class, ids from 0.

    The library stays loaded from test to test, and with it its device
    table; this empties the table by the library's own rules (a refresh
    that finds no device drops every one, and an empty list gives ids from
    0 again). At the end it checks the kit's leftovers (unless
    ``kit.check_leftovers`` was set False), closes the handles the test
    held, and detaches the kit. Its start and its end each run alone, as a
    refresh does: they wait for calls under way, and raise
    RefreshBlockedError behind one that waits without limit. Threads a
    test starts must have ended.
    """
    library = load() if library is None else library
    kit = Kit.attach(library)
    kit.check_leftovers = check_leftovers
    passed = False
    try:
        library.lock.alone(_NAME, None, lambda: _start(kit))
        yield kit
        passed = True
    finally:
        # After a test that failed, too: nothing it held stays open.
        try:
            leftovers = library.lock.alone(_NAME, None, lambda: _end(kit, passed and kit.check_leftovers))
        finally:
            kit.detach()
    if leftovers:
        raise LeftoversError("the code under test left in use:\n  " + "\n  ".join(leftovers))


# What a RefreshBlockedError names when the start or the end cannot run.
_NAME = "quelvix.testing.simulated"


def _start(kit: Kit) -> None:
    library = kit.library
    kit.reset()
    library.set_class(DEFAULT_CLASS)
    left = library.refresh()
    if left:
        raise AssertionError(f"the library kept devices {left} with nothing plugged")
    kit.reset()


def _end(kit: Kit, check_leftovers: bool) -> List[str]:
    leftovers = kit.leftovers() if check_leftovers else []
    # The ids the package holds, by its own table of them: no call for ids
    # that hold nothing.
    for id in sorted(kit.library.held):
        kit.library.device(id).release()
    return leftovers
