"""The kit's Python layer: the paths it takes, the class of a plug, what
its records and errors say, and a docstring on every public method."""

from __future__ import annotations

import inspect
import uuid
from typing import Any, Callable

import pytest

from quelvix.testing import (ERROR_GEN_FAILURE, IOCTL_PIPE_RESET, IOCTL_VENDOR_IN, IOCTL_VENDOR_OUT, Kit,
                             KitError, Outcome, VendorBlock)

from conftest import device_path

OTHER_CLASS = "01234567-89ab-cdef-0123-456789abcdef"

# Every method of the kit that takes a device's path.
PATH_TAKERS = [
    ("plug", lambda kit, path: kit.plug(path)),
    ("unplug", lambda kit, path: kit.unplug(path)),
    ("refuse_opens", lambda kit, path: kit.refuse_opens(path)),
    ("set_read_answer", lambda kit, path: kit.set_read_answer(path, 1)),
    ("put_pipe_data", lambda kit, path: kit.put_pipe_data(path, 1, b"x")),
    ("pipe_data", lambda kit, path: kit.pipe_data(path, 1)),
    ("script_pipe", lambda kit, path: kit.script_pipe(path, 1, Outcome.completes())),
    ("script_control", lambda kit, path: kit.script_control(path, IOCTL_VENDOR_IN, Outcome.completes())),
]

# Every method of the kit that takes a file's path.
FILE_TAKERS = [
    ("record_start", lambda kit, path: kit.record_start(path)),
    ("replay", lambda kit, path: kit.replay(path)),
    ("check_recording", lambda kit, path: kit.check_recording(path)),
]


def test_every_method_that_takes_a_path_is_in_the_table() -> None:
    takers = {name for name, method in inspect.getmembers(Kit, inspect.isfunction)
              if "path" in inspect.signature(method).parameters}
    assert takers == {name for name, _ in PATH_TAKERS + FILE_TAKERS}


@pytest.mark.parametrize("name, call", FILE_TAKERS, ids=[name for name, _ in FILE_TAKERS])
def test_a_file_path_holding_a_nul_is_refused(kit: Kit, name: str, call: Callable[[Kit, Any], object]) -> None:
    with pytest.raises(ValueError, match="a file path cannot hold a NUL"):
        call(kit, "station\x00.qvrec")


@pytest.mark.parametrize("name, call", PATH_TAKERS, ids=[name for name, _ in PATH_TAKERS])
@pytest.mark.parametrize("path", ["dev\x00B", b"dev\x00B", "\x00"])
def test_a_path_holding_a_nul_is_refused(kit: Kit, name: str, call: Callable[[Kit, Any], object],
                                         path: Any) -> None:
    kit.plug("dev")  # what the kit would take "dev\0B" for
    with pytest.raises(ValueError, match="a device path cannot hold a NUL"):
        call(kit, path)
    kit.plug("dev\x01B")
    assert kit.library.refresh() == (0, 1)  # "dev" and "dev\x01B", and no third


@pytest.mark.parametrize("interface_class", [uuid.UUID(OTHER_CLASS), OTHER_CLASS, OTHER_CLASS.upper()])
def test_plug_takes_a_class_as_a_uuid_or_its_string(kit: Kit, interface_class: Any) -> None:
    kit.plug(device_path(0), interface_class)
    kit.plug(device_path(1), interface_class=interface_class)
    assert kit.library.refresh() == ()
    kit.library.set_class(interface_class)
    assert kit.library.refresh() == (0, 1)


def test_plug_refuses_what_is_no_class(kit: Kit) -> None:
    with pytest.raises(TypeError, match="uuid.UUID or its string, not int"):
        kit.plug(device_path(0), 12)  # type: ignore[arg-type]
    with pytest.raises(ValueError):
        kit.plug(device_path(0), "not a class")
    assert kit.library.refresh() == ()


def test_a_kit_error_names_its_function_once(kit: Kit) -> None:
    with pytest.raises(KitError) as caught:
        kit.put_pipe_data("never plugged", 1, b"x")
    message = str(caught.value)
    assert message.startswith("qvkit_put_pipe_data: ") and message.count("qvkit_put_pipe_data") == 1, message
    assert str(KitError("qvkit_reset", -4, "not now")) == "qvkit_reset: not now"


@pytest.mark.parametrize("make", [
    lambda: Outcome.after(-1),
    lambda: Outcome.past_cancel(-0.5),
    lambda: Outcome.after(float("nan")),
])
def test_a_wrong_delay_is_called_a_delay(make: Callable[[], Outcome]) -> None:
    with pytest.raises(ValueError, match="^a delay ") as caught:
        make()
    assert "time-out" not in str(caught.value)


@pytest.mark.parametrize("outcome, text", [
    (Outcome.completes(), "Outcome.completes()"),
    (Outcome.completes(3, b"abc"), "Outcome.completes(count=3, data=b'abc')"),
    (Outcome.fails(ERROR_GEN_FAILURE), "Outcome.fails(error=0x1F)"),
    (Outcome.on_wait(), "Outcome.on_wait()"),
    (Outcome.on_wait(error=1167, count=0), "Outcome.on_wait(error=0x48F, count=0)"),
    (Outcome.after(0.05, data=b"late"), "Outcome.after(0.05, data=b'late')"),
    (Outcome.until_cancel(), "Outcome.until_cancel()"),
    (Outcome.past_cancel(0.02), "Outcome.past_cancel(0.02)"),
    (Outcome.signals_early(0.02, b"x"), "Outcome.signals_early(0.02, data=b'x')"),
    (Outcome.loses_event(1), "Outcome.loses_event(1)"),
    (Outcome.signals_at_cancel(0.5), "Outcome.signals_at_cancel(0.5)"),
    (Outcome(99, 5), "Outcome(kind=99, error=0x5, count=None, delay=0.0, data=b'')"),
])
def test_an_outcome_shows_as_the_call_that_makes_it(outcome: Outcome, text: str) -> None:
    assert repr(outcome) == text
    if not text.startswith("Outcome("):
        assert eval(text, {"Outcome": Outcome}) == outcome


def test_a_vendor_block_shows_in_hex_with_the_codes_name(kit: Kit) -> None:
    kit.plug(device_path(0))
    (device,) = kit.library.devices()
    device.e2prom(0x5A, 0xA0, 0xBEEF)
    (block,) = kit.vendor_blocks()
    assert repr(block).startswith("VendorBlock(code=IOCTL_VENDOR_OUT, param=0xA0, length=6, buffer=0x")
    assert repr(block).endswith(", request=0x474, input_size=16, output_size=0, buffer_is_output=False, "
                                "payload=bytes.fromhex('000000EFBE5A'))")
    assert eval(repr(block), {"VendorBlock": VendorBlock, "IOCTL_VENDOR_OUT": IOCTL_VENDOR_OUT}) == block
    other = VendorBlock(IOCTL_PIPE_RESET, 0, 0, 0, 0, 0, 0, True, b"")
    assert repr(other).startswith("VendorBlock(code=IOCTL_PIPE_RESET, ")
    assert "code=0x12345678" in repr(VendorBlock(0x12345678, 0, 0, 0, 0, 0, 0, True, b""))


def test_every_public_method_of_the_kit_says_what_it_does() -> None:
    public = [name for name, member in vars(Kit).items()
              if not name.startswith("_") and callable(getattr(Kit, name))]
    assert len(public) > 20
    assert [name for name in public if not (getattr(Kit, name).__doc__ or "").strip()] == []
