"""The address of a caller's buffer, without a copy.

Any object with the buffer protocol (bytes, bytearray, memoryview, array,
mmap, a NumPy array, ...) gives the library its own memory: the package
holds the buffer (a memoryview of it), hands its address (from
PyObject_GetBuffer) to the call and releases it afterwards. While it is
held the object cannot be resized or freed, so the library writes where
the caller sees it.
"""

from __future__ import annotations

import ctypes
from ctypes import POINTER, c_int, c_ssize_t, c_void_p, py_object
from types import TracebackType
from typing import Optional, Tuple, Type

_PyBUF_SIMPLE = 0    # contiguous bytes, read-only allowed
_PyBUF_WRITABLE = 1  # the same, and writable


class _PyBuffer(ctypes.Structure):
    # Py_buffer of Python's C API, as every CPython since 3.3 lays it out.
    _fields_ = [
        ("buf", c_void_p),
        ("obj", c_void_p),
        ("len", c_ssize_t),
        ("itemsize", c_ssize_t),
        ("readonly", c_int),
        ("ndim", c_int),
        ("format", c_void_p),
        ("shape", c_void_p),
        ("strides", c_void_p),
        ("suboffsets", c_void_p),
        ("internal", c_void_p),
    ]


_get_buffer = ctypes.pythonapi.PyObject_GetBuffer
_get_buffer.argtypes = (py_object, POINTER(_PyBuffer), c_int)
_get_buffer.restype = c_int
_release_buffer = ctypes.pythonapi.PyBuffer_Release
_release_buffer.argtypes = (POINTER(_PyBuffer),)
_release_buffer.restype = None


class Pinned:
    """A held buffer, for a with statement: ``address`` and ``size`` in
    bytes, held from its making to the with statement's end.

    A memoryview holds the caller's buffer, and gives it back at the end,
    or, should an interrupt (Ctrl-C) come before the with statement has
    started or its end has run, when it goes: that release is C's, so no
    interrupt can stop it half-way."""

    __slots__ = ("_view", "address", "size")

    def __init__(self, data: object, writable: bool) -> None:
        try:
            self._view = memoryview(data)  # type: ignore[arg-type]
        except TypeError:
            raise TypeError(f"the buffer must be {_need(writable)}, not {type(data).__name__}") from None
        self.address, self.size = _address(self._view, writable)

    def __enter__(self) -> "Pinned":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        self._view.release()


def _address(view: memoryview, writable: bool) -> Tuple[Optional[int], int]:
    """Where the bytes under `view` are, and how many: from an export of
    it, given back before this returns, whatever comes between."""
    export = _PyBuffer()
    try:
        _get_buffer(view, export, _PyBUF_WRITABLE if writable else _PyBUF_SIMPLE)
        address, size = export.buf, export.len
        _release_buffer(export)
        return address, size
    except BufferError as error:  # nothing was taken
        raise TypeError(f"the buffer must be {_need(writable)} in one contiguous piece: {error}") from None
    except BaseException:
        if export.obj is not None:  # PyBuffer_Release clears it
            _release_buffer(export)
        raise


def _need(writable: bool) -> str:
    return "a writable bytes-like object" if writable else "a bytes-like object"
