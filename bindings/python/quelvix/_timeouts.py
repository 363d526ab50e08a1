"""Time-outs: seconds as the caller gives them, milliseconds as the library
takes them."""

from __future__ import annotations

import functools
import math
from decimal import ROUND_CEILING, Decimal
from typing import Optional

# The library's "wait without limit" (INFINITE), and so the largest finite
# time-out is one millisecond less.
INFINITE = 0xFFFFFFFF
LONGEST_MS = INFINITE - 1


def to_milliseconds(seconds: Optional[float]) -> int:
    """The library's time-out for ``seconds``: ``None`` waits without limit.

    The number is taken as it is written (0.1 is 100 ms, not the binary
    fraction just above 0.1); a part of a millisecond counts as a whole one,
    so a wait is never shorter than asked for.
    """
    if seconds is None:
        return INFINITE
    if isinstance(seconds, bool) or not isinstance(seconds, (int, float)):
        raise TypeError(f"a time-out is a number of seconds or None, not {type(seconds).__name__}")
    if isinstance(seconds, float) and not math.isfinite(seconds):
        raise ValueError(f"a time-out of {seconds} seconds is not a time-out; "
                         "None waits without limit")
    return _milliseconds(seconds)


@functools.lru_cache(maxsize=64)
def _milliseconds(seconds: float) -> int:
    exact = Decimal(repr(seconds)) if isinstance(seconds, float) else Decimal(seconds)
    if exact < 0:
        raise ValueError(f"a time-out cannot be negative: {seconds} seconds")
    ms = int((exact * 1000).to_integral_value(rounding=ROUND_CEILING))
    if ms > LONGEST_MS:
        raise ValueError(f"a time-out of {seconds} seconds is more than the library can wait "
                         f"({LONGEST_MS / 1000} seconds); None waits without limit")
    return ms
