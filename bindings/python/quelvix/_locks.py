"""The thread contract of docs/threads.md, kept by the package.

The library takes no locks: a refresh (Multi_Init) and a change of class
(Multi_SetGuid) must run alone, transfers and vendor requests may run side
by side, and no two calls of Multi_OpenDev and Multi_CloseDev may overlap.
ctypes lets other threads run while a call is in the library, so the
package keeps these rules itself, with one CallLock per loaded library.

Every thread that calls the library has a busy lock of its own (a C
RLock) and says what call it makes (a Call). A shared call runs inside
``with lock.shared(call):``, which waits for its turn and gives the
thread's busy lock to the with statement: the lock is taken and given back
by C code alone, with nothing of Python in between that an interrupt
(Ctrl-C) could stop half-way.

A call that runs alone first becomes the owner, so that calls that start
after it wait behind it, then takes every thread's busy lock: at once from
a thread between calls, after its call from a thread with a call under
way, and never behind a call that waits without limit. At its end it gives
them all back. An interrupt can come at any line of this file; every step
that leaves something taken is undone or finished before the interrupt
goes on.
"""

from __future__ import annotations

import itertools
import threading
import time
import weakref
from typing import Callable, Dict, List, Optional, TypeVar

from .errors import Call, RefreshBlockedError

_T = TypeVar("_T")


def _owned(lock: "threading.RLock") -> bool:
    """Whether this thread holds the C RLock (at any depth)."""
    return bool(lock._is_owned())  # type: ignore[attr-defined]


class _Caller:
    """A thread that calls the library: its busy lock, held while one of
    its calls is under way, the call it makes or made last, and when that
    call started, in the order of the calls of its lock."""

    __slots__ = ("busy", "call", "started", "__weakref__")

    def __init__(self) -> None:
        self.busy = threading.RLock()
        self.call = Call("")
        self.started = 0


class _Alone:
    """A call that runs alone, from its start until its end."""

    __slots__ = ("function", "thread", "callers", "waiting_for", "given_back", "__weakref__")

    def __init__(self, function: str) -> None:
        self.function = function
        self.thread = threading.get_ident()
        # Every thread whose busy lock it takes, fixed once it is the owner.
        self.callers: List[_Caller] = []
        # The caller whose call under way it waits for, while it waits.
        self.waiting_for: Optional[_Caller] = None
        self.given_back = False


class CallLock:
    """Shared for transfers, vendor requests, holding and releasing;
    alone for a refresh, a change of class and what must see no call of
    the library under way. Holding and releasing take ``holds`` besides,
    which keeps them apart from each other."""

    def __init__(self) -> None:
        self._mutex = threading.RLock()   # guards everything below but the busy locks
        self._changed = threading.Condition(self._mutex)
        self._callers: "weakref.WeakSet[_Caller]" = weakref.WeakSet()  # one per living thread
        self._local = threading.local()
        self._starts = itertools.count(1)   # numbers the shared calls as they start
        self._queued: Dict[_Alone, None] = {}   # calls waiting to run alone, in order
        self._owner: Optional[_Alone] = None    # the one running alone
        self.holds = threading.RLock()  # taken by hold and release alone, never twice

    # ---- Shared calls ------------------------------------------------------

    def shared(self, call: Call) -> "threading.RLock":
        """The lock to run `call` under, in a with statement, once no call
        runs alone or waits to; inside a section that runs alone on this
        thread, at once."""
        try:
            with self._mutex:
                me = self._caller()
                while not self._may_start():
                    self._changed.wait()
                me.call = call
                me.started = next(self._starts)
            return me.busy
        except BaseException:
            self._let_go()
            raise

    def _caller(self) -> _Caller:
        me: Optional[_Caller] = getattr(self._local, "caller", None)
        if me is None:
            me = _Caller()
            self._callers.add(me)
            self._local.caller = me
        return me

    def _may_start(self) -> bool:
        if self._owner is not None:
            return self._owner.thread == threading.get_ident()
        return not self._queued

    # ---- Calls that run alone ----------------------------------------------

    def alone(self, function: str, wait: Optional[float], action: Callable[[], _T]) -> _T:
        """Runs `action` while no other call of the library runs: after the
        calls under way have ended, before the calls that start meanwhile.
        Raises RefreshBlockedError, without running it, when a call under
        way waits without limit, or when one is still under way `wait`
        seconds on (None: no bound)."""
        owner = self._owner
        if owner is not None and owner.thread == threading.get_ident():
            return action()  # inside a section that runs alone already
        turn = _Alone(function)
        try:
            try:
                self._take(turn, wait)
                return action()
            finally:
                self._give_back(turn)
        finally:
            if not turn.given_back:  # an interrupt cut the first short, or came before it
                self._give_back(turn)

    def _take(self, turn: _Alone, wait: Optional[float]) -> None:
        deadline = None if wait is None else time.monotonic() + wait
        with self._mutex:
            self._queued[turn] = None
            while self._owner is not None:
                left = _left(deadline)
                if left == 0:
                    # The call the owner waits for keeps both out.
                    held = self._owner.waiting_for
                    blocker = Call(self._owner.function) if held is None else held.call
                    raise RefreshBlockedError(turn.function, blocker, wait)
                self._changed.wait(left)
            self._owner = turn
            self._queued.pop(turn, None)
            # Oldest call first: of the calls without limit under way, the
            # first that started is the one named.
            turn.callers = sorted(self._callers, key=_started)
        behind: List[_Caller] = []
        for caller in turn.callers:
            if not caller.busy.acquire(blocking=False):
                if caller.call.without_limit:
                    raise RefreshBlockedError(turn.function, caller.call)
                behind.append(caller)
        for caller in behind:
            left = _left(deadline)
            turn.waiting_for = caller
            if not caller.busy.acquire(timeout=-1 if left is None else left):
                raise RefreshBlockedError(turn.function, caller.call, wait)
        turn.waiting_for = None

    def _give_back(self, turn: _Alone) -> None:
        # Each step can be made again: what an interrupt cut short, the
        # next pass finishes.
        self._let_go()
        for caller in turn.callers:
            while _owned(caller.busy):
                caller.busy.release()
        with self._mutex:
            self._queued.pop(turn, None)
            if self._owner is turn:
                self._owner = None
            self._changed.notify_all()
        turn.given_back = True

    def _let_go(self) -> None:
        # An interrupt between the end of a with statement's body and its
        # exit leaves the mutex held.
        while _owned(self._mutex):
            self._mutex.release()

    # ---- What is going on --------------------------------------------------

    def idle(self) -> bool:
        """Whether no call is under way, none runs alone or waits to, and
        this thread holds nothing of the lock."""
        if _owned(self._mutex) or _owned(self.holds) or _taken(self.holds):
            return False
        with self._mutex:
            if self._owner is not None or self._queued:
                return False
            callers = list(self._callers)
        return not any(_owned(caller.busy) or self._busy(caller) for caller in callers)

    @staticmethod
    def _busy(caller: _Caller) -> bool:
        return not _owned(caller.busy) and _taken(caller.busy)


def _started(caller: _Caller) -> int:
    return caller.started


def _taken(lock: "threading.RLock") -> bool:
    """Whether another thread holds the RLock."""
    if lock.acquire(blocking=False):
        lock.release()
        return False
    return True


def _left(deadline: Optional[float]) -> Optional[float]:
    """The seconds until `deadline`, never below 0; None without one."""
    return None if deadline is None else max(0.0, deadline - time.monotonic())
