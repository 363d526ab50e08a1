"""The exceptions of the package: one for a failed call, one for a refresh
that a call under way keeps out, one for a library that does not load."""

from __future__ import annotations

import math
from typing import NamedTuple, Optional, Sequence, Tuple

from . import _facts


class Call(NamedTuple):
    """A call of the library under way: what a RefreshBlockedError names."""

    function: str                # "Multi_ReadData", ...
    id: Optional[int] = None     # the device's id; None for calls without one
    pipe: Optional[int] = None   # None for calls without a pipe
    without_limit: bool = False  # it waits until its request ends, however long

    def __str__(self) -> str:
        return self.function + _where(self.id, self.pipe)


def _where(id: Optional[int], pipe: Optional[int]) -> str:
    where = "" if id is None else f" for device {id}"
    if pipe is not None:
        where += f", pipe {pipe}"
    return where


def _timeout_text(timeout: Optional[float]) -> str:
    if timeout is None:
        return ""
    return ", waiting without limit" if math.isinf(timeout) else f", time-out {timeout} s"


class QuelvixError(OSError):
    """A call of the library failed.

    The library reports a failure by its result alone and gives no reason,
    so the exception names what failed: ``function`` (e.g.
    ``"Multi_ReadData"``), the device ``id`` and the ``pipe`` (``None``
    where the call takes none), the ``timeout`` of a transfer in seconds
    (``math.inf`` when it waited without limit; ``None`` for calls without
    one), and the reasons the call can have (``reasons``; by default those
    of the function).
    """

    function: str
    id: Optional[int]
    pipe: Optional[int]
    reasons: str
    timeout: Optional[float]

    def __init__(self, function: str, id: Optional[int] = None, pipe: Optional[int] = None,
                 reasons: Optional[str] = None, timeout: Optional[float] = None) -> None:
        self.function = function
        self.id = id
        self.pipe = pipe
        self.reasons = _facts.FAILURES.get(function, "") if reasons is None else reasons
        self.timeout = timeout
        text = f"{function} failed{_where(id, pipe)}{_timeout_text(timeout)}"
        if self.reasons:
            text += f": {self.reasons}"
        super().__init__(text)

    def __reduce__(self) -> Tuple[type, Tuple[object, ...]]:
        return (type(self), (self.function, self.id, self.pipe, self.reasons, self.timeout))


class RefreshBlockedError(QuelvixError):
    """A refresh or a change of class (``function``: ``"Multi_Init"``,
    ``"Multi_SetGuid"``, or a test kit's call that runs alone) did not run,
    and changed nothing, because of the call of the library in ``blocker``
    (a :class:`Call`: ``function``, ``id``, ``pipe``): one that waits
    without limit, which the refresh never waits behind, or, when the
    refresh had a bound on its wait (``waited``, in seconds), one still
    under way when the bound had passed. It can be tried again once that
    call has ended.
    """

    blocker: Call
    waited: Optional[float]

    def __init__(self, function: str, blocker: Call, waited: Optional[float] = None) -> None:
        self.blocker = blocker
        self.waited = waited
        if waited is None:
            why = f"{blocker} is under way and waits without limit"
        else:
            why = f"{blocker} was still under way after {waited} s"
        super().__init__(function, reasons=f"it runs alone, and {why}; nothing was changed")

    def __reduce__(self) -> Tuple[type, Tuple[object, ...]]:
        return (type(self), (self.function, self.blocker, self.waited))


class LibraryLoadError(OSError):
    """The library could not be loaded from any place the loader looked.

    ``tried`` holds one ``(place, reason)`` pair for each place, in the
    order they were tried.
    """

    what: str
    tried: Tuple[Tuple[str, str], ...]

    def __init__(self, what: str, tried: Sequence[Tuple[str, str]]) -> None:
        self.what = what
        self.tried = tuple(tried)
        lines = [f"cannot load {what}; tried, in this order:"]
        lines += [f"  {place}: {reason}" for place, reason in self.tried]
        super().__init__("\n".join(lines))

    def __reduce__(self) -> Tuple[type, Tuple[str, Tuple[Tuple[str, str], ...]]]:
        return (type(self), (self.what, self.tried))
