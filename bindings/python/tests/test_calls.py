"""Every call of the package on simulated devices: what it gives, and the
QuelvixError each failure raises."""

from __future__ import annotations

import pickle
import uuid
from typing import Any, Callable, List

import pytest

import quelvix
from quelvix._facts import FAILURES
from quelvix.testing import (ERROR_GEN_FAILURE, IOCTL_PIPE_RESET, IOCTL_VENDOR_IN, IOCTL_VENDOR_OUT, Kit,
                             KitError, Outcome)

from conftest import device_path

PATH = device_path(0)


def waits(kit: Kit) -> List[int]:
    """The time-outs of the library's waits, in milliseconds."""
    return [e.size for e in kit.trace() if e.function == "WaitForSingleObject"]


# ---- The device list ----------------------------------------------------

def test_refresh_gives_the_ids_and_an_empty_tuple_when_none(kit: Kit) -> None:
    assert kit.library.refresh() == ()
    kit.plug(device_path(0))
    kit.plug(device_path(1))
    assert kit.library.refresh() == (0, 1)
    kit.unplug(device_path(0))
    assert kit.library.refresh() == (1,)  # a device that stays keeps its id
    assert kit.library.devices() == (kit.library.device(1),)


def test_set_class_chooses_the_class_the_refresh_finds(kit: Kit) -> None:
    other = uuid.UUID("01234567-89ab-cdef-0123-456789abcdef")
    kit.plug(device_path(7), other)
    assert kit.library.refresh() == ()
    kit.library.set_class(other)       # its four words from the GUID's 16 bytes
    assert kit.library.refresh() == (0,)
    kit.library.set_class(str(quelvix.DEFAULT_CLASS))
    kit.unplug(device_path(7))
    assert kit.library.refresh() == ()
    with pytest.raises(TypeError, match="uuid.UUID"):
        kit.library.set_class(12)  # type: ignore[arg-type]


# ---- Bulk data ----------------------------------------------------------

def test_read_gives_the_bytes_waiting_and_no_more_than_asked(kit: Kit, device: quelvix.Device) -> None:
    kit.put_pipe_data(PATH, 1, b"hello, world")
    assert device.read(1, 5, timeout=1) == b"hello"
    assert device.read(1, 64, timeout=1) == b", world"
    kit.script_pipe(PATH, 1, Outcome.completes(count=0))
    assert device.read(1, 0, timeout=0) == b""


def test_write_gives_the_count_and_the_device_gets_the_bytes(kit: Kit, device: quelvix.Device) -> None:
    assert device.write(2, b"abc", timeout=0.5) == 3
    assert device.write(2, bytearray(b"de")) == 2
    assert device.write(2, b"") == 0
    assert kit.pipe_data(PATH, 2) == b"abcde"


@pytest.mark.parametrize("timeout, ms", [(0.25, 250), (0.1, 100), (0, 0), (3, 3000), (None, 0xFFFFFFFF)])
def test_the_time_out_reaches_the_wait_in_milliseconds(kit: Kit, device: quelvix.Device, timeout: object,
                                                       ms: int) -> None:
    kit.script_pipe(PATH, 1, Outcome.on_wait(data=b"r"), Outcome.on_wait(count=1))
    assert device.read(1, 1, timeout=timeout) == b"r"  # type: ignore[arg-type]
    assert device.write(1, b"w", timeout=timeout) == 1  # type: ignore[arg-type]
    assert waits(kit) == [ms, ms]


def test_a_time_out_raises_with_the_call_the_device_and_the_pipe(kit: Kit, device: quelvix.Device) -> None:
    kit.script_pipe(PATH, 3, Outcome.until_cancel())
    with pytest.raises(quelvix.QuelvixError) as caught:
        device.read(3, 16, timeout=0.25)
    error = caught.value
    assert isinstance(error, OSError)
    assert (error.function, error.id, error.pipe) == ("Multi_ReadData", 0, 3)
    assert str(error) == "Multi_ReadData failed for device 0, pipe 3, time-out 0.25 s: " + FAILURES["Multi_ReadData"]
    assert error.timeout == 0.25
    assert waits(kit)[0] == 250
    assert [e.code for e in kit.trace() if e.function == "DeviceIoControl"] == [IOCTL_PIPE_RESET]


def test_a_transfer_waits_1_s_unless_told(kit: Kit, device: quelvix.Device) -> None:
    kit.script_pipe(PATH, 1, Outcome.on_wait(data=b"r"), Outcome.on_wait(data=b"r"), Outcome.on_wait(count=1))
    assert device.read(1, 1) == b"r"
    assert device.readinto(1, bytearray(1)) == 1
    assert device.write(1, b"w") == 1
    assert waits(kit) == [1000, 1000, 1000] and quelvix.DEFAULT_TIMEOUT == 1.0


def test_a_failed_transfer_without_limit_says_so(kit: Kit, device: quelvix.Device) -> None:
    kit.script_pipe(PATH, 1, Outcome.fails(ERROR_GEN_FAILURE))
    with pytest.raises(quelvix.QuelvixError) as caught:
        device.write(1, b"x", timeout=None)
    assert str(caught.value) == ("Multi_WriteData failed for device 0, pipe 1, waiting without limit: "
                                 + FAILURES["Multi_WriteData"])
    assert caught.value.timeout == float("inf") and "within no limit" not in str(caught.value)


# Another thread's stray SetEvent or CloseHandle on a reused handle value,
# around a read that then times out: the read fails, and the request has
# ended when it returns, its late data left where the read no longer looks.
@pytest.mark.parametrize("stray", [Outcome.signals_early, Outcome.signals_at_cancel, Outcome.loses_event])
def test_a_read_beside_a_stray_call_fails_once_its_request_has_ended(kit: Kit, device: quelvix.Device,
                                                                     stray: Callable[..., Outcome]) -> None:
    kit.script_pipe(PATH, 1, stray(0.02, data=b"late"))
    with pytest.raises(quelvix.QuelvixError, match="Multi_ReadData failed for device 0, pipe 1"):
        device.read(1, 8, timeout=0.05)
    assert kit.counts().in_flight == 0
    assert kit.leftovers() == []


def test_a_failed_write_raises(kit: Kit, device: quelvix.Device) -> None:
    kit.script_pipe(PATH, 1, Outcome.fails(ERROR_GEN_FAILURE))
    with pytest.raises(quelvix.QuelvixError, match="Multi_WriteData failed for device 0, pipe 1"):
        device.write(1, b"x", timeout=1)


def test_a_read_that_ends_later_within_its_time_out_succeeds(kit: Kit, device: quelvix.Device) -> None:
    kit.script_pipe(PATH, 1, Outcome.after(0.05, data=b"late"))
    assert device.read(1, 8, timeout=None) == b"late"


# ---- Vendor requests ----------------------------------------------------

def test_the_vendor_requests_send_their_blocks(kit: Kit, device: quelvix.Device) -> None:
    device.scan_or_print(0xFF, 0x2345)
    device.e2prom(0x5A, 0xA0, 0xBEEF)
    kit.set_read_answer(PATH, 0x3C)
    assert device.vendor_read() == 0x3C
    blocks = kit.vendor_blocks()
    assert [(b.code, b.param, b.request, b.payload) for b in blocks] == [
        (IOCTL_VENDOR_OUT, 0, 0x471, bytes.fromhex("0000004523FF")),
        (IOCTL_VENDOR_OUT, 0xA0, 0x474, bytes.fromhex("000000EFBE5A")),
        (IOCTL_VENDOR_IN, 0, 0x472, b""),
    ]


def test_flush_throws_away_what_waits_in_the_pipe(kit: Kit, device: quelvix.Device) -> None:
    kit.put_pipe_data(PATH, 2, b"stale bytes")
    device.flush(2)
    assert kit.pipe_data(PATH, 2) == b""
    assert [(b.param, b.request) for b in kit.vendor_blocks()] == [(2, 0x480)]


@pytest.mark.parametrize("call, function, pipe", [
    (lambda d: d.scan_or_print(1, 2), "Multi_Vender_ScanOrPrint", None),
    (lambda d: d.e2prom(1, 2, 3), "Multi_Vender_E2prom", None),
    (lambda d: d.vendor_read(), "Multi_Vender_Read", None),
    (lambda d: d.flush(4), "Multi_Vender_FlushBuffer", 4),
])
def test_a_failed_vendor_request_raises(kit: Kit, device: quelvix.Device, call: Callable[[Any], object],
                                        function: str, pipe: object) -> None:
    for code in (IOCTL_VENDOR_IN, IOCTL_VENDOR_OUT):
        kit.script_control(PATH, code, Outcome.fails(ERROR_GEN_FAILURE))
    with pytest.raises(quelvix.QuelvixError) as caught:
        call(device)
    assert (caught.value.function, caught.value.id, caught.value.pipe) == (function, 0, pipe)
    kit.reset()  # the outcome scripted for the other code is not used


# ---- Holding a device open ----------------------------------------------

def test_hold_keeps_the_device_open_until_the_block_ends(kit: Kit, device: quelvix.Device) -> None:
    with device.hold() as held:
        assert held is device
        assert kit.counts().open_files == 1
    assert kit.counts().open_files == 0
    device.hold()
    device.release()
    device.release()  # nothing held: nothing closed, no error
    assert kit.counts().open_files == 0


def test_a_second_hold_of_a_held_device_is_refused_and_leaks_nothing(kit: Kit, device: quelvix.Device) -> None:
    with device.hold():
        with pytest.raises(RuntimeError, match="device 0 is held already: release it first"):
            device.hold()
        assert kit.counts().open_files == 1
    assert kit.counts().open_files == 0
    old = device.hold()
    device.release()
    with device.hold():  # a newer hold of the id, which the older one's end leaves open
        old.__exit__(None, None, None)
        assert kit.counts().open_files == 1
    assert kit.counts().open_files == 0


def test_hold_of_a_device_that_refuses_opens_raises(kit: Kit, device: quelvix.Device) -> None:
    kit.refuse_opens(PATH)
    with pytest.raises(quelvix.QuelvixError, match="Multi_OpenDev failed for device 0"):
        device.hold()


# ---- Every call on an id that names no device ---------------------------

@pytest.mark.parametrize("call, function, pipe", [
    (lambda d: d.read(1, 8, timeout=0), "Multi_ReadData", 1),
    (lambda d: d.readinto(2, bytearray(8), timeout=0), "Multi_ReadData", 2),
    (lambda d: d.write(3, b"x", timeout=0), "Multi_WriteData", 3),
    (lambda d: d.scan_or_print(0, 0), "Multi_Vender_ScanOrPrint", None),
    (lambda d: d.e2prom(0, 0, 0), "Multi_Vender_E2prom", None),
    (lambda d: d.vendor_read(), "Multi_Vender_Read", None),
    (lambda d: d.flush(-1), "Multi_Vender_FlushBuffer", -1),
    (lambda d: d.hold(), "Multi_OpenDev", None),
])
@pytest.mark.parametrize("id", [5, 2 ** 31 - 1])
def test_every_call_on_an_unknown_id_raises_and_reaches_no_device(
        kit: Kit, device: quelvix.Device, call: Callable[[Any], object], function: str, pipe: object,
        id: int) -> None:
    kit.clear_trace()
    with pytest.raises(quelvix.QuelvixError) as caught:
        call(kit.library.device(id))
    assert (caught.value.function, caught.value.id, caught.value.pipe) == (function, id, pipe)
    assert kit.trace() == []


def test_the_error_survives_pickling() -> None:
    error = quelvix.QuelvixError("Multi_ReadData", 3, 1, "why")
    again = pickle.loads(pickle.dumps(error))
    assert (type(again), again.function, again.id, again.pipe, str(again)) == \
        (quelvix.QuelvixError, "Multi_ReadData", 3, 1, str(error))


# ---- Arguments the library cannot take ----------------------------------

@pytest.mark.parametrize("call, error, words", [
    (lambda d: d.read(2 ** 31, 1), ValueError, "pipe must be from"),
    (lambda d: d.read(1, -1), ValueError, "size must be from 0"),
    (lambda d: d.read(1, 8, timeout=-1), ValueError, "negative"),
    (lambda d: d.read(1.0, 8), TypeError, "pipe must be an int"),
    (lambda d: d.write(1, "text"), TypeError, "bytes-like object, not str"),
    (lambda d: d.readinto(1, b"read-only"), TypeError, "writable"),
    (lambda d: d.readinto(1, memoryview(bytearray(8))[::2]), TypeError, "contiguous"),
    (lambda d: d.scan_or_print(0x100, 0), ValueError, "value8 must be from 0 to 255"),
    (lambda d: d.e2prom(0, -1, 0), ValueError, "param8"),
    (lambda d: d.e2prom(0, 0, 0x10000), ValueError, "value16"),
    (lambda d: d.flush(True), TypeError, "pipe must be an int, not bool"),
])
def test_an_argument_out_of_range_is_refused_before_any_call(kit: Kit, device: quelvix.Device,
                                                             call: Callable[[Any], object], error: type,
                                                             words: str) -> None:
    kit.clear_trace()
    with pytest.raises(error, match=words):
        call(device)
    assert kit.trace() == []


@pytest.mark.parametrize("id, error", [(-1, ValueError), (-(2 ** 31), ValueError), (2 ** 31, ValueError),
                                       ("0", TypeError), (True, TypeError)])
def test_a_device_id_is_an_int_from_0_to_int32_max(kit: Kit, id: object, error: type) -> None:
    kit.clear_trace()
    with pytest.raises(error, match="id must be"):
        kit.library.device(id)  # type: ignore[arg-type]
    with pytest.raises(error, match="id must be"):
        quelvix.Device(kit.library, id)  # type: ignore[arg-type]
    assert kit.trace() == []


def test_the_kit_names_a_path_never_plugged(kit: Kit) -> None:
    with pytest.raises(KitError, match="qvkit_put_pipe_data"):
        kit.put_pipe_data("never plugged", 1, b"x")
