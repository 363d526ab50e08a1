"""Simulated devices for tests, through the test kit's C interface.

On Linux the kit lives in libquelvix.so beside the ten functions; on
Windows it is QuelvixTestkit.dll, which `Kit.attach` puts behind the loaded
Quelvix.dll so that the very DLL the application ships talks to the
simulated devices.
"""

from __future__ import annotations

import ctypes
import os
import uuid
from ctypes import byref, c_int32, c_uint32, c_void_p
from dataclasses import dataclass
from pathlib import Path
from typing import AbstractSet, Any, Callable, Dict, Iterable, List, Literal, Optional, Tuple, Union

from .. import _bare, _loader
from .._timeouts import to_milliseconds
from ..library import Library, class_uuid
from ..library import load as quelvix_load
from . import _declarations as c

KIT_ENVIRONMENT_VARIABLE = "QUELVIX_TESTKIT_LIBRARY"
KIT_FILE = "QuelvixTestkit.dll"

# The driver's control codes, for script_control.
IOCTL_PIPE_RESET = c.IOCTL_PIPE_RESET
IOCTL_VENDOR_IN = c.IOCTL_VENDOR_IN
IOCTL_VENDOR_OUT = c.IOCTL_VENDOR_OUT

# The comparisons a replay can make of what comes with what was recorded,
# by the names ``replay(..., match=...)`` takes; strict makes all of them.
MATCHES: Dict[str, int] = {
    "write_bytes": c.MATCH_WRITE_BYTES,      # the bytes of each write
    "write_length": c.MATCH_WRITE_LENGTH,    # the length of each write
    "vendor_fields": c.MATCH_VENDOR_FIELDS,  # a vendor block's direction, request, parameter, length, data
    "read_length": c.MATCH_READ_LENGTH,      # the length each read asks for
}

# Win32 errors a test often scripts.
ERROR_ACCESS_DENIED = 5
ERROR_GEN_FAILURE = 31
ERROR_SHARING_VIOLATION = 32
ERROR_FILE_NOT_FOUND = 2
ERROR_DEVICE_NOT_CONNECTED = 1167


class KitError(RuntimeError):
    """A call of the test kit failed; ``code`` is its QVKIT_E_* status and
    the message the kit's own reason, which names the function."""

    def __init__(self, function: str, code: int, reason: str) -> None:
        self.function = function
        self.code = code
        super().__init__(reason if reason.startswith(f"{function}:") else f"{function}: {reason}")


# The kinds of Outcome by their constructors' names, and which of the
# constructors' parameters each one takes, after the delay.
_KINDS: Dict[int, Tuple[str, Tuple[str, ...]]] = {
    c.COMPLETES: ("completes", ("count", "data")),
    c.FAILS: ("fails", ("error",)),
    c.ON_WAIT: ("on_wait", ("error", "count", "data")),
    c.AFTER: ("after", ("error", "count", "data")),
    c.UNTIL_CANCEL: ("until_cancel", ()),
    c.PAST_CANCEL: ("past_cancel", ("data",)),
    c.SIGNALS_EARLY: ("signals_early", ("data",)),
    c.LOSES_EVENT: ("loses_event", ("data",)),
    c.SIGNALS_AT_CANCEL: ("signals_at_cancel", ("data",)),
}
# What a recording's start does with a file that is there, by name.
RecordMode = Literal["replace", "new", "append"]
_RECORD_MODES: Dict[str, int] = {"replace": c.RECORD_REPLACE, "new": c.RECORD_NEW, "append": c.RECORD_APPEND}
_DELAYED = {c.AFTER, c.PAST_CANCEL, c.SIGNALS_EARLY, c.LOSES_EVENT, c.SIGNALS_AT_CANCEL}
_CODES = {c.IOCTL_PIPE_RESET: "IOCTL_PIPE_RESET", c.IOCTL_VENDOR_IN: "IOCTL_VENDOR_IN",
          c.IOCTL_VENDOR_OUT: "IOCTL_VENDOR_OUT"}


@dataclass(frozen=True)
class Outcome:
    """How one request of the library ends. Build one with the class
    methods; delays are in seconds, as the package's time-outs."""

    kind: int
    error: int = 0
    count: Optional[int] = None  # the bytes reported; None lets the device decide
    delay: float = 0.0
    data: bytes = b""

    def __post_init__(self) -> None:
        to_milliseconds(self.delay, "a delay")

    def __repr__(self) -> str:
        """The constructor call that makes it, the error in hex:
        ``Outcome.after(0.05, error=0x1F)``."""
        if self.kind not in _KINDS:
            return (f"Outcome(kind={self.kind}, error=0x{self.error:X}, count={self.count!r}, "
                    f"delay={self.delay!r}, data={self.data!r})")
        name, parameters = _KINDS[self.kind]
        given = [repr(self.delay)] if self.kind in _DELAYED else []
        if "error" in parameters and (self.error or self.kind == c.FAILS):
            given.append(f"error=0x{self.error:X}")
        if "count" in parameters and self.count is not None:
            given.append(f"count={self.count}")
        if "data" in parameters and self.data:
            given.append(f"data={self.data!r}")
        return f"Outcome.{name}({', '.join(given)})"

    @classmethod
    def completes(cls, count: Optional[int] = None, data: bytes = b"") -> "Outcome":
        """At once, with this count and the bytes a read brings."""
        return cls(c.COMPLETES, 0, count, 0.0, bytes(data))

    @classmethod
    def fails(cls, error: int) -> "Outcome":
        """At once, with the Win32 error (not 0)."""
        return cls(c.FAILS, error)

    @classmethod
    def on_wait(cls, error: int = 0, count: Optional[int] = None, data: bytes = b"") -> "Outcome":
        """Pending; ends when the library starts to wait for it."""
        return cls(c.ON_WAIT, error, count, 0.0, bytes(data))

    @classmethod
    def after(cls, delay: float, error: int = 0, count: Optional[int] = None, data: bytes = b"") -> "Outcome":
        """Pending; ends `delay` seconds later, with the Win32 `error` (0
        succeeds)."""
        return cls(c.AFTER, error, count, delay, bytes(data))

    @classmethod
    def until_cancel(cls) -> "Outcome":
        """Pending until the library cancels it: a time-out."""
        return cls(c.UNTIL_CANCEL)

    @classmethod
    def past_cancel(cls, delay: float, data: bytes = b"") -> "Outcome":
        """Pending; ends `delay` seconds after the cancel has returned."""
        return cls(c.PAST_CANCEL, 0, None, delay, bytes(data))

    @classmethod
    def signals_early(cls, delay: float, data: bytes = b"") -> "Outcome":
        """As past_cancel, with the request's event signalled at issue."""
        return cls(c.SIGNALS_EARLY, 0, None, delay, bytes(data))

    @classmethod
    def loses_event(cls, delay: float, data: bytes = b"") -> "Outcome":
        """As past_cancel, with the request's event closed at issue."""
        return cls(c.LOSES_EVENT, 0, None, delay, bytes(data))

    @classmethod
    def signals_at_cancel(cls, delay: float, data: bytes = b"") -> "Outcome":
        """As past_cancel, with the request's event signalled at the cancel."""
        return cls(c.SIGNALS_AT_CANCEL, 0, None, delay, bytes(data))


@dataclass(frozen=True)
class TraceEntry:
    """One platform call the library made."""

    function: str
    name: bytes   # CreateFileA: the name opened
    flags: int
    code: int     # DeviceIoControl: the control code
    index: int
    size: int     # ReadFile/WriteFile length, wait time-out, ...
    wait: bool
    handle: int


@dataclass(frozen=True)
class VendorBlock:
    """A vendor request block as the driver received it."""

    code: int
    param: int
    length: int
    buffer: int
    request: int
    input_size: int
    output_size: int
    buffer_is_output: bool
    payload: bytes

    def __repr__(self) -> str:
        """The block's fields in hex, the control code by its name."""
        code = _CODES.get(self.code, f"0x{self.code:08X}")
        return (f"VendorBlock(code={code}, param=0x{self.param:X}, length={self.length}, "
                f"buffer=0x{self.buffer:08X}, request=0x{self.request:X}, input_size={self.input_size}, "
                f"output_size={self.output_size}, buffer_is_output={self.buffer_is_output}, "
                f"payload=bytes.fromhex({self.payload.hex().upper()!r}))")


@dataclass(frozen=True)
class Counts:
    """What is open or in use now."""

    open_files: int
    open_events: int
    open_sets: int
    in_flight: int
    allocations: int
    releases: int
    live_bytes: int


def _path(path: Union[str, bytes]) -> bytes:
    """A path as the kit takes it: its bytes (UTF-8 for a str), up to a NUL
    that the kit would take as its end, which a path cannot hold."""
    data = path if isinstance(path, bytes) else path.encode()
    if b"\0" in data:
        raise ValueError(f"a device path cannot hold a NUL: {path!r}")
    return data


def replay_mode(strict: bool, match: Optional[Iterable[str]]) -> int:
    """The kit's mode for a replay: strict all comparisons, loose none,
    or those `match` names. ValueError for an unknown name, an empty set,
    or a set with strict False."""
    if match is None:
        return c.REPLAY_STRICT if strict else c.REPLAY_LOOSE
    names: AbstractSet[str] = {match} if isinstance(match, str) else set(match)
    unknown = sorted(names - MATCHES.keys())
    if unknown:
        raise ValueError(f"unknown comparison {', '.join(map(repr, unknown))}; a replay matches "
                         + ", ".join(MATCHES))
    if not names:
        raise ValueError("match names no comparison: for a replay that checks nothing, give strict=False")
    if not strict:
        raise ValueError("a loose replay makes no comparison: give strict=False or match, not both")
    mode = 0
    for name in names:
        mode |= MATCHES[name]
    return mode


def _file(path: Union[str, Path]) -> bytes:
    """A file's path as the kit takes it: the system's bytes for it, which
    cannot hold a NUL either."""
    data = os.fsencode(path)
    if b"\0" in data:
        raise ValueError(f"a file path cannot hold a NUL: {path!r}")
    return data


class Kit:
    """The test kit: simulated devices behind a loaded library.

    Its state is the process's, as the library's is; ``reset()`` forgets
    every device, script, fault, trace entry and count.
    """

    def __init__(self, library: Library, bare: ctypes.CDLL, attached: bool) -> None:
        self.library = library
        self._c = bare
        self.attached = attached
        # Whether quelvix.testing.simulated checks the leftovers at the end.
        self.check_leftovers = True

    # ---- Getting the kit -------------------------------------------------

    @classmethod
    def attach(cls, library: Library, kit_path: Optional[str] = None,
               setup_api_only: bool = False) -> "Kit":
        """The kit for `library`. On Windows it loads QuelvixTestkit.dll
        (from `kit_path`, QUELVIX_TESTKIT_LIBRARY, beside the loaded
        Quelvix.dll, the package's copy, or the system's search) and
        attaches it to the loaded Quelvix.dll; elsewhere the kit is part of
        the library itself."""
        kit = cls.load(library, kit_path)
        if _loader.WINDOWS:
            scope = c.SCOPE_SETUPAPI_ONLY if setup_api_only else c.SCOPE_EVERYTHING
            library.lock.alone("qvkit_attach", None,
                               lambda: kit._call("qvkit_attach", c_void_p(library.bare._handle), scope))
            kit.attached = True
        return kit

    @classmethod
    def load(cls, library: Library, kit_path: Optional[str] = None) -> "Kit":
        """The kit for `library`, found as `attach` finds it but not
        attached: the library's calls still go to the real devices, as a
        recording of them wants."""
        if not _loader.WINDOWS:
            kit = cls(library, library.bare, attached=False)
            kit._check(_bare.declare(library.bare, c.PROTOTYPES), library.path)
            return kit
        beside = Path(library.path).parent if Path(library.path).is_absolute() else None
        bare, found = _loader.find(KIT_FILE, kit_path, KIT_ENVIRONMENT_VARIABLE, beside)
        kit = cls(library, bare, attached=False)
        kit._check(_bare.declare(bare, {**c.PROTOTYPES, **c.WINDOWS_PROTOTYPES}), found)
        return kit

    def _check(self, missing: List[str], where: str) -> None:
        if missing:
            raise KitError("load", c.E_STATE, f"{where} has no test kit: it does not export {', '.join(missing)}")
        version = int(self._c.qvkit_abi_version())
        if version != c.ABI_VERSION:
            raise KitError("qvkit_abi_version", c.E_STATE,
                           f"{where} has the kit's interface version {version}; this package knows {c.ABI_VERSION}")

    def detach(self) -> None:
        """Puts the system's functions back into the DLL (Windows); nothing
        elsewhere. It runs alone, as a refresh does (RefreshBlockedError
        behind a call that waits without limit)."""
        if self.attached:
            self.library.lock.alone("qvkit_detach", None, lambda: self._call("qvkit_detach"))
            self.attached = False

    def __enter__(self) -> "Kit":
        return self

    def __exit__(self, *exc: object) -> None:
        self.detach()

    # ---- Calls -----------------------------------------------------------

    def _call(self, name: str, *args: Any) -> None:
        status = int(getattr(self._c, name)(*args))
        if status != c.OK:
            raise KitError(name, status, self._reason())

    def _reason(self) -> str:
        text: Optional[bytes] = self._c.qvkit_last_error()
        return (text or b"").decode(errors="replace")

    def _list(self, name: str, make: Callable[[int], Any], *args: Any) -> Tuple[Any, int]:
        """The "ask with size 0 to learn the size" pattern: gives the filled
        room and the count of items in it, asking again with more room
        when the list grew meanwhile. Capacity 0 is only ever the first
        question (the kit answers it, not fills); a count beyond the room
        given, or "too small" without a larger count, is the kit's fault
        (KitError), never read past."""
        count = c_uint32(0)
        self._call(name, *args, None, 0, byref(count))
        room_size = count.value
        while room_size > 0:
            room = make(room_size)
            status = int(getattr(self._c, name)(*args, room, room_size, byref(count)))
            if status == c.OK and count.value <= room_size:
                return room, count.value
            if status == c.OK:
                raise KitError(name, c.E_STATE, f"{name} reported {count.value} items in room for {room_size}")
            if status != c.E_TOO_SMALL:
                raise KitError(name, status, self._reason())
            if count.value <= room_size:
                raise KitError(name, status, f"{name} found room for {room_size} items too small, "
                                             f"yet asked for {count.value}")
            room_size = count.value
        return make(0), 0

    def _text(self, name: str) -> List[str]:
        room, size = self._list(name, ctypes.create_string_buffer)
        return bytes(room[:size]).rstrip(b"\0").decode(errors="replace").splitlines()

    # ---- Life cycle and devices -----------------------------------------

    def reset(self) -> None:
        """Forgets every device, script, fault, trace entry, vendor block,
        violation and count; requests still in flight end as cancelled
        first. The library's own device list is not the kit's: simulated()
        empties that."""
        self._call("qvkit_reset")

    def plug(self, path: Union[str, bytes], interface_class: Union[uuid.UUID, str, None] = None) -> None:
        """Adds an interface with this path behind the ones listed, of
        `interface_class` (a uuid.UUID or its string; the default class
        unless given). Plugging a path twice lists it twice."""
        guid = None
        path_bytes = _path(path)
        if interface_class is not None:
            guid = byref(c.Guid.from_buffer_copy(class_uuid(interface_class).bytes_le))
        self._call("qvkit_plug", path_bytes, guid)

    def unplug(self, path: Union[str, bytes], error: int = ERROR_DEVICE_NOT_CONNECTED) -> None:
        """Removes the device, as a cable pulled out does: the requests in
        flight on it end at once with the Win32 `error` (later ones on open
        handles fail with it), later opens with ERROR_FILE_NOT_FOUND."""
        self._call("qvkit_unplug_with_error", _path(path), error)

    def refuse_opens(self, path: Union[str, bytes], error: int = ERROR_SHARING_VIOLATION,
                     times: Optional[int] = None) -> None:
        """Opens of the device fail with the Win32 `error`: the next `times`,
        or all until refuse_opens(path, 0) when `times` is None."""
        self._call("qvkit_refuse_opens", _path(path), error, -1 if times is None else times)

    def set_read_answer(self, path: Union[str, bytes], value: int) -> None:
        """The byte (0 to 255) the device answers vendor_read() with; 0x5A
        unless set."""
        self._call("qvkit_set_read_answer", _path(path), value)

    def put_pipe_data(self, path: Union[str, bytes], pipe: int, data: bytes) -> None:
        """Bytes the device sends on `pipe`: they wait there for reads."""
        data = bytes(data)
        self._call("qvkit_put_pipe_data", _path(path), pipe, data, len(data))

    def pipe_data(self, path: Union[str, bytes], pipe: int) -> bytes:
        """The bytes waiting in the device's `pipe` (what writes put there)."""
        room, size = self._list("qvkit_pipe_data", ctypes.create_string_buffer, _path(path), pipe)
        return bytes(room[:size])

    # ---- Outcomes and faults ---------------------------------------------

    def script_pipe(self, path: Union[str, bytes], pipe: int, *outcomes: Outcome) -> None:
        """Queues outcomes for the next reads and writes on the pipe, in order."""
        for outcome in outcomes:
            self._call("qvkit_script_pipe", _path(path), pipe, byref(self._outcome(outcome)))

    def script_control(self, path: Union[str, bytes], code: int, *outcomes: Outcome) -> None:
        """Queues outcomes for the next control requests with `code`."""
        for outcome in outcomes:
            self._call("qvkit_script_control", _path(path), code, byref(self._outcome(outcome)))

    @staticmethod
    def _outcome(outcome: Outcome) -> c.OutcomeStruct:
        # The struct keeps the bytes alive while it lives; the kit copies them.
        return c.OutcomeStruct(outcome.kind, outcome.error, -1 if outcome.count is None else outcome.count,
                               to_milliseconds(outcome.delay, "a delay"), len(outcome.data), outcome.data)

    def fail_nth_call(self, nth: int) -> None:
        """Counts the library's platform calls from now on and fails the
        `nth` (1-based); 0 disarms."""
        self._call("qvkit_fail_nth_call", nth)

    def call_count(self) -> int:
        """The platform calls the library made since the last
        fail_nth_call or reset."""
        count = c_uint32(0)
        self._call("qvkit_call_count", byref(count))
        return count.value

    def injected_failure_happened(self) -> bool:
        """Whether the failure fail_nth_call armed has happened."""
        happened = c_int32(0)
        self._call("qvkit_injected_failure_happened", byref(happened))
        return bool(happened.value)

    def fail_class_devs(self, error: int) -> None:
        """The device listing itself fails with the Win32 `error`; 0 clears."""
        self._call("qvkit_fail_class_devs", error)

    def fail_enum_at(self, index: int, error: int) -> None:
        """The listing's member `index` fails with `error`; 0 clears."""
        self._call("qvkit_fail_enum_at", index, error)

    def fail_enum_from(self, index: int, error: int) -> None:
        """Every member of the listing from `index` on fails with `error`;
        0 clears."""
        self._call("qvkit_fail_enum_from", index, error)

    def fail_detail_at(self, index: int, error: int) -> None:
        """The path of the listing's member `index` fails with `error`; 0
        clears."""
        self._call("qvkit_fail_detail_at", index, error)

    # ---- Inspection ------------------------------------------------------

    def trace(self) -> List[TraceEntry]:
        """The platform calls since the last reset or clear_trace."""
        room, count = self._list("qvkit_trace", lambda n: (c.TraceEntryStruct * n)())
        return [TraceEntry(e.function.decode(), bytes(e.name), e.flags, e.code, e.index, e.size,
                           bool(e.wait), e.handle) for e in room[:count]]

    def trace_lines(self) -> List[str]:
        """The trace as lines ("CreateFileA <name> 0x40000000", ...)."""
        return self._text("qvkit_trace_text")

    def clear_trace(self) -> None:
        """Empties the trace."""
        self._call("qvkit_clear_trace")

    def vendor_blocks(self) -> List[VendorBlock]:
        """The vendor blocks the driver received since the last reset."""
        room, count = self._list("qvkit_vendor_blocks", lambda n: (c.VendorBlockStruct * n)())
        return [VendorBlock(b.code, b.param, b.length, b.buffer, b.request, b.input_size, b.output_size,
                            bool(b.buffer_is_output), bytes(b.payload[: b.payload_size])) for b in room[:count]]

    def counts(self) -> Counts:
        """What is open or in use now: handles, events, sets, requests in
        flight, allocations."""
        now = c.CountsStruct()
        self._call("qvkit_counts_now", byref(now))
        return Counts(now.open_files, now.open_events, now.open_sets, now.in_flight,
                      now.allocations, now.releases, now.live_bytes)

    def leftovers(self) -> List[str]:
        """One line for each handle, set, request or allocation still in
        use, and each violation: empty once the code under test is done."""
        return self._text("qvkit_leftovers")

    def violations(self) -> List[str]:
        """The misuse the simulator saw (a handle closed while a request
        used it, ...), one line each: empty when none."""
        return self._text("qvkit_violations")

    # ---- Recording and replay (docs/recording.md) -------------------------

    def record_start(self, path: Union[str, Path], mode: RecordMode = "replace",
                     redact: Optional[str] = None) -> None:
        """Records the library's requests into the file at `path`; they go
        where they went before, unchanged. `mode` says what a file that is
        there gets: "replace" (the default), "new" (refused: KitError
        E_FILE) or "append" (this run added at the end of the recording it
        holds; one that does not load is KitError E_RECORDING). `redact`:
        rules such as "serials,pipe:3,vendor", applied to each event before
        it is written (malformed: KitError E_ARGUMENT). A start that fails
        changes no file. Only while no call of the library runs."""
        if mode not in _RECORD_MODES:
            raise ValueError(f"the record mode is 'replace', 'new' or 'append', not {mode!r}")
        rules = None if redact is None else redact.encode()
        if rules is not None and b"\0" in rules:
            raise ValueError(f"redaction rules cannot hold a NUL: {redact!r}")
        module = c_void_p(self.library.bare._handle) if _loader.WINDOWS else None
        self.library.lock.alone("qvkit_record_start_with", None,
                                lambda: self._call("qvkit_record_start_with", module, _file(path),
                                                   _RECORD_MODES[mode], rules))

    def record_stop(self) -> None:
        """Stops the recording and writes the rest of it. A KitError
        (E_FILE) says why when the file could not be written whole: the
        library's calls were not affected. Only while no call of the
        library runs."""
        self.library.lock.alone("qvkit_record_stop", None, lambda: self._call("qvkit_record_stop"))

    def replay(self, path: Union[str, Path], strict: bool = True, time_factor: float = 0.0,
               match: Optional[Iterable[str]] = None) -> None:
        """Becomes the devices of the recording at `path` (after a reset).
        Strict: the first request that differs from the recording is in
        replay_differences() and leftovers() with the recording's line.
        `match` names the comparisons to make instead of all of them (the
        keys of MATCHES: ``{"write_length", "read_length"}``); loose
        (strict False) makes none. `time_factor` scales the recorded times
        (1 keeps them; 0 ends each request at once). A malformed recording
        raises KitError (E_RECORDING) naming its line, and changes
        nothing."""
        self._call("qvkit_replay", _file(path), replay_mode(strict, match), float(time_factor))

    def replay_differences(self) -> List[str]:
        """What the replay found so far: its first difference, or else the
        first recorded write or vendor request that never came, with the
        recording's line. Empty when none, or when no replay with
        comparisons runs. These lines are among leftovers() too."""
        return self._text("qvkit_replay_differences")

    def check_recording(self, path: Union[str, Path]) -> None:
        """Raises KitError naming the line when the file at `path` is no
        well-formed recording; changes nothing. Without a kit at hand:
        quelvix.testing.check_recording(path)."""
        self._call("qvkit_check_recording", _file(path))


def check_recording(path: Union[str, Path], library: Optional[Library] = None) -> None:
    """Raises KitError naming the line when the file at `path` is no
    well-formed recording; changes nothing. It needs no devices and no
    attached kit: the kit of `library` (quelvix.load() unless given) is
    loaded, not attached."""
    Kit.load(quelvix_load() if library is None else library).check_recording(path)
