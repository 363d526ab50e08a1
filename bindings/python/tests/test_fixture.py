"""The fixture: a fresh device list for every test, and a test that leaves
something in use fails."""

from __future__ import annotations

import threading
import time
from typing import List

import pytest

import quelvix
from quelvix.testing import Kit, LeftoversError, simulated

from conftest import PACKAGE_ROOT, device_path


# These two run in this order. The second sees id 0 for its one device only
# because the fixture emptied the list: kept from the first test, the
# library would still give that device id 1.
def test_two_devices_get_ids_0_and_1(kit: Kit) -> None:
    kit.plug(device_path(0))
    kit.plug(device_path(1))
    assert kit.library.refresh() == (0, 1)


def test_a_device_alone_gets_id_0_after_a_test_with_two(kit: Kit) -> None:
    kit.plug(device_path(1))
    assert kit.library.refresh() == (0,)


def test_the_class_is_the_default_again_after_a_test_that_chose_another(kit: Kit) -> None:
    kit.library.set_class("01234567-89ab-cdef-0123-456789abcdef")


def test_after_it(kit: Kit) -> None:
    kit.plug(device_path(0))
    assert kit.library.refresh() == (0,)


def test_a_device_left_held_is_a_leftover_and_is_closed() -> None:
    library = quelvix.load()
    with pytest.raises(LeftoversError, match="the code under test left in use:\n  .*handle"):
        with simulated(library) as kit:
            kit.plug(device_path(0))
            (device,) = library.devices()
            device.hold()
    assert kit.counts().open_files == 0  # the held handle was closed at the end


def test_leftovers_can_be_allowed_for_a_test() -> None:
    with simulated(quelvix.load()) as kit:
        kit.check_leftovers = False
        kit.plug(device_path(0))
        kit.library.device(0).hold() if kit.library.refresh() else None


def test_the_fixture_fails_the_test_in_its_teardown(pytester: pytest.Pytester,
                                                    monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("PYTHONPATH", str(PACKAGE_ROOT))
    pytester.makeconftest('pytest_plugins = ["quelvix.testing.pytest_plugin"]')
    pytester.makepyfile(r'''
        def test_forgets_to_release(quelvix_kit):
            quelvix_kit.plug("\\\\?\\usb#vid_1234&pid_5678#0001#{77f49320-16ef-11d2-ad51-006097b514dd}")
            (device,) = quelvix_kit.library.devices()
            device.hold()

        def test_releases(quelvix_kit):
            quelvix_kit.plug("\\\\?\\usb#vid_1234&pid_5678#0001#{77f49320-16ef-11d2-ad51-006097b514dd}")
            (device,) = quelvix_kit.library.devices()
            with device.hold():
                pass
    ''')
    result = pytester.runpytest_subprocess("-p", "no:cacheprovider")
    result.assert_outcomes(passed=2, errors=1)
    result.stdout.fnmatch_lines(["*ERROR at teardown of test_forgets_to_release*", "*LeftoversError*"])


def test_the_end_closes_only_the_ids_the_package_holds(monkeypatch: pytest.MonkeyPatch) -> None:
    library = quelvix.load()
    closed: List[int] = []
    real_close = library.bare.Multi_CloseDev

    def counted_close(id: int) -> int:
        closed.append(id)
        return int(real_close(id))
    monkeypatch.setattr(library.bare, "Multi_CloseDev", counted_close)
    with simulated(library, check_leftovers=False) as kit:
        kit.plug(device_path(0))
        kit.plug(device_path(1))
        assert library.refresh() == (0, 1)
        library.device(1).hold()
    assert closed == [1] and library.held == {}
    assert kit.counts().open_files == 0
    with simulated(library):
        pass
    assert closed == [1]


def test_the_end_fails_at_once_behind_a_read_without_limit() -> None:
    library = quelvix.load()
    read: List[threading.Thread] = []
    with pytest.raises(quelvix.RefreshBlockedError, match="Multi_ReadData for device 0, pipe 1 is under way"):
        with simulated(library) as kit:
            kit.plug(device_path(0))
            (device,) = library.devices()
            read.append(threading.Thread(target=lambda: device.read(1, 4, timeout=None), daemon=True))
            read[0].start()
            end = time.monotonic() + 10
            while kit.counts().in_flight != 1:
                assert time.monotonic() < end
                time.sleep(0.001)
    kit.put_pipe_data(device_path(0), 1, b"done")
    read[0].join(10)
    assert not read[0].is_alive()
