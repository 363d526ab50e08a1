"""Ctrl-C at any point of the thread rules: a KeyboardInterrupt raised at
each line of the lock's code (and of the code that holds the caller's
buffer) in turn, as fault injection fails each platform call in turn,
leaves the lock idle, no buffer held and every call working; and a real
SIGINT to a process in a read takes effect once the read returns, with
nothing held or in flight."""

from __future__ import annotations

import ctypes
import itertools
import os
import random
import signal
import subprocess
import sys
import threading
import time
from types import FrameType
from typing import Any, Callable, List, Optional

import pytest

import quelvix
from quelvix import _buffers, _locks, library
from quelvix.testing import Kit, Outcome

from conftest import PACKAGE_ROOT, device_path

PATH = device_path(0)
TRACED = {_locks.__file__, _buffers.__file__}
# The package's own hold and release besides: the lines between the
# library's answer and the package's table of held ids.
TRACED_WITH_HOLDS = TRACED | {library.__file__}


class Interrupter:
    """A trace function that raises KeyboardInterrupt at the `nth` line
    event in the traced files (the lock's code and the buffers' unless told)
    on this thread (Python then stops tracing)."""

    def __init__(self, nth: int, traced: "set[str]") -> None:
        self.nth = nth
        self.traced = traced
        self.lines = 0
        self.fired = False

    def __call__(self, frame: FrameType, event: str, arg: Any) -> Optional["Interrupter"]:
        if frame.f_code.co_filename not in self.traced:
            return None
        if event == "line":
            self.lines += 1
            if self.lines == self.nth:
                self.fired = True
                raise KeyboardInterrupt(f"injected at line {frame.f_lineno} of {frame.f_code.co_filename}")
        return self


def interrupted_in_turn(call: Callable[[], object], after_each: Callable[[bool], None],
                        traced: "set[str]" = TRACED) -> int:
    """Runs `call` with a KeyboardInterrupt at its 1st, 2nd, ... line of the
    traced files until it completes without one; `after_each(interrupted)`
    checks the state after each run. Gives the number of runs."""
    for nth in itertools.count(1):
        assert nth < 1000, "the call never completed"
        interrupter = Interrupter(nth, traced)
        sys.settrace(interrupter)
        try:
            call()
        except KeyboardInterrupt:
            assert interrupter.fired, "a KeyboardInterrupt that was not injected"
        finally:
            sys.settrace(None)
        after_each(interrupter.fired)
        if not interrupter.fired:
            return nth
    raise AssertionError("unreachable")


def assert_sound(kit: Kit, device: quelvix.Device) -> None:
    """The lock idle, nothing in flight, and a refresh and a transfer work."""
    assert kit.library.lock.idle(), "the lock is not idle"
    assert kit.counts().in_flight == 0
    assert kit.library.refresh() == (0,)
    assert device.write(2, b"ok", timeout=1) == 2
    assert device.read(2, 2, timeout=1) == b"ok"


class Background(threading.Thread):
    def __init__(self, call: Callable[[], object]) -> None:
        super().__init__(daemon=True)
        self.call = call
        self.error: Optional[BaseException] = None
        self.start()

    def run(self) -> None:
        try:
            self.call()
        except BaseException as error:  # the test looks at it
            self.error = error

    def finish(self) -> None:
        self.join(10)
        assert not self.is_alive()
        if self.error is not None:
            raise self.error


def until(condition: Callable[[], bool]) -> None:
    end = time.monotonic() + 10
    while not condition():
        assert time.monotonic() < end, "the other thread never got there"
        time.sleep(0.001)


# ---- Calls on their own ------------------------------------------------------

BUFFER = bytearray(4)  # after each run, it must be free to grow again


@pytest.mark.parametrize("name, call", [
    ("read", lambda d: d.read(1, 4, timeout=1)),
    ("readinto", lambda d: d.readinto(1, BUFFER, timeout=1)),
    ("write", lambda d: d.write(1, b"abcd", timeout=1)),
    ("write from a bytearray", lambda d: d.write(1, BUFFER, timeout=1)),
    ("vendor_read", lambda d: d.vendor_read()),
    ("flush", lambda d: d.flush(1)),
    ("refresh", lambda d: d.library.refresh()),
    ("refresh with a bound", lambda d: d.library.refresh(wait=1)),
    ("set_class", lambda d: d.library.set_class(quelvix.DEFAULT_CLASS)),
])
def test_an_interrupt_at_any_line_of_the_lock_leaves_it_sound(kit: Kit, device: quelvix.Device, name: str,
                                                              call: Callable[[quelvix.Device], object]) -> None:
    def after_each(interrupted: bool) -> None:
        assert_sound(kit, device)
        BUFFER.extend(b"more")  # BufferError while the package still holds it
        del BUFFER[4:]
        device.flush(1)
        kit.put_pipe_data(PATH, 1, b"data")

    kit.put_pipe_data(PATH, 1, b"data")
    assert interrupted_in_turn(lambda: call(device), after_each) > 3


def test_an_interrupt_in_hold_or_release_leaves_the_hold_whole_or_undone(kit: Kit, device: quelvix.Device) -> None:
    def after_each(interrupted: bool) -> None:
        held = device.id in kit.library.held
        assert held == (kit.counts().open_files == 1), "the package's table and the open handles disagree"
        assert held != interrupted
        device.release()
        assert_sound(kit, device)
    assert interrupted_in_turn(device.hold, after_each) > 3

    def held_again(interrupted: bool) -> None:
        held = device.id in kit.library.held
        assert held == (kit.counts().open_files == 1) == interrupted
        assert_sound(kit, device)
        if not held:
            device.hold()
    device.hold()
    assert interrupted_in_turn(device.release, held_again) > 3
    device.release()


def test_an_interrupt_at_any_line_of_hold_leaves_no_handle_the_package_does_not_know(
        kit: Kit, device: quelvix.Device) -> None:
    # An interrupt as Multi_OpenDev returns must not leave its handle open
    # outside the package's table, where no release() finds it. Once the
    # hold is in the table, an interrupt leaves it whole.
    def after_each(interrupted: bool) -> None:
        held = device.id in kit.library.held
        assert held == (kit.counts().open_files == 1), "the package's table and the open handles disagree"
        assert held or interrupted, "hold() returned without holding the device"
        device.release()
        assert kit.counts().open_files == 0, "release() left a handle open"
        assert_sound(kit, device)
    assert interrupted_in_turn(device.hold, after_each, TRACED_WITH_HOLDS) > 3


@pytest.mark.parametrize("name, release", [
    ("release()", lambda hold: hold.device.release()),
    ("the end of a with block", lambda hold: hold.__exit__(None, None, None)),
])
def test_an_interrupt_at_any_line_of_release_leaves_the_hold_whole_or_closed(
        kit: Kit, device: quelvix.Device, name: str, release: Callable[[quelvix.Hold], None]) -> None:
    # An interrupt once Multi_CloseDev may have run finishes the release: a
    # second close of the id does nothing.
    holds = [device.hold()]

    def after_each(interrupted: bool) -> None:
        held = device.id in kit.library.held
        assert held == (kit.counts().open_files == 1), "the package's table and the open handles disagree"
        assert held <= interrupted, "release() returned with the device held"
        assert_sound(kit, device)
        if not held:
            holds.append(device.hold())
    assert interrupted_in_turn(lambda: release(holds[-1]), after_each, TRACED_WITH_HOLDS) > 3
    device.release()
    assert kit.counts().open_files == 0


def interrupt(thread: threading.Thread) -> None:
    """Raises KeyboardInterrupt in `thread` at its next bytecode boundary,
    as a signal does: also right as a call of the library returns."""
    assert thread.ident is not None
    ctypes.pythonapi.PyThreadState_SetAsyncExc(ctypes.c_ulong(thread.ident), ctypes.py_object(KeyboardInterrupt))


def test_interrupts_in_16_threads_that_hold_and_release_leak_no_handle(
        kit: Kit, plug: Callable[[int], List[quelvix.Device]]) -> None:
    # Each thread has at most one interrupt pending: the next comes once it
    # has caught the last. Where they land varies; what is left must not.
    devices = plug(16)
    stop = threading.Event()
    caught = [threading.Event() for _ in devices]

    def hold_and_release(index: int) -> None:
        device = devices[index]
        owed = False  # told inside the try, where the next interrupt is caught too
        while True:
            try:
                if owed:
                    caught[index].set()
                    owed = False
                while not stop.is_set():
                    try:
                        device.hold()
                    except RuntimeError:  # an interrupt came once the hold was whole
                        pass
                    device.release()
                return
            except KeyboardInterrupt:
                owed = True

    threads = [threading.Thread(target=hold_and_release, args=(i,), daemon=True) for i in range(len(devices))]
    for thread in threads:
        thread.start()
    chooser = random.Random(16)
    for _ in range(1600):
        index = chooser.randrange(len(threads))
        caught[index].clear()
        interrupt(threads[index])
        assert caught[index].wait(10), "an interrupt was never caught"
    stop.set()
    for thread in threads:
        thread.join(10)
        assert not thread.is_alive()
    assert kit.counts().open_files == len(kit.library.held)
    for device in devices:
        device.release()
    assert kit.counts().open_files == 0, "handles left open after every device was released"
    assert kit.library.lock.idle()


# ---- Calls that wait for others ----------------------------------------------

def test_an_interrupt_while_a_refresh_waits_for_a_read_leaves_it_sound(kit: Kit, device: quelvix.Device) -> None:
    reads: List[Background] = []

    def refresh_behind_a_read() -> None:
        kit.script_pipe(PATH, 1, Outcome.after(0.1, data=b"late"))
        reads.append(Background(lambda: device.read(1, 4, timeout=5)))
        until(lambda: kit.counts().in_flight == 1)
        kit.library.refresh()

    def after_each(interrupted: bool) -> None:
        reads.pop().finish()
        assert_sound(kit, device)
    assert interrupted_in_turn(refresh_behind_a_read, after_each) > 10


def test_an_interrupt_while_a_read_waits_behind_a_refresh_leaves_it_sound(kit: Kit, device: quelvix.Device) -> None:
    others: List[Background] = []
    lock = kit.library.lock

    def read_behind_a_refresh() -> None:
        kit.script_pipe(PATH, 1, Outcome.after(0.1, data=b"late"))
        others.append(Background(lambda: device.read(1, 4, timeout=5)))
        until(lambda: kit.counts().in_flight == 1)
        refresh = Background(kit.library.refresh)
        others.append(refresh)
        # The refresh waits for the read, and the read below behind it.
        until(lambda: lock._owner is not None or not refresh.is_alive())
        kit.put_pipe_data(PATH, 3, b"mine")
        assert device.read(3, 4, timeout=5) == b"mine"

    def after_each(interrupted: bool) -> None:
        for other in others:
            other.finish()
        others.clear()
        device.flush(3)
        assert_sound(kit, device)
    assert interrupted_in_turn(read_behind_a_refresh, after_each) > 3


# ---- A real SIGINT -------------------------------------------------------------

# Each child plugs a device, starts what it was told to, says on stdout when
# it is under way, and then gets SIGINT from the parent. It reports when the
# KeyboardInterrupt came and what was in use then, and exits 0 when nothing
# was left held, in flight or locked.
CHILD_START = r'''
import signal, sys, threading, time
import quelvix
from quelvix.testing import simulated

signal.signal(signal.SIGINT, signal.default_int_handler)  # as an interactive Python has it
library = quelvix.load()
path, timeout = sys.argv[1], float(sys.argv[2])

def say_when(condition, what):
    def watch():
        while not condition():
            time.sleep(0.001)
        print(what, flush=True)
    threading.Thread(target=watch, daemon=True).start()

def report(took, ok):
    counts = kit.counts()
    print(f"KeyboardInterrupt {took:.3f} s after the call started; in flight {counts.in_flight}, "
          f"open files {counts.open_files}, lock idle {library.lock.idle()}, leftovers {kit.leftovers()}")
    ok = ok and counts.in_flight == 0 and counts.open_files == 0 and library.lock.idle() and kit.leftovers() == []
    print(f"took {took}")
    sys.exit(0 if ok else 1)
'''

# A read with a time-out on a pipe where nothing comes.
READ_CHILD = CHILD_START + r'''
with simulated(library) as kit:
    kit.plug(path)
    (device,) = library.devices()
    say_when(lambda: kit.counts().in_flight == 1, "under way")
    started = time.monotonic()
    try:
        device.read(1, 4, timeout=timeout)
        print("the read returned without an interrupt")
    except quelvix.QuelvixError:
        print("the read timed out without an interrupt")
    except KeyboardInterrupt:
        report(time.monotonic() - started, True)
sys.exit(2)
'''

# A refresh on the main thread, waiting behind a read on another.
REFRESH_CHILD = CHILD_START + r'''
with simulated(library) as kit:
    kit.plug(path)
    (device,) = library.devices()
    read = threading.Thread(target=lambda: device.read(1, 4, timeout=timeout), daemon=True)
    read.start()
    while kit.counts().in_flight != 1:
        time.sleep(0.001)
    say_when(lambda: library.lock._owner is not None, "under way")
    kit.plug(path + "-new")
    kit.clear_trace()
    started = time.monotonic()
    try:
        library.refresh()
        print("the refresh returned without an interrupt")
    except KeyboardInterrupt:
        took = time.monotonic() - started
        read_went_on = read.is_alive()
        kit.put_pipe_data(path, 1, b"done")
        read.join()
        listed = [line for line in kit.trace_lines() if line.startswith("SetupDi")]
        print(f"the read went on: {read_went_on}; the refresh listed: {listed}")
        ok = read_went_on and not listed and library.refresh() == (0, 1)
        report(took, ok)
sys.exit(2)
'''
TIMEOUT = 2.0


def interrupted_child(tmp_path: Any, source: str) -> str:
    script = tmp_path / "child.py"
    script.write_text(source)
    child = subprocess.Popen([sys.executable, str(script), PATH, str(TIMEOUT)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env={**os.environ, "PYTHONPATH": str(PACKAGE_ROOT)})
    try:
        assert child.stdout is not None
        assert child.stdout.readline() == "under way\n"
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0, out + err
    return out


def test_a_real_sigint_during_a_read_takes_effect_once_the_read_has_returned(tmp_path: Any) -> None:
    out = interrupted_child(tmp_path, READ_CHILD)
    # The library waits out the read's time-out: Ctrl-C cannot end it sooner.
    assert float(out.rsplit("took ", 1)[1]) >= TIMEOUT, out


def test_a_real_sigint_while_a_refresh_waits_ends_the_wait_and_the_read_goes_on(tmp_path: Any) -> None:
    interrupted_child(tmp_path, REFRESH_CHILD)
