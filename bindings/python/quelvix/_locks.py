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
        self._count = threading.Lock()   # guards _sharing
        self._sharing = 0
        self._idle = threading.Lock()    # held while shared calls run, or one runs alone
        self._holds = threading.Lock()

    def acquire_shared(self) -> None:
        with self._count:
            self._sharing += 1
            if self._sharing == 1:
                self._idle.acquire()

    def release_shared(self) -> None:
        with self._count:
            self._sharing -= 1
            if self._sharing == 0:
                self._idle.release()

    @contextmanager
    def alone(self) -> Iterator[None]:
        with self._idle:
            yield

    def acquire_hold(self) -> None:
        self.acquire_shared()
        self._holds.acquire()

    def release_hold(self) -> None:
        self._holds.release()
        self.release_shared()
