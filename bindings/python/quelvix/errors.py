"""The exceptions of the package: one for a failed call, one for a library
that does not load."""

from __future__ import annotations

from typing import Optional, Sequence, Tuple


class QuelvixError(OSError):
    """A call of the library failed.

    The library reports a failure by its result alone and gives no reason,
    so the exception names what failed: ``function`` (e.g.
    ``"Multi_ReadData"``), the device ``id`` and the ``pipe`` (``None``
    where the call takes none), and the reasons the call can have.
    """

    function: str
    id: Optional[int]
    pipe: Optional[int]

    def __init__(self, function: str, id: Optional[int] = None, pipe: Optional[int] = None,
                 reasons: str = "") -> None:
        self.function = function
        self.id = id
        self.pipe = pipe
        self.reasons = reasons
        where = "" if id is None else f" for device {id}"
        if pipe is not None:
            where += f", pipe {pipe}"
        text = f"{function} failed{where}"
        if reasons:
            text += f": {reasons}"
        super().__init__(text)

    def __reduce__(self) -> Tuple[type, Tuple[str, Optional[int], Optional[int], str]]:
        return (type(self), (self.function, self.id, self.pipe, self.reasons))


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
