"""Buffers of every kind, read into and written from where they are."""

from __future__ import annotations

import array
import ctypes
import mmap
from typing import Any, List

import pytest

import quelvix
from quelvix.testing import Kit, Outcome

from conftest import device_path

PATH = device_path(0)


def address_of(buffer: Any) -> int:
    """Where a writable buffer's bytes are."""
    return ctypes.addressof(ctypes.c_char.from_buffer(buffer))


@pytest.fixture
def addresses(device: quelvix.Device, monkeypatch: pytest.MonkeyPatch) -> List[int]:
    """The buffer address each transfer hands the library."""
    seen: List[int] = []
    bare = device.library.bare
    for name in ("Multi_ReadData", "Multi_WriteData"):
        real = getattr(bare, name)

        def recording(id: int, pipe: int, address: Any, size: int, ms: int, real: Any = real) -> int:
            seen.append(address if isinstance(address, int) else bytes_address(address))
            return int(real(id, pipe, address, size, ms))
        monkeypatch.setattr(bare, name, recording)
    return seen


@pytest.mark.parametrize("make, view", [
    (lambda: bytearray(8), lambda b: b),
    (lambda: memoryview(bytearray(8)), lambda b: b),
    (lambda: array.array("B", bytes(8)), lambda b: b),
    (lambda: array.array("H", bytes(8)), lambda b: memoryview(b).cast("B")),
    (lambda: (ctypes.c_uint8 * 8)(), lambda b: memoryview(b).cast("B")),
    (lambda: mmap.mmap(-1, 8), lambda b: b),
])
def test_readinto_fills_each_kind_of_buffer_in_place(kit: Kit, device: quelvix.Device, addresses: List[int],
                                                     make: Any, view: Any) -> None:
    buffer = make()
    kit.put_pipe_data(PATH, 1, b"ABCDEFGHIJ")
    assert device.readinto(1, buffer, timeout=1) == 8
    assert bytes(view(buffer)) == b"ABCDEFGH"
    assert addresses == [address_of(buffer)]  # the caller's own memory, no copy
    if isinstance(buffer, mmap.mmap):
        buffer.close()


def test_readinto_a_slice_writes_only_there(kit: Kit, device: quelvix.Device, addresses: List[int]) -> None:
    whole = bytearray(b"." * 12)
    kit.put_pipe_data(PATH, 1, b"xyz")
    assert device.readinto(1, memoryview(whole)[4:10], timeout=1) == 3
    assert whole == bytearray(b"....xyz.....")
    assert addresses == [address_of(whole) + 4]


def test_a_buffer_cannot_be_resized_while_the_library_uses_it(kit: Kit, device: quelvix.Device,
                                                              monkeypatch: pytest.MonkeyPatch) -> None:
    buffer = bytearray(4)
    kit.script_pipe(PATH, 1, Outcome.on_wait(data=b"ok"))
    resized: List[str] = []
    real = device.library.bare.Multi_ReadData

    def resize_during(*args: Any) -> int:
        try:
            buffer.extend(b"more")
        except BufferError as error:
            resized.append(str(error))
        return int(real(*args))
    monkeypatch.setattr(device.library.bare, "Multi_ReadData", resize_during)
    assert device.readinto(1, buffer, timeout=1) == 2
    assert resized and buffer[:2] == b"ok"
    buffer.extend(b"more")  # free again once the call has returned


def bytes_address(data: bytes) -> int:
    """Where a bytes object keeps its bytes (ctypes points into it)."""
    return int(ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value or 0)


_base = b"xxpayloadxx"
_bytearray = bytearray(b"payload")
_array = array.array("B", b"payload")


@pytest.mark.parametrize("data, where", [
    (b"payload", bytes_address),
    (_bytearray, address_of),
    (memoryview(_base)[2:9], lambda d: bytes_address(_base) + 2),  # a read-only slice, not copied either
    (_array, lambda d: d.buffer_info()[0]),
])
def test_write_sends_each_kind_of_bytes_like_object_without_a_copy(kit: Kit, device: quelvix.Device,
                                                                    addresses: List[int], data: Any,
                                                                    where: Any) -> None:
    assert device.write(1, data, timeout=1) == 7
    assert kit.pipe_data(PATH, 1) == b"payload"
    assert addresses == [where(data)]


def test_numpy_arrays_when_numpy_is_there(kit: Kit, device: quelvix.Device) -> None:
    numpy = pytest.importorskip("numpy")
    buffer = numpy.zeros(4, dtype=numpy.uint16)
    kit.put_pipe_data(PATH, 1, bytes(range(8)))
    assert device.readinto(1, buffer, timeout=1) == 8
    assert buffer.tobytes() == bytes(range(8))
    assert device.write(1, buffer, timeout=1) == 8
    with pytest.raises(TypeError, match="contiguous"):
        device.readinto(1, buffer[::2], timeout=1)
