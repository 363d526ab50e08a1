"""Time-outs: seconds as the caller gives them, milliseconds as the library
takes them."""

from __future__ import annotations

import functools
import math
from decimal import ROUND_CEILING, Decimal
from typing import Optional

from ._facts import INFINITE

# INFINITE waits without limit, so the longest finite time-out is one
# millisecond less.
LONGEST_MS = INFINITE - 1


def to_milliseconds(seconds: Optional[float], what: str = "a time-out") -> int:
    """The library's time-out for ``seconds``: ``None`` waits without limit.

    The number is taken as it is written (0.1 is 100 ms, not the binary
    fraction just above 0.1); a part of a millisecond counts as a whole one,
    so a wait is never shorter than asked for. `what` names the number in
    the messages ("a time-out", "a delay").
    """
    if seconds is None:
        return INFINITE
    _check(seconds, what)
    return _milliseconds(seconds, what)


def wait_seconds(seconds: Optional[float]) -> Optional[float]:
    """A bound on a wait of the package's own (refresh(wait=...)), in
    seconds: None for none, else a number from 0 on."""
    if seconds is None:
        return None
    _check(seconds, "a wait")
    if seconds < 0:
        raise ValueError(f"a wait cannot be negative: {seconds} seconds")
    return float(seconds)


def _check(seconds: float, what: str) -> None:
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
        raise TypeError(f"{what} is a number of seconds or None, not {type(seconds).__name__}")
    if isinstance(seconds, float) and not math.isfinite(seconds):
        raise ValueError(f"{what} of {seconds} seconds is not {what}; None waits without limit")


@functools.lru_cache(maxsize=64)
def _milliseconds(seconds: float, what: str) -> int:
    exact = Decimal(repr(seconds)) if isinstance(seconds, float) else Decimal(seconds)
    if exact < 0:
        raise ValueError(f"{what} cannot be negative: {seconds} seconds")
    ms = int((exact * 1000).to_integral_value(rounding=ROUND_CEILING))
    if ms > LONGEST_MS:
        raise ValueError(f"{what} of {seconds} seconds is more than the library can wait "
                         f"({LONGEST_MS / 1000} seconds); None waits without limit")
    return ms
