"""The thread contract of docs/threads.md, kept by the package: transfers
side by side, a refresh alone, hold and release apart; a refresh that a
call keeps out fails with RefreshBlockedError and changes nothing."""

from __future__ import annotations

import pickle
import threading
import time
from typing import Any, Callable, List, Optional

import pytest

import quelvix
from quelvix._locks import CallLock
from quelvix.testing import Kit, simulated

from conftest import device_path

# Long enough for a thread that is not held back to have run; the passing
# case never depends on it (the waits it guards end only on our signal).
SETTLE = 0.3


def until(condition: Callable[[], bool], limit: float = 10.0) -> None:
    """Waits for a condition that another thread makes true."""
    end = time.monotonic() + limit
    while not condition():
        assert time.monotonic() < end, "the other thread never got there"
        time.sleep(0.001)


class Background(threading.Thread):
    """Runs a call on a thread of its own and keeps what it gave or raised."""

    def __init__(self, call: Callable[[], Any]) -> None:
        super().__init__(daemon=True)
        self.call = call
        self.result: Any = None
        self.error: Any = None
        self.start()

    def run(self) -> None:
        try:
            self.result = self.call()
        except BaseException as error:  # handed to the test
            self.error = error

    def outcome(self) -> Any:
        self.join(10)
        assert not self.is_alive()
        if self.error is not None:
            raise self.error
        return self.result


def test_a_blocked_read_on_one_device_does_not_hold_up_another(kit: Kit, plug: Any) -> None:
    a, b = plug(2)
    waiting = Background(lambda: a.read(1, 16, timeout=None))  # nothing there: it waits
    until(lambda: kit.counts().in_flight == 1)

    def other_device() -> bytes:
        assert b.write(1, b"ping", timeout=1) == 4
        b.scan_or_print(1, 2)
        with b.hold():
            return b.read(1, 16, timeout=1)
    assert Background(other_device).outcome() == b"ping"
    assert waiting.is_alive()
    kit.put_pipe_data(device_path(0), 1, b"at last")
    assert waiting.outcome() == b"at last"


def test_a_refresh_waits_until_the_transfers_under_way_have_ended(kit: Kit, plug: Any) -> None:
    a, b = plug(2)
    waiting = Background(lambda: a.read(1, 16, timeout=30))
    until(lambda: kit.counts().in_flight == 1)
    refresh = Background(kit.library.refresh)
    refresh.join(SETTLE)
    assert refresh.is_alive()                   # held back by the read
    kit.put_pipe_data(device_path(0), 1, b"done")
    assert waiting.outcome() == b"done"
    assert refresh.outcome() == (0, 1)


def _hold_inside(kit: Kit, monkeypatch: pytest.MonkeyPatch,
                 function: str) -> "tuple[threading.Event, threading.Event]":
    """Makes `function` wait inside the library: `inside` is set once a
    call of it is there, and it returns once `leave` is set."""
    bare = kit.library.bare
    inside, leave = threading.Event(), threading.Event()
    real = getattr(bare, function)

    def slow(*args: Any) -> int:
        inside.set()
        leave.wait(10)
        return int(real(*args))
    monkeypatch.setattr(bare, function, slow)
    return inside, leave


def _hold_refreshes_inside(kit: Kit, monkeypatch: pytest.MonkeyPatch) -> "tuple[threading.Event, threading.Event]":
    return _hold_inside(kit, monkeypatch, "Multi_Init")


def test_transfers_wait_while_a_refresh_runs(kit: Kit, plug: Any, monkeypatch: pytest.MonkeyPatch) -> None:
    (a,) = plug(1)
    inside, leave = _hold_refreshes_inside(kit, monkeypatch)
    refresh = Background(kit.library.refresh)
    assert inside.wait(10)
    write = Background(lambda: a.write(1, b"x", timeout=1))
    write.join(SETTLE)
    assert write.is_alive()                     # held back by the refresh
    leave.set()
    assert refresh.outcome() == (0,)
    assert write.outcome() == 1


def test_hold_and_release_do_not_overlap(kit: Kit, plug: Any, monkeypatch: pytest.MonkeyPatch) -> None:
    a, b = plug(2)
    bare = kit.library.bare
    inside, leave = threading.Event(), threading.Event()
    order: List[str] = []
    real_open = bare.Multi_OpenDev

    def slow_open(id: int) -> int:
        order.append(f"open {id}")
        inside.set()
        leave.wait(10)
        return int(real_open(id))
    monkeypatch.setattr(bare, "Multi_OpenDev", slow_open)
    holding = Background(a.hold)
    assert inside.wait(10)
    release = Background(b.release)
    release.join(SETTLE)
    assert release.is_alive()                   # held back by the hold of another device
    leave.set()
    holding.outcome().__exit__(None, None, None)
    release.outcome()
    assert order == ["open 0"]


# ---- RefreshBlockedError and the bound on a refresh's wait ------------------

def read_under_way(kit: Kit, device: quelvix.Device, timeout: Any) -> Background:
    waiting = Background(lambda: device.read(1, 4, timeout=timeout))
    until(lambda: kit.counts().in_flight == 1)
    return waiting


@pytest.mark.parametrize("change", [
    lambda library: library.refresh(),
    lambda library: library.refresh(wait=60),
    lambda library: library.set_class("01234567-89ab-cdef-0123-456789abcdef"),
])
def test_a_refresh_behind_a_read_without_limit_fails_at_once_and_changes_nothing(
        kit: Kit, plug: Any, change: Callable[[quelvix.Library], object]) -> None:
    (a,) = plug(1)
    waiting = read_under_way(kit, a, None)
    kit.plug(device_path(1))
    kit.plug(device_path(2), "01234567-89ab-cdef-0123-456789abcdef")
    kit.clear_trace()
    with pytest.raises(quelvix.RefreshBlockedError) as caught:
        change(kit.library)
    error = caught.value
    assert isinstance(error, quelvix.QuelvixError)
    assert error.blocker == quelvix.Call("Multi_ReadData", 0, 1, without_limit=True)
    assert (error.blocker.function, error.blocker.id, error.blocker.pipe) == ("Multi_ReadData", 0, 1)
    assert error.function in ("Multi_Init", "Multi_SetGuid") and error.waited is None
    assert str(error) == (f"{error.function} failed: it runs alone, and Multi_ReadData for device 0, pipe 1 is "
                          "under way and waits without limit; nothing was changed")
    assert kit.trace() == [] and waiting.is_alive()
    kit.put_pipe_data(device_path(0), 1, b"done")
    assert waiting.outcome() == b"done"
    assert kit.library.refresh() == (0, 1)  # the class is still the default one


def test_past_its_bound_a_refresh_fails_naming_the_call_still_under_way(kit: Kit, plug: Any) -> None:
    (a,) = plug(1)
    waiting = read_under_way(kit, a, 30)
    for bound in (0, 0.2):
        with pytest.raises(quelvix.RefreshBlockedError) as caught:
            kit.library.refresh(wait=bound)
        assert caught.value.blocker == quelvix.Call("Multi_ReadData", 0, 1)
        assert caught.value.waited == bound
        assert f"was still under way after {float(bound)} s" in str(caught.value)
    assert a.vendor_read() == 0x5A  # nothing queues behind a refresh that gave up
    kit.put_pipe_data(device_path(0), 1, b"done")
    assert waiting.outcome() == b"done"
    assert kit.library.refresh(wait=0) == (0,)  # nothing under way: at once


def test_a_refresh_with_a_bound_behind_another_refresh_names_it(kit: Kit, plug: Any,
                                                               monkeypatch: pytest.MonkeyPatch) -> None:
    plug(1)
    inside, leave = _hold_refreshes_inside(kit, monkeypatch)
    first = Background(kit.library.refresh)
    assert inside.wait(10)
    with pytest.raises(quelvix.RefreshBlockedError) as caught:
        kit.library.set_class(quelvix.DEFAULT_CLASS, wait=0.1)
    assert caught.value.blocker == quelvix.Call("Multi_Init")
    leave.set()
    assert first.outcome() == (0,)


def test_a_refresh_with_a_bound_behind_a_refresh_that_waits_names_the_call_both_wait_for(kit: Kit, plug: Any) -> None:
    (a,) = plug(1)
    waiting = read_under_way(kit, a, 30)
    first = Background(kit.library.refresh)
    lock = kit.library.lock
    until(lambda: getattr(lock._owner, "waiting_for", None) is not None)  # the first refresh waits for the read
    with pytest.raises(quelvix.RefreshBlockedError) as caught:
        kit.library.refresh(wait=0.1)
    assert caught.value.blocker == quelvix.Call("Multi_ReadData", 0, 1)
    kit.put_pipe_data(device_path(0), 1, b"done")
    assert waiting.outcome() == b"done"
    assert first.outcome() == (0,)


# Each vendor request as the blocker names it: the pipe where it takes one.
@pytest.mark.parametrize("function, vendor_call, blocker", [
    ("Multi_Vender_FlushBuffer", lambda d: d.flush(2), quelvix.Call("Multi_Vender_FlushBuffer", 0, 2)),
    ("Multi_Vender_ScanOrPrint", lambda d: d.scan_or_print(1, 2), quelvix.Call("Multi_Vender_ScanOrPrint", 0)),
    ("Multi_Vender_E2prom", lambda d: d.e2prom(1, 2, 3), quelvix.Call("Multi_Vender_E2prom", 0)),
    ("Multi_Vender_Read", lambda d: d.vendor_read(), quelvix.Call("Multi_Vender_Read", 0)),
])
def test_past_its_bound_a_refresh_names_the_vendor_request_under_way(
        kit: Kit, plug: Any, monkeypatch: pytest.MonkeyPatch, function: str,
        vendor_call: Callable[[quelvix.Device], object], blocker: quelvix.Call) -> None:
    (a,) = plug(1)
    inside, leave = _hold_inside(kit, monkeypatch, function)
    under_way = Background(lambda: vendor_call(a))
    assert inside.wait(10)
    try:
        with pytest.raises(quelvix.RefreshBlockedError) as caught:
            kit.library.refresh(wait=0)
    finally:
        leave.set()
    under_way.outcome()
    assert caught.value.blocker == blocker
    assert f"{blocker} was still under way" in str(caught.value)


class NewestFirst(dict):  # type: ignore[type-arg]
    """The lock's callers given newest first: the order in which threads
    first called keeps no order of the calls under way, so the blocker
    cannot come from it."""

    def values(self) -> Any:
        return list(reversed(list(super().values())))


@pytest.mark.parametrize("callers", [dict, NewestFirst], ids=["first called first", "newest first"])
def test_of_the_calls_without_limit_under_way_a_refresh_names_the_first_that_started(callers: type) -> None:
    lock = CallLock()
    lock._callers = callers()
    calls = [quelvix.Call("Multi_WriteData", 1, 2), quelvix.Call("Multi_ReadData", 0, 1, without_limit=True),
             quelvix.Call("Multi_WriteData", 1, 3, without_limit=True)]
    leave = threading.Event()
    under_way: List[Background] = []

    def call_until_left(call: quelvix.Call, inside: threading.Event) -> None:
        with lock.shared(call):
            inside.set()
            leave.wait(10)
    for call in calls:
        inside = threading.Event()
        under_way.append(Background(lambda call=call, inside=inside: call_until_left(call, inside)))
        assert inside.wait(10)
    try:
        with pytest.raises(quelvix.RefreshBlockedError) as caught:
            lock.alone("Multi_Init", None, lambda: None)
    finally:
        leave.set()
    for thread in under_way:
        thread.outcome()
    assert caught.value.blocker == calls[1]
    assert lock.idle()


def test_a_call_that_starts_as_a_refresh_gives_its_turn_back_waits_behind_the_queued_refresh() -> None:
    # The first refresh runs on this thread, the second queues behind it on
    # another; a read starts on this thread at the moment the first gives
    # its turn back (in its notice to the waiting threads), when neither
    # refresh owns the lock.
    lock = CallLock()
    order: List[str] = []
    queued = threading.Event()
    this_thread = threading.get_ident()
    injected: List[bool] = []

    class GiveBack(threading.Condition):
        def wait(self, timeout: Optional[float] = None) -> bool:
            if threading.get_ident() != this_thread:
                queued.set()
            return super().wait(timeout)

        def notify_all(self) -> None:
            super().notify_all()
            if threading.get_ident() == this_thread and not injected:
                injected.append(True)
                with lock.shared(quelvix.Call("Multi_ReadData", 0, 1)):
                    order.append("read")

    lock._changed = GiveBack(lock._mutex)  # type: ignore[assignment]
    second: List[Background] = []

    def first_refresh() -> None:
        second.append(Background(lambda: lock.alone("Multi_Init", None, lambda: order.append("second refresh"))))
        assert queued.wait(10), "the second refresh never waited"
        order.append("first refresh")
    lock.alone("Multi_Init", None, first_refresh)
    second[0].outcome()
    assert injected and order == ["first refresh", "second refresh", "read"]
    assert lock.idle()


@pytest.mark.parametrize("wait, error, words", [
    (-1, ValueError, "a wait cannot be negative"),
    (float("nan"), ValueError, "not a wait"),
    (float("inf"), ValueError, "None waits without limit"),
    ("1", TypeError, "a wait is a number of seconds or None, not str"),
    (True, TypeError, "not bool"),
])
def test_a_wrong_bound_is_refused_before_anything(kit: Kit, wait: Any, error: type, words: str) -> None:
    kit.clear_trace()
    for change in (lambda: kit.library.refresh(wait=wait), lambda: kit.library.set_class(quelvix.DEFAULT_CLASS, wait)):
        with pytest.raises(error, match=words):
            change()
    assert kit.trace() == []


def test_the_error_names_the_call_after_pickling() -> None:
    error = quelvix.RefreshBlockedError("Multi_Init", quelvix.Call("Multi_WriteData", 2, 3), 0.5)
    again = pickle.loads(pickle.dumps(error))
    assert (type(again), again.function, again.blocker, again.waited, str(again)) == \
        (quelvix.RefreshBlockedError, "Multi_Init", quelvix.Call("Multi_WriteData", 2, 3), 0.5, str(error))
    assert str(error) == ("Multi_Init failed: it runs alone, and Multi_WriteData for device 2, pipe 3 was still "
                          "under way after 0.5 s; nothing was changed")


def test_a_read_without_limit_on_another_thread_keeps_the_fixture_from_starting(kit: Kit, plug: Any) -> None:
    (a,) = plug(1)
    waiting = read_under_way(kit, a, None)
    with pytest.raises(quelvix.RefreshBlockedError) as caught:
        with simulated(kit.library):
            pass
    assert caught.value.function == "quelvix.testing.simulated"
    assert caught.value.blocker == quelvix.Call("Multi_ReadData", 0, 1, without_limit=True)
    kit.put_pipe_data(device_path(0), 1, b"done")
    assert waiting.outcome() == b"done"
