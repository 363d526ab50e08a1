"""The thread contract of docs/threads.md, kept by the package.

The library takes no locks: a refresh (Multi_Init) and a change of class
(Multi_SetGuid) must run alone, transfers and vendor requests may run side
by side, and no two calls of Multi_OpenDev and Multi_CloseDev may overlap.
ctypes lets other threads run while a call is in the library, so the
package keeps these rules itself, with one CallLock per loaded library.

Every thread that calls the library has a busy lock of its own (a C
RLock) and says what call it makes. A shared call runs inside
``with lock.shared(call):``, which waits for its turn and gives the
thread's busy lock to the with statement: the lock is taken and given back
by C code alone, with nothing of Python in between that an interrupt
(Ctrl-C) could stop half-way. While no call runs alone or waits to, the
turn is taken without any lock: a call that runs alone takes the busy
locks after it has become the owner, so a shared call that looked before
it did either waits on its busy lock or is a call under way that the owner
waits for.

Holding and releasing take ``holds`` instead, after the same turn; a call
that runs alone takes ``holds`` after the busy locks, so it waits for a
hold or release under way as for any other call.

A call that runs alone first becomes the owner, so that calls that start
after it wait behind it, then takes every thread's busy lock: at once from
a thread between calls, after its call from a thread with a call under
way, and never behind a call that waits without limit. At its end it gives
them all back. An interrupt can come at any line of this file; every step
that leaves something taken is undone or finished before the interrupt
goes on.

A call is said as a plain tuple, ``(function, id, pipe, without_limit)``,
the fields of errors.Call, which an error makes of it.
"""

from __future__ import annotations

import functools
import itertools
import threading
import time
import weakref
from typing import Callable, Dict, List, Optional, Tuple, TypeVar

from .errors import Call, RefreshBlockedError

_T = TypeVar("_T")

CallTuple = Tuple[str, Optional[int], Optional[int], bool]

_get_ident = threading.get_ident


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
        self.call: CallTuple = ("", None, None, False)
        self.started = 0


class _Alone:
    """A call that runs alone, from its start until its end."""

    __slots__ = ("function", "thread", "callers", "waiting_for", "given_back", "__weakref__")

    def __init__(self, function: str) -> None:
        self.function = function
        self.thread = _get_ident()
        # Every thread whose busy lock it takes, fixed once it is the owner.
        self.callers: List[_Caller] = []
        # The call under way it waits for, while it waits.
        self.waiting_for: Optional[CallTuple] = None
        self.given_back = False


class CallLock:
    """Shared for transfers, vendor requests, holding and releasing;
    alone for a refresh, a change of class and what must see no call of
    the library under way. Holding and releasing take ``holds``, which
    keeps them apart from each other, and which a call that runs alone
    takes too."""

    def __init__(self) -> None:
        self._mutex = threading.RLock()   # guards everything below but the busy locks
        self._changed = threading.Condition(self._mutex)
        self._waiting = 0                 # threads waiting for _changed; at most too many
        # One weak reference per living thread's _Caller, by its id(); a
        # thread's end drops its entry.
        self._callers: Dict[int, "weakref.ref[_Caller]"] = {}
        self._local = threading.local()
        self._starts = itertools.count(1)   # numbers the shared calls as they start
        self._queued: Dict[_Alone, None] = {}   # calls waiting to run alone, in order
        self._owner: Optional[_Alone] = None    # the one running alone
        self.holds = threading.RLock()  # taken by hold and release, never twice, and by the owner
        self._holder: CallTuple = ("", None, None, False)  # the hold or release that took holds last

    # ---- Shared calls ------------------------------------------------------

    def shared(self, call: CallTuple) -> "threading.RLock":
        """The lock to run `call` under, in a with statement, once no call
        runs alone or waits to; inside a section that runs alone on this
        thread, at once."""
        try:
            me: _Caller = self._local.caller
        except AttributeError:
            return self._shared_slowly(call)
        me.call = call
        me.started = next(self._starts)
        if self._owner is None and not self._queued:
            return me.busy
        return self._shared_slowly(call)

    def _shared_slowly(self, call: CallTuple) -> "threading.RLock":
        try:
            with self._mutex:
                me = self._caller()
                me.call = call
                me.started = next(self._starts)
                while not self._may_start():
                    self._wait(None)
            return me.busy
        except BaseException:
            self._let_go()
            raise

    def _caller(self) -> _Caller:
        me: Optional[_Caller] = getattr(self._local, "caller", None)
        if me is None:
            me = _Caller()
            # The callback is C's (a partial of dict.pop, given the dead
            # reference as its default): nothing of Python runs at a
            # thread's end.
            key = id(me)
            self._callers[key] = weakref.ref(me, functools.partial(self._callers.pop, key))
            self._local.caller = me
        return me

    def _may_start(self) -> bool:
        if self._owner is not None:
            return self._owner.thread == _get_ident()
        return not self._queued

    # ---- Holding and releasing ---------------------------------------------

    def runs_alone_here(self) -> bool:
        """Whether this thread runs alone now: it holds every lock already."""
        owner = self._owner
        return owner is not None and owner.thread == _get_ident()

    def take_holds(self, call: CallTuple) -> None:
        """Takes ``holds`` for `call` (a hold or a release) once no call
        runs alone or waits to. The caller gives it back, and calls this
        inside its try statement: an interrupt here can leave it taken."""
        if self._owner is not None or self._queued:
            self._wait_for_turn()
        self.holds.acquire()
        self._holder = call

    def _wait_for_turn(self) -> None:
        try:
            with self._mutex:
                while not self._may_start():
                    self._wait(None)
        except BaseException:
            self._let_go()
            raise

    # ---- Calls that run alone ----------------------------------------------

    def alone(self, function: str, wait: Optional[float], action: Callable[[], _T]) -> _T:
        """Runs `action` while no other call of the library runs: after the
        calls under way have ended, before the calls that start meanwhile.
        Raises RefreshBlockedError, without running it, when a call under
        way waits without limit, or when one is still under way `wait`
        seconds on (None: no bound)."""
        owner = self._owner
        if owner is not None and owner.thread == _get_ident():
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
        # The mutex without a with statement: _give_back, which always
        # follows, gives it back whatever happened here.
        deadline = None if wait is None else time.monotonic() + wait
        self._mutex.acquire()
        if self._owner is not None:
            self._queued[turn] = None
            while self._owner is not None:
                left = _left(deadline)
                if left == 0:
                    # The call the owner waits for keeps both out.
                    held = self._owner.waiting_for
                    blocker = Call(self._owner.function) if held is None else Call(*held)
                    raise RefreshBlockedError(turn.function, blocker, wait)
                self._wait(left)
            self._queued.pop(turn, None)
        self._owner = turn
        self._mutex.release()
        # A thread that starts calling from now on waits for the owner; one
        # that started before is in this copy, oldest call first: of the
        # calls without limit under way, the first that started is named.
        behind: List[_Caller] = []
        callers = turn.callers
        for caller in sorted(self._living(), key=_started):
            callers.append(caller)  # before its lock is taken: _give_back looks here
            if not caller.busy.acquire(False):
                if caller.call[3]:
                    raise RefreshBlockedError(turn.function, Call(*caller.call))
                behind.append(caller)
        for caller in behind:
            left = _left(deadline)
            turn.waiting_for = caller.call
            if not caller.busy.acquire(timeout=-1 if left is None else left):
                raise RefreshBlockedError(turn.function, Call(*caller.call), wait)
        if not self.holds.acquire(False):
            left = _left(deadline)
            turn.waiting_for = self._holder
            if not self.holds.acquire(timeout=-1 if left is None else left):
                raise RefreshBlockedError(turn.function, Call(*self._holder), wait)
        turn.waiting_for = None

    def _give_back(self, turn: _Alone) -> None:
        # Each step can be made again: what an interrupt cut short, the
        # next pass finishes. The owner never holds ``holds`` but as the
        # owner.
        mutex, holds = self._mutex, self.holds
        while mutex._is_owned():  # type: ignore[attr-defined]
            mutex.release()
        for caller in turn.callers:
            busy = caller.busy
            while busy._is_owned():  # type: ignore[attr-defined]
                busy.release()
        while holds._is_owned():  # type: ignore[attr-defined]
            holds.release()
        with mutex:
            if self._queued:
                self._queued.pop(turn, None)
            if self._owner is turn:
                self._owner = None
            if self._waiting:
                self._changed.notify_all()
        turn.given_back = True

    def _wait(self, timeout: Optional[float]) -> None:
        # Under the mutex. An interrupt before the try leaves the count one
        # too high, which costs a notification, never a missed one.
        self._waiting += 1
        try:
            self._changed.wait(timeout)
        finally:
            self._waiting -= 1

    def _let_go(self) -> None:
        # An interrupt between the end of a with statement's body and its
        # exit leaves the mutex held.
        while _owned(self._mutex):
            self._mutex.release()

    def _living(self) -> List[_Caller]:
        """Every living thread's _Caller."""
        callers = []
        for ref in list(self._callers.values()):
            caller = ref()
            if caller is not None:
                callers.append(caller)
        return callers

    # ---- What is going on --------------------------------------------------

    def idle(self) -> bool:
        """Whether no call is under way, none runs alone or waits to, and
        this thread holds nothing of the lock."""
        if _owned(self._mutex) or _owned(self.holds) or _taken(self.holds):
            return False
        with self._mutex:
            if self._owner is not None or self._queued:
                return False
            callers = self._living()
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
