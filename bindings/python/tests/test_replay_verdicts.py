"""The verdicts of a replay as every binding gives them: each case of
bindings/shared/replay_verdicts.txt is a test, on the recording that file
describes, ended by replay()'s block without asking for leftovers."""

from __future__ import annotations

from pathlib import Path
from typing import List, NamedTuple, Optional, Set, Tuple

import pytest

import quelvix
from quelvix.testing import LeftoversError, ReplayDifferenceError, recording, replay, simulated

from conftest import SOURCE_ROOT, device_path

CASES = SOURCE_ROOT / "bindings" / "shared" / "replay_verdicts.txt"


class Case(NamedTuple):
    line: int
    strict: bool
    match: Optional[Set[str]]
    read: int
    vendor: Optional[Tuple[int, ...]]  # () the Read request, (V8, V16) ScanOrPrint; None: no vendor request
    write: Optional[bytes]
    differs: Optional[str]  # the text the difference holds; None: the replay passes


def cases(path: Path) -> List[Case]:
    found: List[Case] = []
    for number, text in enumerate(path.read_text().splitlines(), 1):
        text = text.split("#", 1)[0].strip()
        if not text:
            continue
        match, read, vendor, write, verdict = (part.strip() for part in text.split(" | "))
        differs = verdict[len("differs: "):] if verdict.startswith("differs: ") else None
        if differs is None and verdict != "passes":
            raise ValueError(f"{path.name}:{number}: the verdict is 'passes' or 'differs: TEXT', not {verdict!r}")
        found.append(Case(number, match != "loose", None if match in ("strict", "loose") else set(match.split("+")),
                          int(read), None if vendor == "-" else tuple(int(v, 0) for v in vendor.split()[1:]),
                          None if write == "-" else write.encode(), differs))
    return found


@pytest.fixture(scope="module")
def recorded(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """The recording of replay_verdicts.txt: a read of up to 64 bytes from
    pipe 1, which gets "greetings", the Read vendor request, which gets
    0x42, then "hello" written to pipe 2."""
    path = tmp_path_factory.mktemp("verdicts") / "station.qvrec"
    library = quelvix.load()
    with simulated(library) as kit:
        kit.plug(device_path(0))
        kit.put_pipe_data(device_path(0), 1, b"greetings")
        kit.set_read_answer(device_path(0), 0x42)
        with recording(path, library):
            (device,) = library.devices()
            assert device.read(1, 64, timeout=1) == b"greetings"
            assert device.vendor_read() == 0x42
            assert device.write(2, b"hello", timeout=1) == 5
    return path


@pytest.mark.parametrize("case", cases(CASES), ids=lambda case: f"line{case.line}")
def test_the_replay_gives_the_verdict_of_the_shared_case(case: Case, recorded: Path) -> None:
    library = quelvix.load()

    def run() -> None:
        with replay(recorded, case.strict, library=library, match=case.match):
            (device,) = library.devices()
            device.read(1, case.read, timeout=1)
            if case.vendor == ():
                device.vendor_read()
            elif case.vendor is not None:
                device.scan_or_print(*case.vendor)
            if case.write is not None:
                device.write(2, case.write, timeout=1)

    if case.differs is None:
        run()
        return
    with pytest.raises(ReplayDifferenceError) as differs:
        run()
    assert isinstance(differs.value, LeftoversError)
    assert str(differs.value).startswith("the replay differs from the recording: ")
    assert case.differs in str(differs.value)
