"""Recordings (docs/recording.md) from Python: a run recorded on
simulated devices and replayed gives the same results; a strict replay
names the recorded line of the first difference, apart from what else
was left in use, and through the quelvix_replay fixture fails the test
itself; a malformed recording is refused with its line; a recording that
cannot be written says why at its end. The verdicts of each comparison
are the shared cases of test_replay_verdicts.py."""

from __future__ import annotations

from pathlib import Path
from typing import Callable, List

import pytest

import quelvix
from quelvix.testing import (Kit, KitError, LeftoversError, Outcome, ReplayDifferenceError, check_recording, recording,
                             replay, simulated)
from quelvix.testing.kit import replay_mode
from quelvix.testing import _declarations as c

from conftest import PACKAGE_ROOT, device_path


def station_run(library: quelvix.Library, sent: bytes = b"hello") -> List[object]:
    """What an application sees of a short run on two devices."""
    first, second = library.devices()
    seen: List[object] = [first.read(1, 64, timeout=1), second.write(2, sent, timeout=1), first.vendor_read()]
    with pytest.raises(quelvix.QuelvixError):
        second.read(3, 64, timeout=0.05)
    seen.append("timed out")
    return seen


@pytest.fixture
def recorded(tmp_path: Path) -> Path:
    """A run recorded on simulated devices, and what it gave."""
    path = tmp_path / "station.qvrec"
    library = quelvix.load()
    with simulated(library) as kit:
        kit.plug(device_path(0))
        kit.plug(device_path(1))
        kit.put_pipe_data(device_path(0), 1, b"greetings")
        kit.set_read_answer(device_path(0), 0x42)
        kit.script_pipe(device_path(1), 3, Outcome.until_cancel())
        with recording(path, library):
            assert station_run(library) == [b"greetings", 5, 0x42, "timed out"]
    return path


def test_a_replay_gives_what_the_recording_got(recorded: Path) -> None:
    library = quelvix.load()
    with replay(recorded, library=library):
        assert station_run(library) == [b"greetings", 5, 0x42, "timed out"]


def test_a_strict_replay_fails_with_the_line_of_the_first_write_that_differs(recorded: Path) -> None:
    lines = recorded.read_text().splitlines()
    line = next(k + 1 for k, text in enumerate(lines) if '"event":"write"' in text)
    library = quelvix.load()
    with pytest.raises(ReplayDifferenceError) as differs:
        with replay(recorded, library=library):
            station_run(library, b"hellp")
    assert isinstance(differs.value, LeftoversError)  # what caught a difference before catches it still
    assert str(differs.value) == (f"the replay differs from the recording: {recorded}:{line}: recorded a write of 5 "
                                  "bytes 68656c6c6f on device 1 pipe 2, came a write of 5 bytes 68656c6c70")


def test_the_difference_is_told_apart_from_what_else_was_left_in_use(recorded: Path) -> None:
    library = quelvix.load()
    with pytest.raises(ReplayDifferenceError, match=r"^the replay differs from the recording: [^\n]*station.qvrec:"
                                                    r"\d+: recorded a write of 5 bytes 68656c6c6f on device 1 pipe 2, "
                                                    r"came a write of 5 bytes 68656c6c70\n"
                                                    r"and the code under test left in use:\n  1 file handle"):
        with replay(recorded, library=library) as kit:
            station_run(library, b"hellp")
            (difference,) = kit.replay_differences()
            assert difference in kit.leftovers()
            library.device(0).hold()


def test_a_loose_replay_feeds_the_reads_whatever_is_sent(recorded: Path) -> None:
    library = quelvix.load()
    with replay(recorded, strict=False, library=library):
        assert station_run(library, b"other") == [b"greetings", 5, 0x42, "timed out"]


def test_the_fixture_replays_the_recording_its_mark_names(recorded: Path, pytester: pytest.Pytester,
                                                          monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("PYTHONPATH", str(PACKAGE_ROOT))
    pytester.makeconftest('pytest_plugins = ["quelvix.testing.pytest_plugin"]')
    (pytester.path / "station.qvrec").write_bytes(recorded.read_bytes())
    pytester.makepyfile(test_station='''
        import pytest

        @pytest.mark.quelvix_replay("station.qvrec")
        def test_greeting(quelvix_replay):
            first, second = quelvix_replay.library.devices()
            assert first.read(1, 64, timeout=1) == b"greetings"
            assert second.write(2, b"hello", timeout=1) == 5
            assert first.vendor_read() == 0x42

        @pytest.mark.quelvix_replay("station.qvrec")
        def test_other_bytes(quelvix_replay):
            first, second = quelvix_replay.library.devices()
            second.write(2, b"jello", timeout=1)

        @pytest.mark.quelvix_replay("station.qvrec")
        def test_fails_on_its_own(quelvix_replay):
            first, second = quelvix_replay.library.devices()
            second.write(2, b"jello", timeout=1)
            assert False, "its own failure"

        @pytest.mark.quelvix_replay("station.qvrec", strict=False)
        def test_other_bytes_loose(quelvix_replay):
            first, second = quelvix_replay.library.devices()
            second.write(2, b"jello", timeout=1)
    ''')
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    # A test whose body passes fails itself with the difference, not as an
    # error in its teardown; one that failed on its own is that failure only.
    result.assert_outcomes(passed=2, failed=2)
    result.stdout.fnmatch_lines(["*_ test_other_bytes _*",
                                 "E *ReplayDifferenceError: the replay differs from the recording: *station.qvrec:*: "
                                 "recorded a write of 5 bytes 68656c6c6f on device 1 pipe 2, came a write of 5 bytes "
                                 "6a656c6c6f",
                                 "*_ test_fails_on_its_own _*", "E *AssertionError: its own failure*",
                                 "FAILED test_station.py::test_other_bytes*", "FAILED test_station.py::test_fails_on_its_own*"])
    result.stdout.no_fnmatch_line("*ERROR at teardown*")


MODES = [
    (True, None, c.REPLAY_STRICT), (False, None, c.REPLAY_LOOSE),
    (True, {"write_bytes"}, c.MATCH_WRITE_BYTES), (True, "read_length", c.MATCH_READ_LENGTH),
    (True, ["write_length", "vendor_fields"], c.MATCH_WRITE_LENGTH | c.MATCH_VENDOR_FIELDS),
    (True, {"write_bytes", "write_length", "vendor_fields", "read_length"}, 0xF0),
]


@pytest.mark.parametrize("strict, match, mode", MODES)
def test_match_names_the_kits_comparisons(strict: bool, match: object, mode: int) -> None:
    assert replay_mode(strict, match) == mode  # type: ignore[arg-type]


@pytest.mark.parametrize("strict, match, message", [
    (True, {"write_bytes", "bytes"}, "unknown comparison 'bytes'; a replay matches write_bytes, write_length, "
                                     "vendor_fields, read_length"),
    (True, set(), "match names no comparison"),
    (False, {"write_bytes"}, "a loose replay makes no comparison"),
])
def test_match_refuses_what_names_no_comparisons(strict: bool, match: object, message: str) -> None:
    with pytest.raises(ValueError, match=message):
        replay_mode(strict, match)  # type: ignore[arg-type]


def test_a_malformed_recording_is_refused_with_its_line_and_changes_nothing(tmp_path: Path) -> None:
    bad = tmp_path / "bad.qvrec"
    bad.write_text('{"quelvix_recording":1,"quelvix":"1.0.0","arch":"x86","system":"windows",'
                   '"class":"{77F49320-16EF-11D2-AD51-006097B514DD}"}\n{"t":0,"event":"open","dev":3,"error":0}\n')
    library = quelvix.load()
    with simulated(library) as kit:
        kit.plug(device_path(0))
        with pytest.raises(KitError, match=r"bad.qvrec:2: the event names device 3") as refused:
            kit.replay(bad)
        assert refused.value.code == c.E_RECORDING
        with pytest.raises(KitError, match=r"bad.qvrec:2: ") as checked:
            kit.check_recording(bad)
        assert checked.value.code == c.E_RECORDING
        with pytest.raises(KitError) as missing:
            kit.replay(tmp_path / "none.qvrec")
        assert missing.value.code == c.E_FILE
        assert library.refresh() == (0,)  # the device plugged before is still there


@pytest.mark.parametrize("name, check", [
    ("the module's function", lambda path: check_recording(path)),
    ("the module's function for a library", lambda path: check_recording(path, quelvix.load())),
    ("a kit's method", lambda path: Kit.load(quelvix.load()).check_recording(path)),
])
def test_a_recording_is_checked_without_devices_or_an_attached_kit(
        tmp_path: Path, recorded: Path, name: str, check: Callable[[Path], None]) -> None:
    check(recorded)
    bad = tmp_path / "bad.qvrec"
    bad.write_text(recorded.read_text().splitlines()[0] + "\n{\"t\":0}\n")
    with pytest.raises(KitError, match=r"bad.qvrec:2: ") as checked:
        check(bad)
    assert checked.value.code == c.E_RECORDING


def test_a_recording_that_cannot_be_written_says_why_at_its_end() -> None:
    library = quelvix.load()
    with simulated(library) as kit:
        kit.plug(device_path(0))
        kit.put_pipe_data(device_path(0), 1, b"abc")
        with pytest.raises(KitError, match="No space left on device") as stopped:
            with recording("/dev/full", library):
                (device,) = library.devices()
                assert device.read(1, 64, timeout=1) == b"abc"  # the call itself is not affected
        assert stopped.value.code == c.E_FILE


def one_run(library: quelvix.Library) -> List[object]:
    """A run of one device: its greeting on pipe 1."""
    (device,) = library.devices()
    return [device.read(1, 64, timeout=1)]


@pytest.mark.parametrize("mode, before, code", [
    ("new", "kept\n", c.E_FILE),
    ("append", "kept\n", c.E_RECORDING),
])
def test_a_refused_start_leaves_the_file_as_it_was(tmp_path: Path, mode: str, before: str, code: int) -> None:
    path = tmp_path / "kept.qvrec"
    path.write_text(before)
    library = quelvix.load()
    with simulated(library) as kit:
        kit.plug(device_path(0))
        with pytest.raises(KitError) as refused:
            with recording(path, library, mode=mode):
                pytest.fail("the block ran")
        assert refused.value.code == code
    assert path.read_text() == before


def test_the_modes_are_named(tmp_path: Path) -> None:
    with pytest.raises(ValueError, match="'replace', 'new' or 'append', not 'keep'"):
        with recording(tmp_path / "x.qvrec", mode="keep"):
            pass
    assert not (tmp_path / "x.qvrec").exists()


@pytest.mark.parametrize("mode", ["replace", "new", "append"])
def test_every_mode_makes_the_file_that_is_not_there(tmp_path: Path, mode: str) -> None:
    path = tmp_path / "made.qvrec"
    library = quelvix.load()
    with simulated(library) as kit:
        kit.plug(device_path(0))
        kit.put_pipe_data(device_path(0), 1, b"made")
        with recording(path, library, mode=mode):
            assert one_run(library) == [b"made"]
    with replay(path, library=library):
        assert one_run(library) == [b"made"]


def test_an_appended_run_replays_strictly_after_the_first(tmp_path: Path) -> None:
    path = tmp_path / "both.qvrec"
    library = quelvix.load()
    with simulated(library) as kit:
        kit.plug(device_path(0))
        for greeting, mode in ((b"first", "new"), (b"second", "append")):
            kit.put_pipe_data(device_path(0), 1, greeting)
            with recording(path, library, mode=mode):
                assert one_run(library) == [greeting]
    assert path.read_text().count('"quelvix_recording"') == 1
    with replay(path, library=library):
        assert one_run(library) + one_run(library) == [b"first", b"second"]


def test_a_redacted_recording_never_holds_what_the_rules_take(tmp_path: Path) -> None:
    path = tmp_path / "redacted.qvrec"
    library = quelvix.load()
    with simulated(library) as kit:
        kit.plug(device_path(7))
        kit.put_pipe_data(device_path(7), 1, b"secret")
        with pytest.raises(KitError, match="is no redaction rule") as refused:
            kit.record_start(path, redact="serial")
        assert refused.value.code == c.E_ARGUMENT and not path.exists()
        with recording(path, library, redact="serials,pipe:1"):
            assert one_run(library) == [b"secret"]
    text = path.read_text()
    assert "0007" not in text and b"secret".hex() not in text and "#serial1#" in text
    with replay(path, library=library):
        assert one_run(library) == [bytes(6)]
