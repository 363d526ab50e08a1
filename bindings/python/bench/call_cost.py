"""The package's own cost per call: each call of the package beside the
bare ctypes call of the same function with the same arguments, on one
simulated device of libquelvix.so. Prints a Markdown table of medians.

    QUELVIX_LIBRARY=build/host/libquelvix.so /usr/bin/python3 bindings/python/bench/call_cost.py

A benchmark, not a test: tools/test.sh does not run it.
"""

from __future__ import annotations

import ctypes
import statistics
import sys
import time
from pathlib import Path
from typing import Callable, List, Tuple

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import quelvix  # noqa: E402
from quelvix.testing import simulated  # noqa: E402

PATH = r"\\?\usb#vid_1234&pid_5678#0001#{77f49320-16ef-11d2-ad51-006097b514dd}"
CALLS = 20000
ROUNDS = 9


def per_call(action: Callable[[], object], fresh: Callable[[], None]) -> List[float]:
    """Nanoseconds per call, one figure per round; `fresh` runs before each
    round, untimed."""
    figures = []
    for _ in range(ROUNDS):
        fresh()
        start = time.perf_counter_ns()
        for _ in range(CALLS):
            action()
        figures.append((time.perf_counter_ns() - start) / CALLS)
    return figures


def main() -> None:
    library = quelvix.load()
    bare = library.bare
    with simulated(library) as kit:
        kit.plug(PATH)
        (device,) = library.devices()
        data = bytes(64)
        buffer = bytearray(64)
        raw = (ctypes.c_char * 64).from_buffer(buffer)
        answer = ctypes.c_uint8()
        ids = (ctypes.c_int32 * 127)()
        count = ctypes.c_int32()

        def write_read() -> None:
            device.write(1, data, timeout=1.0)
            device.readinto(1, buffer, timeout=1.0)

        def write_read_bare() -> None:
            bare.Multi_WriteData(0, 1, data, 64, 1000)
            bare.Multi_ReadData(0, 1, raw, 64, 1000)

        def write_read_bytes() -> None:
            device.write(1, data, timeout=1.0)
            device.read(1, 64, timeout=1.0)

        pairs: List[Tuple[str, Callable[[], object], Callable[[], object]]] = [
            ("write + readinto, 64 bytes", write_read, write_read_bare),
            ("write + read (bytes), 64 bytes", write_read_bytes, write_read_bare),
            ("vendor_read", device.vendor_read, lambda: bare.Multi_Vender_Read(0, ctypes.byref(answer))),
            ("scan_or_print", lambda: device.scan_or_print(1, 2), lambda: bare.Multi_Vender_ScanOrPrint(0, 1, 2)),
            ("refresh, 1 device", library.refresh, lambda: bare.Multi_Init(ids, ctypes.byref(count))),
            ("hold + release", lambda: device.hold().__exit__(None, None, None),
             lambda: (bare.Multi_OpenDev(0), bare.Multi_CloseDev(0))),
        ]
        print("| Call | package (µs) | bare ctypes (µs) | the package's own (µs) | spread of the package (µs) |")
        print("|---|---|---|---|---|")
        def fresh() -> None:
            # The kit's trace grows with every call: forget it, and plug the
            # device again (the library still lists it under id 0).
            kit.reset()
            kit.plug(PATH)

        for name, package, plain in pairs:
            p, b = per_call(package, fresh), per_call(plain, fresh)
            mp, mb = statistics.median(p), statistics.median(b)
            print(f"| {name} | {mp / 1000:.2f} | {mb / 1000:.2f} | {(mp - mb) / 1000:.2f} | "
                  f"{min(p) / 1000:.2f} to {max(p) / 1000:.2f} |")


if __name__ == "__main__":
    main()
