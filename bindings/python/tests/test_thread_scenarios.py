"""The thread contract of docs/threads.md as every binding runs it: each
scenario of bindings/shared/thread_scenarios.txt is a test, run by an
interpreter of the grammar at the top of that file."""

from __future__ import annotations

import re
import threading
import time
from pathlib import Path
from typing import Any, Callable, Dict, List, NamedTuple, Optional, Set, Tuple

import pytest

import quelvix
from quelvix.testing import Kit

from conftest import SOURCE_ROOT, device_path

SCENARIOS = SOURCE_ROOT / "bindings" / "shared" / "thread_scenarios.txt"
PENDING_LIMIT = 5.0   # "pending N" waits this long at most
CLEANUP_LIMIT = 10.0  # for the threads to end once data is in every pipe


class Step(NamedTuple):
    number: int  # the line in the file
    text: str


class Scenario(NamedTuple):
    title: str
    steps: List[Step]


def scenarios(path: Path) -> List[Scenario]:
    found: List[Scenario] = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        text = line.split("#", 1)[0].strip()
        if not text:
            continue
        if text.startswith("scenario:"):
            found.append(Scenario(text[len("scenario:"):].strip(), []))
        elif found:
            found[-1].steps.append(Step(number, text))
        else:
            raise AssertionError(f"{path.name}:{number}: a step before the first scenario: {text}")
    return found


class Caller(threading.Thread):
    """One call of the library on a thread of its own (a poller: the same
    read again and again until stopped)."""

    def __init__(self, name: str, call: Callable[[], Any], poller: bool) -> None:
        super().__init__(name=f"scenario {name}", daemon=True)
        self.label = name
        self.call = call
        self.poller = poller
        self.stopping = threading.Event()
        self.result: Any = None
        self.error: Optional[BaseException] = None
        self.ended = 0.0
        self.start()

    def run(self) -> None:
        try:
            if self.poller:
                while not self.stopping.is_set():
                    try:
                        self.call()
                    except quelvix.QuelvixError:
                        pass  # a failed read counts as a time-out
            else:
                self.result = self.call()
        except BaseException as error:  # the scenario's steps look at it
            self.error = error
        self.ended = time.monotonic()


T = r"(timeout [0-9.]+|no-limit)"
D = r"d(\d+)"
P = r"p(-?\d+)"
S = r"([0-9.]+)"


def timeout(text: str) -> Optional[float]:
    return None if text == "no-limit" else float(text.split()[1])


class Interpreter:
    """Runs a scenario's steps in order on the test's thread."""

    def __init__(self, kit: Kit, monkeypatch: pytest.MonkeyPatch, source: str = SCENARIOS.name) -> None:
        self.kit = kit
        self.source = source
        self.library = kit.library
        self.callers: Dict[str, Caller] = {}
        self.pipes: Set[Tuple[int, int]] = set()  # the pipes reads wait on, for the cleanup
        # When each thread's last call of the library returned: a call ends
        # there, inside its turn, and not when its thread next runs.
        self.returned: Dict[int, float] = {}
        self.watch_the_library(monkeypatch)
        self.steps: List[Tuple[str, Callable[..., None]]] = [
            (r"devices (\d+)", self.devices),
            (r"(\w+): (.+)", self.start),
            (r"pending (\d+)", self.pending),
            (rf"after {S}", self.after),
            (rf"put {D} {P} (\d+)", self.put),
            (rf"(\w+) ok(?: (\d+))? within {S}", self.ok),
            (rf"(\w+) blocked (\w+) {D}(?: {P})? within {S}", self.blocked),
            (rf"(\w+) waits {S}", self.waits),
            (r"(\w+) ends before (\w+)", self.ends_before),
            (r"stop (\w+)", self.stop),
        ]
        self.calls: List[Tuple[str, Callable[..., Tuple[Callable[[], Any], bool]]]] = [
            (rf"read {D} {P} (\d+) {T}", self.read),
            (rf"write {D} {P} (\d+) {T}", self.write),
            (rf"vendor-read {D}", self.vendor_read),
            (rf"hold {D}", self.hold),
            (rf"release {D}", self.release),
            (rf"refresh(?: bound {S})?", self.refresh),
            (rf"set-class default(?: bound {S})?", self.set_class),
            (rf"poll {D} {P} {T}", self.poll),
        ]

    def watch_the_library(self, monkeypatch: pytest.MonkeyPatch) -> None:
        bare = self.library.bare
        for name in ("Multi_Init", "Multi_SetGuid", "Multi_ReadData", "Multi_WriteData", "Multi_Vender_Read",
                     "Multi_OpenDev", "Multi_CloseDev"):
            real = getattr(bare, name)

            def watched(*args: Any, real: Any = real) -> int:
                try:
                    return int(real(*args))
                finally:
                    self.returned[threading.get_ident()] = time.monotonic()
            monkeypatch.setattr(bare, name, watched)

    def run(self, step: Step) -> None:
        for pattern, action in self.steps:
            match = re.fullmatch(pattern, step.text)
            if match:
                action(*match.groups())
                return
        raise AssertionError(f"{self.source}:{step.number}: an unknown step: {step.text}")

    # ---- Steps ---------------------------------------------------------------

    def devices(self, n: str) -> None:
        for i in range(int(n)):
            self.kit.plug(device_path(i))
        assert self.library.refresh() == tuple(range(int(n)))

    def start(self, name: str, call: str) -> None:
        assert name not in self.callers, f"{name} is started twice"
        for pattern, make in self.calls:
            match = re.fullmatch(pattern, call)
            if match:
                action, poller = make(*match.groups())
                self.callers[name] = Caller(name, action, poller)
                return
        raise AssertionError(f"an unknown call: {call}")

    def pending(self, n: str) -> None:
        end = time.monotonic() + PENDING_LIMIT
        while self.kit.counts().in_flight != int(n):
            assert time.monotonic() < end, f"{n} requests were not in flight within {PENDING_LIMIT} s"
            time.sleep(0.001)

    def after(self, seconds: str) -> None:
        time.sleep(float(seconds))

    def put(self, d: str, p: str, n: str) -> None:
        self.kit.put_pipe_data(device_path(int(d)), int(p), bytes(int(n)))

    def ended(self, name: str, within: str) -> Caller:
        caller = self.callers[name]
        caller.join(float(within))
        assert not caller.is_alive(), f"{name} has not ended within {within} s"
        return caller

    def ok(self, name: str, n: Optional[str], within: str) -> None:
        caller = self.ended(name, within)
        if caller.error is not None:
            raise AssertionError(f"{name} failed") from caller.error
        if n is not None:
            got = len(caller.result) if isinstance(caller.result, bytes) else caller.result
            assert got == int(n), f"{name} moved {got} bytes, not {n}"

    def blocked(self, name: str, function: str, d: str, p: Optional[str], within: str) -> None:
        caller = self.ended(name, within)
        assert isinstance(caller.error, quelvix.RefreshBlockedError), \
            f"{name} ended with {caller.error!r}, not RefreshBlockedError"
        blocker = caller.error.blocker
        assert (blocker.function, blocker.id, blocker.pipe) == (function, int(d), None if p is None else int(p))

    def waits(self, name: str, seconds: str) -> None:
        caller = self.callers[name]
        caller.join(float(seconds))
        assert caller.is_alive(), f"{name} ended within {seconds} s: {caller.error or caller.result!r}"

    def ends_before(self, first: str, second: str) -> None:
        a, b = self.callers[first], self.callers[second]
        assert not a.is_alive() and not b.is_alive(), f"{first} or {second} is still running"
        assert self.end(a) < self.end(b), f"{second} ended before {first}"

    def end(self, caller: Caller) -> float:
        assert caller.ident is not None
        return self.returned.get(caller.ident, caller.ended)

    def stop(self, name: str) -> None:
        caller = self.callers[name]
        assert caller.poller, f"{name} is no poller"
        caller.stopping.set()
        self.ended(name, str(CLEANUP_LIMIT))

    # ---- Calls ---------------------------------------------------------------

    def device(self, d: str) -> quelvix.Device:
        return self.library.device(int(d))

    def read(self, d: str, p: str, n: str, t: str) -> Tuple[Callable[[], Any], bool]:
        self.pipes.add((int(d), int(p)))
        device = self.device(d)
        return (lambda: device.read(int(p), int(n), timeout=timeout(t))), False

    def write(self, d: str, p: str, n: str, t: str) -> Tuple[Callable[[], Any], bool]:
        device = self.device(d)
        return (lambda: device.write(int(p), bytes(int(n)), timeout=timeout(t))), False

    def vendor_read(self, d: str) -> Tuple[Callable[[], Any], bool]:
        return self.device(d).vendor_read, False

    def hold(self, d: str) -> Tuple[Callable[[], Any], bool]:
        return self.device(d).hold, False

    def release(self, d: str) -> Tuple[Callable[[], Any], bool]:
        return self.device(d).release, False

    def refresh(self, bound: Optional[str]) -> Tuple[Callable[[], Any], bool]:
        return (lambda: self.library.refresh(wait=None if bound is None else float(bound))), False

    def set_class(self, bound: Optional[str]) -> Tuple[Callable[[], Any], bool]:
        wait = None if bound is None else float(bound)
        return (lambda: self.library.set_class(quelvix.DEFAULT_CLASS, wait=wait)), False

    def poll(self, d: str, p: str, t: str) -> Tuple[Callable[[], Any], bool]:
        self.pipes.add((int(d), int(p)))
        device = self.device(d)
        return (lambda: device.read(int(p), 1, timeout=timeout(t))), True

    # ---- The end -------------------------------------------------------------

    def finish(self) -> List[str]:
        """Ends every thread (the pollers stopped, data in every pipe a read
        waits on) and gives the names of those still running at the
        scenario's end."""
        running = sorted(name for name, caller in self.callers.items() if caller.is_alive())
        for caller in self.callers.values():
            caller.stopping.set()
        for d, p in sorted(self.pipes):
            self.kit.put_pipe_data(device_path(d), p, bytes(64))
        for name, caller in self.callers.items():
            caller.join(CLEANUP_LIMIT)
            assert not caller.is_alive(), f"{name} did not end even with data in every pipe"
        return running


ALL = scenarios(SCENARIOS)


def test_the_scenarios_are_there_with_titles_of_their_own() -> None:
    assert len(ALL) >= 7
    titles = [s.title for s in ALL]
    assert len(set(titles)) == len(titles)


@pytest.mark.parametrize("scenario", ALL, ids=[s.title for s in ALL])
def test_scenario(scenario: Scenario, kit: Kit, monkeypatch: pytest.MonkeyPatch) -> None:
    interpreter = Interpreter(kit, monkeypatch)
    try:
        for step in scenario.steps:
            interpreter.run(step)
    finally:
        running = interpreter.finish()
    assert running == [], f"still running when the scenario ended: {', '.join(running)}"


def test_an_unknown_step_fails_with_its_line(kit: Kit, monkeypatch: pytest.MonkeyPatch, tmp_path: Path) -> None:
    file = tmp_path / "scenarios.txt"
    file.write_text("scenario: one\ndevices 1\n\nA: read d0 p1 4 timeout 1   # a comment\nA jumps\n")
    (scenario,) = scenarios(file)
    assert scenario.steps[1:] == [Step(4, "A: read d0 p1 4 timeout 1"), Step(5, "A jumps")]
    interpreter = Interpreter(kit, monkeypatch, file.name)
    with pytest.raises(AssertionError, match=r"^scenarios.txt:5: an unknown step: A jumps$"):
        interpreter.run(scenario.steps[2])
    assert interpreter.finish() == []
