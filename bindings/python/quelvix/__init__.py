"""Quelvix: drive several identical USB devices through Quelvix.dll (or, on
Linux, libquelvix.so with simulated devices).

    import quelvix
    library = quelvix.load()
    for device in library.devices():
        device.write(1, b"hello", timeout=1.0)
        print(device.read(1, 64, timeout=1.0))

Failures raise QuelvixError (an OSError). The package keeps the thread
contract of docs/threads.md itself: a refresh that a call under way keeps
out raises RefreshBlockedError. quelvix.testing gives simulated devices
for tests.
"""

from .errors import Call, LibraryLoadError, QuelvixError, RefreshBlockedError
from .library import DEFAULT_CLASS, DEFAULT_TIMEOUT, Device, Hold, Library, load

__all__ = ["DEFAULT_CLASS", "DEFAULT_TIMEOUT", "Call", "Device", "Hold", "Library", "LibraryLoadError",
           "QuelvixError", "RefreshBlockedError", "load"]
__version__ = "1.1.0"
