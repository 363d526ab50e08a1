"""The library's thread rules, kept by the package.

The library takes no locks: a refresh (Multi_Init) and a change of class
(Multi_SetGuid) must run alone, transfers and vendor requests may run side
by side, and no two calls of Multi_OpenDev and Multi_CloseDev may overlap.
ctypes lets other threads run while a call is in the library, so the
package keeps these rules itself with the lock below.
"""

from __future__ import annotations

import threading
from contextlib import contextmanager
from typing import Iterator


class CallLock:
    """Shared for transfers and vendor requests, exclusive for a refresh.

    A call that runs alone waits until the shared calls under way have
    ended; shared calls that start meanwhile go ahead (a refresh never
    holds up a transfer on another device behind a read that waits for
    data). Holding and releasing take the shared side and one lock of
    their own besides.
    """

    def __init__(self) -> None:
        self._state = threading.Condition(threading.Lock())
        self._sharing = 0
        self._holds = threading.Lock()

    def acquire_shared(self) -> None:
        with self._state:
            self._sharing += 1

    def release_shared(self) -> None:
        with self._state:
            self._sharing -= 1
            if self._sharing == 0:
                self._state.notify_all()

    @contextmanager
    def shared(self) -> Iterator[None]:
        self.acquire_shared()
        try:
            yield
        finally:
            self.release_shared()

    @contextmanager
    def alone(self) -> Iterator[None]:
        with self._state:
            while self._sharing:
                self._state.wait()
            yield

    @contextmanager
    def holding(self) -> Iterator[None]:
        with self.shared(), self._holds:
            yield
