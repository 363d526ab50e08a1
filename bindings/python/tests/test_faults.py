"""Every platform call failed in turn under each call of the package: it
raises QuelvixError (or succeeds), and leaves nothing behind."""

from __future__ import annotations

from typing import Any, Callable

import pytest

import quelvix
from quelvix.testing import ERROR_GEN_FAILURE, IOCTL_PIPE_RESET, Kit, Outcome

from conftest import device_path

PATH = device_path(0)


@pytest.mark.parametrize("name, call", [
    ("write", lambda d: d.write(1, b"abc", timeout=1)),
    ("read", lambda d: d.read(1, 3, timeout=1)),
    ("readinto", lambda d: d.readinto(1, bytearray(3), timeout=1)),
    ("vendor_read", lambda d: d.vendor_read()),
    ("scan_or_print", lambda d: d.scan_or_print(1, 2)),
    ("flush", lambda d: d.flush(1)),
    ("hold", lambda d: d.hold().__exit__(None, None, None)),
])
def test_each_platform_call_failed_in_turn(kit: Kit, device: quelvix.Device, name: str,
                                           call: Callable[[Any], object]) -> None:
    failures = 0
    for nth in range(1, 50):
        kit.put_pipe_data(PATH, 1, b"abc")
        kit.fail_nth_call(nth)
        try:
            call(device)
        except quelvix.QuelvixError as error:
            assert error.id == 0
            failures += 1
        if not kit.injected_failure_happened():
            break
        kit.fail_nth_call(0)
        device.flush(1)  # what the read left in the pipe, for the next round
        assert kit.leftovers() == [], f"{name}, call {nth} failed"
    else:
        pytest.fail(f"{name} still made platform calls after 49")
    assert failures > 0 and kit.violations() == []


def test_a_listing_that_fails_gives_no_devices(kit: Kit) -> None:
    kit.plug(PATH)
    kit.fail_class_devs(ERROR_GEN_FAILURE)
    assert kit.library.refresh() == ()
    kit.fail_class_devs(0)
    assert kit.library.refresh() == (0,)


def test_refused_opens_make_the_calls_fail_for_as_long_as_asked(kit: Kit, device: quelvix.Device) -> None:
    kit.refuse_opens(PATH, times=2)
    for _ in range(2):
        with pytest.raises(quelvix.QuelvixError):
            device.scan_or_print(0, 0)
    device.scan_or_print(0, 0)


def test_a_pipe_reset_that_fails_after_a_failed_read_still_raises_once(kit: Kit, device: quelvix.Device) -> None:
    kit.script_pipe(PATH, 2, Outcome.fails(ERROR_GEN_FAILURE))
    kit.script_control(PATH, IOCTL_PIPE_RESET, Outcome.fails(ERROR_GEN_FAILURE))
    with pytest.raises(quelvix.QuelvixError, match="pipe 2"):
        device.read(2, 8, timeout=1)
    assert sum(line.startswith("DeviceIoControl") for line in kit.trace_lines()) == 1
