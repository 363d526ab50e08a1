"""The facts of include/quelvix.h and bindings/shared/failures.txt, written
by bindings/shared/generate.py: edit those, not this file."""

from typing import Dict

VERSION_MAJOR = 1
VERSION_MINOR = 1
VERSION_PATCH = 0
MAX_DEVICES = 127
HELD_HANDLES = 1024
MAX_PATH_LENGTH = 255
INFINITE = 0xFFFFFFFF
CONTROL_TIMEOUT_MS = 1000
DEFAULT_CLASS = '77F49320-16EF-11D2-AD51-006097B514DD'
DEFAULT_CLASS_W0 = 0x77F49320
DEFAULT_CLASS_W1 = 0x11D216EF
DEFAULT_CLASS_W2 = 0x600051AD
DEFAULT_CLASS_W3 = 0xDD14B597

# Why each function can fail, by name.
FAILURES: Dict[str, str] = {
    'Multi_ReadData': 'no listed device has this id (refresh the list), the pipe did not open, the driver failed the read, or it did not complete within the time-out; the pipe has been reset, and bytes waiting in it may be lost',
    'Multi_WriteData': 'no listed device has this id (refresh the list), the pipe did not open, the driver failed the write, or it did not complete within the time-out; the pipe has been reset, and how much of the data reached the device is unknown',
    'Multi_OpenDev': 'no listed device has this id (refresh the list), the device did not open (gone, in use, or access refused), or 1024 other ids hold handles already',
    'Multi_Vender_ScanOrPrint': 'no listed device has this id (refresh the list), the device did not open, the driver failed the request, or it took over 1000 ms',
    'Multi_Vender_E2prom': 'no listed device has this id (refresh the list), the device did not open, the driver failed the request, or it took over 1000 ms',
    'Multi_Vender_Read': 'no listed device has this id (refresh the list), the device did not open, the driver failed the request, or it took over 1000 ms',
    'Multi_Vender_FlushBuffer': 'no listed device has this id (refresh the list), the device did not open, the count request failed or took over 1000 ms, or reading the waiting bytes failed or took over 1000 ms (then the pipe has been reset)',
}
