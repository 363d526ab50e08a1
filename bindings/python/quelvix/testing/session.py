"""A fresh device list for each test, and the check that the code under
test left nothing open."""

from __future__ import annotations

from contextlib import contextmanager
from typing import Iterator, Optional

from ..library import DEFAULT_CLASS, Library, load
from .kit import Kit

# Multi_OpenDev's table of held handles has this many entries; a fresh list
# gives ids from 0, so closing these ids closes whatever a test held.
HELD_IDS = 1024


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
    held, and detaches the kit. Threads a test starts must have ended.
    """
    library = load() if library is None else library
    kit = Kit.attach(library)
    kit.check_leftovers = check_leftovers
    try:
        kit.reset()
        library.set_class(DEFAULT_CLASS)
        left = library.refresh()
        if left:
            raise AssertionError(f"the library kept devices {left} with nothing plugged")
        kit.reset()
        yield kit
        leftovers = kit.leftovers() if kit.check_leftovers else []
    finally:
        for id in range(HELD_IDS):
            library.device(id).release()
        kit.detach()
    if leftovers:
        raise LeftoversError("the code under test left in use:\n  " + "\n  ".join(leftovers))
