"""The package's own cost per call: each call of the package beside the
bare ctypes call of the same export with the same arguments, on one
simulated device of libquelvix.so, the two timed in turn, round after
round, in one run. Prints a Markdown table of medians.

    QUELVIX_LIBRARY=build/host/libquelvix.so /usr/bin/python3 bindings/python/bench/call_cost.py
    ... call_cost.py --calls 200 --rounds 1     a quick check that it runs
    ... call_cost.py --only hold set_class      the rows whose names hold one of these

"package / bare" is the median time of the package's call divided by the
bare call's: 1.00 is no cost of the package's own. Reads come with the
write that gives them their data, on both sides, since a read of an empty
pipe waits for its time-out. A benchmark, not a test: nothing fails on a
figure.
"""

from __future__ import annotations

import argparse
import ctypes
import statistics
import sys
import time
from pathlib import Path
from typing import Callable, List, NamedTuple

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import quelvix  # noqa: E402
from quelvix.library import _class_words  # noqa: E402
from quelvix.testing import simulated  # noqa: E402

PATH = r"\\?\usb#vid_1234&pid_5678#0001#{77f49320-16ef-11d2-ad51-006097b514dd}"
SIZE = 64


class Pair(NamedTuple):
    name: str                        # what the row shows
    exports: str                     # the library's functions both sides call
    package: Callable[[], object]
    bare: Callable[[], object]


def pairs(library: quelvix.Library, device: quelvix.Device) -> List[Pair]:
    bare = library.bare
    data = bytes(SIZE)
    array = bytearray(SIZE)
    buffer = bytearray(SIZE)
    raw = (ctypes.c_char * SIZE).from_buffer(buffer)
    answer = ctypes.c_uint8()
    ids = (ctypes.c_int32 * 127)()
    count = ctypes.c_int32()
    words = _class_words(quelvix.DEFAULT_CLASS)

    def write_readinto() -> None:
        device.write(1, data, timeout=1.0)
        device.readinto(1, buffer, timeout=1.0)

    def write_read() -> None:
        device.write(1, data, timeout=1.0)
        device.read(1, SIZE, timeout=1.0)

    def write_read_bare() -> None:
        bare.Multi_WriteData(0, 1, data, SIZE, 1000)
        bare.Multi_ReadData(0, 1, raw, SIZE, 1000)

    def hold_release() -> None:
        with device.hold():
            pass

    def hold_release_bare() -> None:
        bare.Multi_OpenDev(0)
        bare.Multi_CloseDev(0)

    return [
        Pair(f"write, {SIZE} bytes (bytes)", "Multi_WriteData",
             lambda: device.write(1, data, timeout=1.0), lambda: bare.Multi_WriteData(0, 1, data, SIZE, 1000)),
        Pair(f"write, {SIZE} bytes (bytearray)", "Multi_WriteData",
             lambda: device.write(1, array, timeout=1.0), lambda: bare.Multi_WriteData(0, 1, raw, SIZE, 1000)),
        Pair(f"write + readinto, {SIZE} bytes", "Multi_WriteData, Multi_ReadData", write_readinto, write_read_bare),
        Pair(f"write + read (bytes), {SIZE} bytes", "Multi_WriteData, Multi_ReadData", write_read, write_read_bare),
        Pair("vendor_read", "Multi_Vender_Read",
             device.vendor_read, lambda: bare.Multi_Vender_Read(0, ctypes.byref(answer))),
        Pair("scan_or_print", "Multi_Vender_ScanOrPrint",
             lambda: device.scan_or_print(1, 2), lambda: bare.Multi_Vender_ScanOrPrint(0, 1, 2)),
        Pair("e2prom", "Multi_Vender_E2prom",
             lambda: device.e2prom(1, 2, 3), lambda: bare.Multi_Vender_E2prom(0, 1, 2, 3)),
        Pair("flush, empty pipe", "Multi_Vender_FlushBuffer",
             lambda: device.flush(2), lambda: bare.Multi_Vender_FlushBuffer(0, 2)),
        Pair("refresh, 1 device", "Multi_Init",
             library.refresh, lambda: bare.Multi_Init(ids, ctypes.byref(count))),
        Pair("set_class", "Multi_SetGuid",
             lambda: library.set_class(quelvix.DEFAULT_CLASS), lambda: bare.Multi_SetGuid(*words)),
        Pair("hold + release (with block)", "Multi_OpenDev, Multi_CloseDev", hold_release, hold_release_bare),
        Pair("hold() + release()", "Multi_OpenDev, Multi_CloseDev",
             lambda: (device.hold(), device.release()), hold_release_bare),
    ]


def per_call(action: Callable[[], object], calls: int) -> float:
    """Nanoseconds per call over `calls` calls."""
    start = time.perf_counter_ns()
    for _ in range(calls):
        action()
    return (time.perf_counter_ns() - start) / calls


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--calls", type=int, default=20000, help="calls per round (default 20000)")
    parser.add_argument("--rounds", type=int, default=15, help="rounds of each side (default 15)")
    parser.add_argument("--only", nargs="+", metavar="WORD", help="the rows whose names hold one of these words")
    options = parser.parse_args()

    library = quelvix.load()
    with simulated(library) as kit:
        kit.plug(PATH)
        (device,) = library.devices()

        def fresh() -> None:
            # The kit's trace grows with every call, and writes fill the
            # pipe: forget both, and plug the device again (the library
            # still lists it under id 0).
            kit.reset()
            kit.plug(PATH)

        print(f"Python {sys.version.split()[0]}, {options.rounds} rounds of {options.calls} calls a side, "
              "in turn; medians per call.")
        print()
        print("| Call | Exports | package (µs) | bare ctypes (µs) | package / bare |")
        print("|---|---|---|---|---|")
        for pair in pairs(library, device):
            if options.only and not any(word in pair.name for word in options.only):
                continue
            package: List[float] = []
            bare: List[float] = []
            for _ in range(options.rounds):
                fresh()
                package.append(per_call(pair.package, options.calls))
                fresh()
                bare.append(per_call(pair.bare, options.calls))
            p, b = statistics.median(package), statistics.median(bare)
            print(f"| {pair.name} | {pair.exports} | {p / 1000:.2f} | {b / 1000:.2f} | {p / b:.2f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
