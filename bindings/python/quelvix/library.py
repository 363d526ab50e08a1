"""The library and its devices: the ten functions of quelvix.h in Python's
own terms."""

from __future__ import annotations

import ctypes
import math
import os
import threading
import uuid
from ctypes import byref, c_char, c_int32, c_uint8
from types import TracebackType
from typing import TYPE_CHECKING, Callable, Dict, Optional, Tuple, Type, TypeVar, Union

from . import _bare, _facts, _loader
from ._buffers import Pinned
from ._locks import CallLock, CallTuple
from ._timeouts import to_milliseconds, wait_seconds
from .errors import LibraryLoadError, QuelvixError

if TYPE_CHECKING:
    from _typeshed import ReadableBuffer, WriteableBuffer

# The interface class the library uses until set_class chooses another.
DEFAULT_CLASS = uuid.UUID(_facts.DEFAULT_CLASS)

# The time-out of read, readinto and write when none is given, in seconds:
# finite, so that Ctrl-C takes effect by then.
DEFAULT_TIMEOUT = 1.0

INT32_MIN, INT32_MAX = -(2 ** 31), 2 ** 31 - 1
UINT32_MAX = 2 ** 32 - 1

# The milliseconds of the time-outs given so far as floats (the default
# among them), so that a transfer turns its seconds into milliseconds with
# one look-up. Only numbers that to_milliseconds took go in; it stays
# small, as programs use a few time-outs.
_MILLISECONDS: Dict[float, int] = {}
_REMEMBERED = 64

_T = TypeVar("_T")


def _integer(name: str, value: int, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {value}")
    return value


def class_uuid(value: Union[uuid.UUID, str]) -> uuid.UUID:
    """An interface class as a uuid.UUID, from one or from its string."""
    if isinstance(value, str):
        return uuid.UUID(value)
    if not isinstance(value, uuid.UUID):
        raise TypeError(f"the class is a uuid.UUID or its string, not {type(value).__name__}")
    return value


class Library:
    """A loaded Quelvix library. Get it with :func:`load`.

    Its state (the device list, the class, the held handles) is the
    process's: every Library for the same loaded file is one object.
    """

    def __init__(self, bare: ctypes.CDLL, path: str) -> None:
        missing = _bare.declare(bare, _bare.PROTOTYPES)
        if missing:
            raise LibraryLoadError(path, [(path, f"loaded, but it does not export {', '.join(missing)}: "
                                                 "not a Quelvix library")])
        self.bare = bare
        self.path = path
        self.lock = CallLock()
        # Multi_Init's answer, filled only while the refresh runs alone.
        self._ids = (c_int32 * _facts.MAX_DEVICES)()
        self._count = c_int32(0)
        self._count_ref = ctypes.byref(self._count)
        # The last class set_class was given, with its words.
        self._last_class: Tuple[object, Tuple[int, int, int, int]] = (None, (0, 0, 0, 0))
        # The ids this process holds open, each with the Hold that owns it;
        # guarded by the lock's holds, like the library's own table.
        self.held: Dict[int, "Hold"] = {}

    def __repr__(self) -> str:
        return f"<quelvix.Library {self.path!r}>"

    def refresh(self, wait: Optional[float] = None) -> Tuple[int, ...]:
        """Brings the device list up to date (Multi_Init) and gives the ids
        in it, in ascending order; an empty tuple when no device is there.
        A device keeps its id for as long as it stays present.

        It runs alone (docs/threads.md): it waits for the calls under way,
        and the calls that start meanwhile wait behind it. It raises
        RefreshBlockedError, and changes nothing, at once when a call under
        way waits without limit, or when one is still under way after
        `wait` seconds (None: no bound)."""
        return self.lock.alone("Multi_Init", None if wait is None else wait_seconds(wait), self._refresh_alone)

    def _refresh_alone(self) -> Tuple[int, ...]:
        if self.bare.Multi_Init(self._ids, self._count_ref) != 0:
            return ()
        return tuple(self._ids[: self._count.value])

    def set_class(self, interface_class: Union[uuid.UUID, str], wait: Optional[float] = None) -> None:
        """Chooses the device interface class (a uuid.UUID or its string)
        for the next refresh (Multi_SetGuid). Devices already listed stay
        while they open. It runs alone, as refresh() does, with the same
        `wait` and the same RefreshBlockedError."""
        last = self._last_class  # one read: another thread may replace it
        if last[0] is interface_class:
            words = last[1]
        else:
            words = _class_words(interface_class)
            self._last_class = (interface_class, words)
        bound = None if wait is None else wait_seconds(wait)
        self.lock.alone("Multi_SetGuid", bound, lambda: int(self.bare.Multi_SetGuid(*words)))

    def device(self, id: int) -> "Device":
        """The device with this id (from refresh). No call is made: an id
        that names no device shows in the first call on it; a negative one
        is refused with ValueError."""
        return Device(self, id)

    def devices(self) -> Tuple["Device", ...]:
        """refresh(), as devices."""
        return tuple(Device(self, id) for id in self.refresh())


class Device:
    """One device of the list, by its id."""

    __slots__ = ("library", "id", "_calls", "_lock", "_shared", "_held")

    def __init__(self, library: Library, id: int) -> None:
        self.library = library
        self.id = _integer("id", id, 0, INT32_MAX)
        self._calls = library.bare
        self._lock = library.lock
        self._shared = library.lock.shared
        self._held = library.held

    def __repr__(self) -> str:
        return f"<quelvix.Device {self.id}>"

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Device) and other.library is self.library and other.id == self.id

    def __hash__(self) -> int:
        return hash((id(self.library), self.id))

    # ---- Bulk data -----------------------------------------------------

    def read(self, pipe: int, size: int, timeout: Optional[float] = DEFAULT_TIMEOUT) -> bytes:
        """Reads up to `size` bytes from `pipe` in one read and gives them
        (maybe fewer, maybe none). `timeout` in seconds (1 s unless given);
        None waits without limit, and Ctrl-C then takes effect only when
        the read returns. Raises QuelvixError when the read fails or times
        out."""
        if type(size) is not int or not 0 <= size <= UINT32_MAX:
            _integer("size", size, 0, UINT32_MAX)
        buffer = (c_char * size)()
        count = self._transfer(self._calls.Multi_ReadData, "Multi_ReadData", pipe, buffer, size, timeout)
        return buffer.raw if count >= size else buffer.raw[:count]

    def readinto(self, pipe: int, buffer: "WriteableBuffer", timeout: Optional[float] = DEFAULT_TIMEOUT) -> int:
        """Reads from `pipe` straight into `buffer` (any writable bytes-like
        object: bytearray, memoryview, array, a NumPy array) and gives the
        number of bytes read. `timeout` as for read(): 1 s unless given,
        None without limit (Ctrl-C then takes effect only when the read
        returns). Raises QuelvixError when the read fails or times out; the
        buffer's contents are then undefined."""
        if type(buffer) is bytearray and 0 < len(buffer) <= UINT32_MAX:
            return self._transfer_bytearray(self._calls.Multi_ReadData, "Multi_ReadData", pipe, buffer, timeout)
        with Pinned(buffer, writable=True) as pinned:
            _integer("the buffer's size", pinned.size, 0, UINT32_MAX)
            return self._transfer(self._calls.Multi_ReadData, "Multi_ReadData", pipe,
                                  pinned.address, pinned.size, timeout)

    def write(self, pipe: int, data: "ReadableBuffer", timeout: Optional[float] = DEFAULT_TIMEOUT) -> int:
        """Writes `data` (any bytes-like object, not copied) to `pipe` in one
        write and gives the number of bytes the driver took. `timeout` as
        for read(): 1 s unless given, None without limit (Ctrl-C then takes
        effect only when the write returns). Raises QuelvixError when the
        write fails or times out; how much reached the device is then
        unknown."""
        if type(data) is bytes:  # ctypes hands over a bytes object's own memory
            size = len(data)
            if size > UINT32_MAX:
                _integer("the data's size", size, 0, UINT32_MAX)
            return self._transfer(self._calls.Multi_WriteData, "Multi_WriteData", pipe, data, size, timeout)
        if type(data) is bytearray and 0 < len(data) <= UINT32_MAX:
            return self._transfer_bytearray(self._calls.Multi_WriteData, "Multi_WriteData", pipe, data, timeout)
        with Pinned(data, writable=False) as pinned:
            _integer("the data's size", pinned.size, 0, UINT32_MAX)
            return self._transfer(self._calls.Multi_WriteData, "Multi_WriteData", pipe,
                                  pinned.address, pinned.size, timeout)

    def _transfer_bytearray(self, call: "ctypes._NamedFuncPointer", name: str, pipe: int,
                            buffer: bytearray, timeout: Optional[float]) -> int:
        # A c_char made on the bytearray holds its buffer, as Pinned does,
        # for one C call less; it gives it back when it goes, at the latest
        # with the frame.
        pin = c_char.from_buffer(buffer)
        try:
            return self._transfer(call, name, pipe, ctypes.addressof(pin), len(buffer), timeout)
        finally:
            del pin

    def _transfer(self, call: "ctypes._NamedFuncPointer", name: str, pipe: int,
                  address: Union[int, bytes, "ctypes.Array[ctypes.c_char]", None], size: int,
                  timeout: Optional[float]) -> int:
        if type(pipe) is not int or not INT32_MIN <= pipe <= INT32_MAX:
            _integer("pipe", pipe, INT32_MIN, INT32_MAX)
        ms = _MILLISECONDS.get(timeout) if type(timeout) is float else None
        if ms is None:
            ms = _milliseconds(timeout)
        id = self.id
        with self._shared((name, id, pipe, ms == _facts.INFINITE)):
            result: int = call(id, pipe, address, size, ms)
        if result < 0:
            raise QuelvixError(name, self.id, pipe, timeout=math.inf if timeout is None else timeout)
        return result

    # ---- Vendor requests -----------------------------------------------

    def scan_or_print(self, value8: int, value16: int) -> None:
        """Sends the ScanOrPrint vendor request with a byte and a 16-bit value."""
        if type(value8) is not int or not 0 <= value8 <= 0xFF:
            _integer("value8", value8, 0, 0xFF)
        if type(value16) is not int or not 0 <= value16 <= 0xFFFF:
            _integer("value16", value16, 0, 0xFFFF)
        id = self.id
        with self._shared(("Multi_Vender_ScanOrPrint", id, None, False)):
            result: int = self._calls.Multi_Vender_ScanOrPrint(id, value8, value16)
        if result != 0:
            raise QuelvixError("Multi_Vender_ScanOrPrint", id)

    def e2prom(self, value8: int, param8: int, value16: int) -> None:
        """Sends the E2prom vendor request: a byte, the request's parameter
        byte and a 16-bit value."""
        if type(value8) is not int or not 0 <= value8 <= 0xFF:
            _integer("value8", value8, 0, 0xFF)
        if type(param8) is not int or not 0 <= param8 <= 0xFF:
            _integer("param8", param8, 0, 0xFF)
        if type(value16) is not int or not 0 <= value16 <= 0xFFFF:
            _integer("value16", value16, 0, 0xFFFF)
        id = self.id
        with self._shared(("Multi_Vender_E2prom", id, None, False)):
            result: int = self._calls.Multi_Vender_E2prom(id, value8, param8, value16)
        if result != 0:
            raise QuelvixError("Multi_Vender_E2prom", id)

    def vendor_read(self) -> int:
        """Sends the Read vendor request and gives the device's answer byte."""
        answer = c_uint8(0)
        id = self.id
        with self._shared(("Multi_Vender_Read", id, None, False)):
            result: int = self._calls.Multi_Vender_Read(id, byref(answer))
        if result != 0:
            raise QuelvixError("Multi_Vender_Read", id)
        return answer.value

    def flush(self, pipe: int) -> None:
        """Throws away the bytes waiting in `pipe` (Multi_Vender_FlushBuffer)."""
        if type(pipe) is not int or not INT32_MIN <= pipe <= INT32_MAX:
            _integer("pipe", pipe, INT32_MIN, INT32_MAX)
        id = self.id
        with self._shared(("Multi_Vender_FlushBuffer", id, pipe, False)):
            result: int = self._calls.Multi_Vender_FlushBuffer(id, pipe)
        if result != 0:
            raise QuelvixError("Multi_Vender_FlushBuffer", id, pipe)

    # ---- Holding the device open ---------------------------------------

    def hold(self) -> "Hold":
        """Opens the device and holds it open (Multi_OpenDev) until
        release(), or until the end of a ``with device.hold():`` block.
        Raises RuntimeError when this id is held already: a second
        Multi_OpenDev would replace the library's handle without closing
        it, and the first would stay open until the process ends. A
        KeyboardInterrupt leaves the device held or not, as library.held
        says; release() closes it either way."""
        return _holding(self._lock, ("Multi_OpenDev", self.id, None, False), self._open)

    def release(self) -> None:
        """Closes the handle hold() holds (Multi_CloseDev); nothing when none."""
        _holding(self._lock, ("Multi_CloseDev", self.id, None, False), self._close)

    # Both under the lock's holds. An interrupt (Ctrl-C) can come at any
    # line, and also as the library's call returns, which loses its answer:
    # the package's table of held ids and the library's open handles agree
    # whatever it cuts short. A second close of an id does nothing.

    def _open(self) -> "Hold":
        id, held = self.id, self._held
        if id in held:
            raise RuntimeError(f"device {id} is held already: release it first")
        hold = Hold(self)
        try:
            if self._calls.Multi_OpenDev(id) != 0:
                raise QuelvixError("Multi_OpenDev", id)
            held[id] = hold
            return hold
        except BaseException:
            # A handle the open may have made is closed: the hold is undone.
            held.pop(id, None)
            self._calls.Multi_CloseDev(id)
            raise

    def _close(self, owner: Optional["Hold"] = None) -> None:
        # Given an owner, only while it holds the id.
        id, held = self.id, self._held
        if owner is not None and held.get(id) is not owner:
            return
        try:
            self._calls.Multi_CloseDev(id)
            held.pop(id, None)
        except BaseException:
            # Cut short before the close or as it returned: closing again
            # finishes the release either way.
            self._calls.Multi_CloseDev(id)
            held.pop(id, None)
            raise


def _holding(lock: CallLock, call: CallTuple, action: Callable[..., _T], *args: object) -> _T:
    """Runs `action(*args)` as the hold or release `call`, with the lock's
    ``holds`` taken. It is given back here whatever came: an interrupt can
    come at any line, also before the lock is taken or as it is; ``holds``
    is never taken twice, so this thread owns it only for this call, at
    depth one. An interrupt once `action` has returned leaves what it made
    whole."""
    if lock._owner is not None and lock.runs_alone_here():  # the section holds ``holds``
        return action(*args)
    holds = lock.holds
    given_back = False
    try:
        try:
            lock.take_holds(call)
            return action(*args)
        finally:
            if holds._is_owned():  # type: ignore[attr-defined]
                holds.release()
            given_back = True
    finally:
        if not given_back and holds._is_owned():  # type: ignore[attr-defined]
            holds.release()  # an interrupt cut the first short


class Hold:
    """A held device: the context manager that hold() gives."""

    __slots__ = ("device",)

    def __init__(self, device: Device) -> None:
        self.device = device

    def __enter__(self) -> Device:
        return self.device

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 trace: Optional[TracebackType]) -> None:
        # The release at the end of the block: only while this hold still
        # owns the id, so that a newer hold of the id is not closed by the
        # end of an older block.
        device = self.device
        _holding(device._lock, ("Multi_CloseDev", device.id, None, False), device._close, self)


def _class_words(value: Union[uuid.UUID, str]) -> Tuple[int, int, int, int]:
    """The four words Multi_SetGuid takes: the GUID's 16 bytes as
    little-endian words."""
    data = class_uuid(value).bytes_le
    w0, w1, w2, w3 = (int.from_bytes(data[i:i + 4], "little") for i in range(0, 16, 4))
    return w0, w1, w2, w3


_loaded: Dict[int, Library] = {}
_loading = threading.Lock()


def load(path: "Union[str, os.PathLike[str], None]" = None) -> Library:
    """Loads the library: from `path`, else from the path in QUELVIX_LIBRARY,
    else the one shipped in this package for this Python, else by the
    system's search. Raises LibraryLoadError naming each place tried."""
    bare, found = _loader.find(_loader.LIBRARY_FILE, None if path is None else os.fspath(path),
                               _loader.ENVIRONMENT_VARIABLE)
    with _loading:
        handle: int = bare._handle
        library = _loaded.get(handle)
        if library is None:
            library = _loaded[handle] = Library(bare, found)
        return library


def _milliseconds(timeout: Optional[float]) -> int:
    """to_milliseconds(timeout), remembered for a float."""
    ms = to_milliseconds(timeout)
    if type(timeout) is float and len(_MILLISECONDS) < _REMEMBERED:
        _MILLISECONDS[timeout] = ms
    return ms
