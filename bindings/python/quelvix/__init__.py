"""Quelvix: drive several identical USB devices through Quelvix.dll (or, on
Linux, libquelvix.so with simulated devices).

    import quelvix
    library = quelvix.load()
    for device in library.devices():
        device.write(1, b"hello", timeout=1.0)
        print(device.read(1, 64, timeout=1.0))

Failures raise QuelvixError (an OSError). The package keeps the library's
thread rules itself. quelvix.testing gives simulated devices for tests.
"""

from .errors import LibraryLoadError, QuelvixError
from .library import DEFAULT_CLASS, Device, Hold, Library, load

__all__ = ["DEFAULT_CLASS", "Device", "Hold", "Library", "LibraryLoadError", "QuelvixError", "load"]
__version__ = "1.0.0"
