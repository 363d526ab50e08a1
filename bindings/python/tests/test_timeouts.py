"""Time-outs in seconds, as the library's milliseconds."""

import math
from fractions import Fraction

import pytest

from quelvix._timeouts import INFINITE, LONGEST_MS, to_milliseconds


@pytest.mark.parametrize("seconds, ms", [
    (None, INFINITE),
    (0, 0),
    (0.0, 0),
    (-0.0, 0),
    (0.001, 1),
    (0.1, 100),          # binary 0.1 is a little above 0.1: still 100, not 101
    (0.3, 300),          # binary 0.3 is a little below: still 300, not 299
    (1.005, 1005),
    (2, 2000),
    (2.5, 2500),
    (0.0015, 2),         # a part of a millisecond waits the whole one
    (1e-9, 1),
    (4294967.294, LONGEST_MS),
    (4294967, 4294967000),
])
def test_seconds_become_milliseconds_exactly(seconds: object, ms: int) -> None:
    assert to_milliseconds(seconds) == ms  # type: ignore[arg-type]


@pytest.mark.parametrize("seconds, error, words", [
    (-0.001, ValueError, "negative"),
    (-1, ValueError, "negative"),
    (math.nan, ValueError, "not a time-out"),
    (math.inf, ValueError, "None waits without limit"),
    (4294967.295, ValueError, "more than the library can wait"),  # that is INFINITE itself
    (10 ** 30, ValueError, "more than the library can wait"),
    ("1", TypeError, "not str"),
    (True, TypeError, "not bool"),
    (Fraction(1, 2), TypeError, "not Fraction"),
])
def test_a_wrong_time_out_is_refused_clearly(seconds: object, error: type, words: str) -> None:
    with pytest.raises(error, match=words):
        to_milliseconds(seconds)  # type: ignore[arg-type]
