"""The address of a caller's buffer, without a copy.

Any object with the buffer protocol (bytes, bytearray, memoryview, array,
mmap, a NumPy array, ...) gives the library its own memory: the package
asks Python for the buffer (PyObject_GetBuffer), hands its address to the
call and releases it afterwards. While it is held the object cannot be
resized or freed, so the library writes where the caller sees it.
"""

from __future__ import annotations

import ctypes
from ctypes import POINTER, c_int, c_ssize_t, c_void_p, py_object
from types import TracebackType
from typing import Optional, Type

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
    """A held buffer: ``address`` and ``size`` in bytes, released on exit."""

    __slots__ = ("_view", "address", "size")

    def __init__(self, data: object, writable: bool) -> None:
        self._view = _PyBuffer()
        try:
            _get_buffer(data, self._view, _PyBUF_WRITABLE if writable else _PyBUF_SIMPLE)
        except BufferError as error:
            need = "a writable bytes-like object" if writable else "a bytes-like object"
            raise TypeError(f"the buffer must be {need} in one contiguous piece: {error}") from None
        except TypeError:
            need = "a writable bytes-like object" if writable else "a bytes-like object"
            raise TypeError(f"the buffer must be {need}, not {type(data).__name__}") from None
        self.address: Optional[int] = self._view.buf
        self.size: int = self._view.len

    def __enter__(self) -> "Pinned":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        _release_buffer(self._view)
