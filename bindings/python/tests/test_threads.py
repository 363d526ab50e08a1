"""The library's thread rules, kept by the package: transfers side by side,
a refresh alone, hold and release apart."""

from __future__ import annotations

import threading
import time
from typing import Any, Callable, List

import pytest

import quelvix
from quelvix.testing import Kit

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


def test_transfers_wait_while_a_refresh_runs(kit: Kit, plug: Any, monkeypatch: pytest.MonkeyPatch) -> None:
    (a,) = plug(1)
    bare = kit.library.bare
    inside, leave = threading.Event(), threading.Event()
    real_init = bare.Multi_Init

    def slow_init(*args: Any) -> int:
        inside.set()
        leave.wait(10)
        return int(real_init(*args))
    monkeypatch.setattr(bare, "Multi_Init", slow_init)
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
