"""A fresh device list for each test, and the check that the code under
test left nothing open and asked what the replayed recording holds."""

from __future__ import annotations

from contextlib import contextmanager
from pathlib import Path
from typing import Iterable, Iterator, List, Optional, Tuple, Union

from ..library import DEFAULT_CLASS, Library, load
from .kit import Kit, RecordMode


class LeftoversError(AssertionError):
    """The code under test left handles, requests or memory in use."""


class ReplayDifferenceError(LeftoversError):
    """A replay found that the code under test asked what the recording
    does not hold (or never asked what it holds): the message names the
    recording's line, what was recorded and what came."""


def verdict(differences: List[str], leftovers: List[str]) -> Optional[LeftoversError]:
    """The error for what a test's end found, or None: the replay's
    difference first, as the headline, then whatever else was left in use
    (the difference is among the leftovers too)."""
    others = [line for line in leftovers if line not in differences]
    left = "the code under test left in use:\n  " + "\n  ".join(others)
    if differences:
        return ReplayDifferenceError("the replay differs from the recording: " + "\n  ".join(differences)
                                     + ("\nand " + left if others else ""))
    return LeftoversError(left) if others else None


@contextmanager
def simulated(library: Optional[Library] = None, check_leftovers: bool = True) -> Iterator[Kit]:
    """Simulated devices behind `library` (default: quelvix.load()), from a
    fresh device list: no device plugged, the default class, ids from 0.

    The library stays loaded from test to test, and with it its device
    table; this empties the table by the library's own rules (a refresh
    that finds no device drops every one, and an empty list gives ids from
    0 again). At the end of a block that passed it checks the kit's
    leftovers (unless ``kit.check_leftovers`` was set False): a replay's
    difference raises ReplayDifferenceError, anything else left in use
    LeftoversError. Then it closes the handles the test held and detaches
    the kit. Its start and its end each run alone, as a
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
            differences, leftovers = library.lock.alone(_NAME, None,
                                                        lambda: _end(kit, passed and kit.check_leftovers))
        finally:
            kit.detach()
    error = verdict(differences, leftovers)
    if error is not None:
        raise error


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


def _end(kit: Kit, check_leftovers: bool) -> Tuple[List[str], List[str]]:
    differences = kit.replay_differences() if check_leftovers else []
    leftovers = kit.leftovers() if check_leftovers else []
    # The ids the package holds, by its own table of them: no call for ids
    # that hold nothing.
    for id in sorted(kit.library.held):
        kit.library.device(id).release()
    return differences, leftovers


@contextmanager
def recording(path: Union[str, Path], library: Optional[Library] = None, mode: RecordMode = "replace",
              redact: Optional[str] = None) -> Iterator[Kit]:
    """Records every request `library` (default: quelvix.load()) makes
    while the block runs into the file at `path` (docs/recording.md): the
    requests go to the devices as before, unchanged. `mode`: "replace"
    a file that is there (the default), refuse it ("new": KitError
    E_FILE), or add this run at its end ("append"; no file: as "new").
    `redact`: rules such as "serials,pipe:3", applied to each event before
    it is written, so that the file never holds what they take. A start
    that fails raises KitError and changes no file. At the end the
    recording is stopped and written; a file that could not be written
    whole raises KitError with the reason (the calls were not affected),
    unless the block itself raised. Start and stop while no call of the
    library runs on another thread."""
    library = load() if library is None else library
    kit = Kit.load(library)
    kit.record_start(path, mode, redact)
    try:
        yield kit
    except BaseException:
        try:
            kit.record_stop()
        except Exception:
            pass  # the block's own exception is the one to see
        raise
    kit.record_stop()


@contextmanager
def replay(path: Union[str, Path], strict: bool = True, time_factor: float = 0.0,
           library: Optional[Library] = None, check_leftovers: bool = True,
           match: Optional[Iterable[str]] = None) -> Iterator[Kit]:
    """The devices of the recording at `path` behind `library`, from a
    fresh device list, as ``simulated`` gives them: the recorded listings,
    opens, reads and answers. Strict (the default): the first write,
    vendor request or read that differs from the recording, and a recorded
    write or vendor request that never came, fail the block with
    ReplayDifferenceError (a LeftoversError) naming the recording's line.
    `match` names the comparisons to make instead of all (the keys of
    quelvix.testing.MATCHES: ``match={"write_length", "read_length"}``);
    strict False makes none. `time_factor` scales the recorded times (1
    keeps them; 0, the default, ends each request at once). A malformed
    recording raises KitError naming its line."""
    with simulated(library, check_leftovers) as kit:
        kit.replay(path, strict, time_factor, match)
        yield kit
